/*
 * Posts each box as a queued call on the context object, so both methods return at once and the
 * box opens from the event loop of that object's thread.
 */
#include "core/laterdisplay.h"

#include "core/messagedisplay.h"

#include <QObject>

LaterDisplay::LaterDisplay(QObject *context, MessageDisplay *display)
    : m_context(context), m_display(display)
{}

void LaterDisplay::showMessage(const QString &text, const QString &reason) const
{
    if (!m_display)
        return;
    // The texts are captured as copies, since the caller's may be gone by then; the display is a
    // bare pointer and must outlive the call.
    QMetaObject::invokeMethod(
        m_context,
        [display = m_display, text, reason] {
            if (reason.isEmpty())
                display->showMessage(text);
            else
                display->showMessageWithReason(text, reason);
        },
        Qt::QueuedConnection);
}

void LaterDisplay::showException(const QString &message, const QString &reason) const
{
    if (!m_display)
        return;
    QMetaObject::invokeMethod(
        m_context,
        [display = m_display, message, reason] {
            if (reason.isEmpty())
                display->showException(message);
            else
                display->showExceptionWithReason(message, reason);
        },
        Qt::QueuedConnection);
}
