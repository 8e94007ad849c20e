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
    take({Kind::Message, text});
}

void QueuedMessageDisplay::showException(const QString &message)
{
    take({Kind::Exception, message});
}

void QueuedMessageDisplay::take(const Report &report)
{
    const bool waiting = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                     [&report](const Report &r) { return r.sameAs(report); });
    if (!waiting) {
        if (m_waiting.size() < kMaxWaitingReports)
            m_waiting.enqueue(report);
        else
            printReport(report.shown());
    }
    // A report raised while a box is open only waits: the call that opened that box shows it.
    if (!m_open)
        showWaiting();
}

void QueuedMessageDisplay::showWaiting()
{
    while (!m_waiting.isEmpty()) {
        const Report next = m_waiting.dequeue();
        const QScopedValueRollback<bool> open(m_open, true);
        if (next.kind == Kind::Message)
            m_sink.showMessage(next.text);
        else
            m_sink.showException(next.text);
    }
}
