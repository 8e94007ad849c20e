#include "core/laterdisplay.h"

#include "core/messagedisplay.h"

#include <QObject>

LaterDisplay::LaterDisplay(QObject *context, MessageDisplay *display)
    : m_context(context), m_display(display)
{}

void LaterDisplay::showMessage(const QString &text) const
{
    if (!m_display)
        return;
    QMetaObject::invokeMethod(
        m_context, [display = m_display, text] { display->showMessage(text); },
        Qt::QueuedConnection);
}

void LaterDisplay::showException(const QString &message) const
{
    if (!m_display)
        return;
    QMetaObject::invokeMethod(
        m_context, [display = m_display, message] { display->showException(message); },
        Qt::QueuedConnection);
}
