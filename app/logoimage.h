#pragma once

#include <QLabel>

// The tool bar's logo: a 393 x 49 picture drawn by the program itself, clickable.
class LogoImage : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kWidth = 393;
    static constexpr int kHeight = 49;

    explicit LogoImage(QWidget *parent = nullptr);

    static QPixmap drawLogo();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
