#include "app/wholeorhidden.h"

#include <QEvent>
#include <QWidget>

void WholeOrHidden::install(QWidget *control)
{
    new WholeOrHidden(control);
}

WholeOrHidden::WholeOrHidden(QWidget *control) : QObject(control), m_control(control)
{
    // Judged at the parent's next resize: the parent has no size of its own before it is laid out.
    control->parentWidget()->installEventFilter(this);
}

bool WholeOrHidden::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_control->parentWidget() && event->type() == QEvent::Resize)
        update();
    return false;
}

void WholeOrHidden::update()
{
    const QRect room = m_control->parentWidget()->rect();
    m_control->setVisible(room.contains(m_control->geometry()));
}
