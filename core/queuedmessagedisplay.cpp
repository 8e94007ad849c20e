/*
 * Turns the four show calls into one Report each and sends it through take(), which queues it and,
 * when no box is open, drains the queue into the sink. While the sink shows a box m_open is true,
 * so a call made from that box's event loop only adds to m_waiting and returns. The outermost
 * showWaiting() loop picks it up next.
 */
#include "core/queuedmessagedisplay.h"

#include <QScopedValueRollback>

#include <algorithm>

QString QueuedMessageDisplay::Report::shown() const
{
    return kind == Kind::Exception ? exceptionText(text) : text;
}

bool QueuedMessageDisplay::Report::sameAs(const Report &other) const
{
    return kind == other.kind && shown() == other.shown();
}

void QueuedMessageDisplay::showMessage(const QString &text)
{
    take({Kind::Message, text, QString()});
}

void QueuedMessageDisplay::showException(const QString &message)
{
    take({Kind::Exception, message, QString()});
}

void QueuedMessageDisplay::showMessageWithReason(const QString &text, const QString &reason)
{
    take({Kind::Message, text, reason});
}

void QueuedMessageDisplay::showExceptionWithReason(const QString &message, const QString &reason)
{
    take({Kind::Exception, message, reason});
}

void QueuedMessageDisplay::take(const Report &report)
{
    const bool waiting = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                     [&report](const Report &r) { return r.sameAs(report); });
    if (!waiting) {
        if (m_waiting.size() < kMaxWaitingReports)
            m_waiting.enqueue(report);
        else
            printReport(report.reason.isEmpty() ? report.shown()
                                                : report.shown() + u' ' + report.reason);
    }
    // A report raised while a box is open only waits: the call that opened that box shows it.
    if (!m_open)
        showWaiting();
}

void QueuedMessageDisplay::showWaiting()
{
    while (!m_waiting.isEmpty()) {
        // Copied out before the box opens, because reports raised meanwhile change the queue.
        const Report next = m_waiting.dequeue();
        // Restores m_open at the end of each pass, also when the sink throws; otherwise later
        // reports would wait for good.
        const QScopedValueRollback<bool> open(m_open, true);
        if (next.kind == Kind::Message && next.reason.isEmpty())
            m_sink.showMessage(next.text);
        else if (next.kind == Kind::Message)
            m_sink.showMessageWithReason(next.text, next.reason);
        else if (next.reason.isEmpty())
            m_sink.showException(next.text);
        else
            m_sink.showExceptionWithReason(next.text, next.reason);
    }
}
