#pragma once

#include "core/messagedisplay.h"

#include <QQueue>
#include <QString>

// The one queue every box of the program passes through, in front of the display that really
// shows them (the sink).
//
// A box runs a nested event loop, so a report raised by a socket event while one is open would
// open a box inside it, and a peer resetting connections could nest boxes until the stack runs
// out. So no box is ever opened while another one is open. A report that arrives meanwhile waits
// in arrival order and is shown when the boxes before it have closed, still inside the call that
// opened the first box; a report when nothing is open is shown at once, before the call returns.
// A report of the same kind and shown text as one already waiting is not queued again (whatever
// its reason) (the one
// on screen does not count: it may be closed before the new one would be seen). Past
// kMaxWaitingReports, a report goes to standard error as one line instead, as when no box can be
// shown. Texts are passed on unchanged.
class QueuedMessageDisplay : public MessageDisplay
{
public:
    // Far more distinct reports than a user could read one after another.
    static constexpr qsizetype kMaxWaitingReports = 100;

    explicit QueuedMessageDisplay(MessageDisplay &sink) : m_sink(sink) {}

    void showMessage(const QString &text) override;
    void showException(const QString &message) override;
    void showMessageWithReason(const QString &text, const QString &reason) override;
    void showExceptionWithReason(const QString &message, const QString &reason) override;

private:
    enum class Kind { Message, Exception };

    struct Report
    {
        Kind kind;
        QString text;   // as given: the sink applies its own rules
        QString reason; // shown beside the text; empty: none
        QString shown() const;
        bool sameAs(const Report &other) const;
    };

    void take(const Report &report);
    void showWaiting();

    MessageDisplay &m_sink;
    QQueue<Report> m_waiting;
    bool m_open = false;
};
