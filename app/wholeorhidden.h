#pragma once

#include <QObject>

class QWidget;

// Keeps a control placed by hand whole or not at all: while its parent is too small to hold
// it, it is hidden, and it shows again once the parent has room. The control is then never cut
// nor drawn over its parent's edge, and does not hold the window wide. A child of the control.
class WholeOrHidden : public QObject
{
    Q_OBJECT

public:
    static void install(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WholeOrHidden(QWidget *control);
    void update();

    QWidget *m_control;
};
