#include "app/batchedlog.h"

#include <QPlainTextEdit>

BatchedLog::BatchedLog(QPlainTextEdit *view, std::chrono::milliseconds interval)
    : QObject(view), m_view(view)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &BatchedLog::onTimer);
}

void BatchedLog::append(const QString &line)
{
    if (m_timer.isActive()) {
        m_held.append(line);
        return;
    }
    m_view->appendPlainText(line);
    m_timer.start();
}

void BatchedLog::flush()
{
    if (m_held.isEmpty())
        return;
    // Each line stays a paragraph of its own, as when appended one by one.
    m_view->appendPlainText(m_held.join(QLatin1Char('\n')));
    m_held.clear();
}

void BatchedLog::onTimer()
{
    // A quiet interval ends the batch: the next line shows at once again.
    if (m_held.isEmpty())
        m_timer.stop();
    flush();
}
