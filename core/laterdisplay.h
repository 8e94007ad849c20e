#pragma once

#include <QString>

class MessageDisplay;
class QObject;

// Boxes caused by a socket event wait until that event has been handled: a modal box runs a
// nested event loop, and no connection should be re-entered half-way through its handler. The
// one way every part of the core defers a box. What still waits when the context object goes
// is dropped with it; a null display shows nothing.
class LaterDisplay
{
public:
    LaterDisplay(QObject *context, MessageDisplay *display);

    MessageDisplay *display() const { return m_display; }

    // With a reason, the box shows it beside the text (MessageDisplay::showMessageWithReason).
    void showMessage(const QString &text, const QString &reason = QString()) const;
    void showException(const QString &message, const QString &reason = QString()) const;

private:
    QObject *m_context;
    MessageDisplay *m_display;
};
