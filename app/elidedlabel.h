#pragma once

#include <QLabel>

// A one-line label that never widens the window: a text longer than the room the layout gives
// it is drawn cut with "…", and resting the pointer on it shows the whole text. text() and the
// accessible name keep the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    // The label asks for the room of its whole text but makes do with that of the "…" alone.
    QSize minimumSizeHint() const override;
    // True when the text does not fit and is drawn cut.
    bool isElided() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
};
