#pragma once

#include "core/messagedisplay.h"

#include <QByteArray>
#include <QFile>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <QTimer>

#include <algorithm>
#include <vector>

// What the benchmarks share: boxes reported on standard error in the program's own headless
// form, and figures of this process from /proc/self/status.
class PrintingDisplay : public MessageDisplay
{
public:
    void showMessage(const QString &text) override { printReport(text); }
    void showException(const QString &message) override { printReport(exceptionText(message)); }
};

// The value of one line of /proc/self/status ("VmRSS", "VmHWM") in KB, or -1.
inline qint64 processStatusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// How late a 10 ms timer fires in this process's event loop while it runs: the gaps between
// its ticks beyond 10 ms. A late timer is a window that does not answer.
class TimerLateness
{
public:
    TimerLateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_lateNs.push_back(std::max<qint64>(0, now - m_lastNs - kTickNs));
            m_lastNs = now;
        });
    }
    void start()
    {
        m_lateNs.clear();
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    static constexpr int kTickMs = 10;
    static constexpr qint64 kTickNs = qint64(kTickMs) * 1000 * 1000;
    static constexpr int kPercent = 100;
    static constexpr int kP99 = 99;
    static constexpr int kP50 = 50;

    // "p50 p99 max" in ms.
    QByteArray stop()
    {
        m_timer.stop();
        std::sort(m_lateNs.begin(), m_lateNs.end());
        const auto at = [this](int percent) {
            if (m_lateNs.empty())
                return QByteArray("0");
            const size_t i = std::min(m_lateNs.size() - 1, m_lateNs.size() * percent / kPercent);
            return QByteArray::number(double(m_lateNs[i]) / 1e6, 'f', 2);
        };
        return at(kP50) + ' ' + at(kP99) + ' ' + at(kPercent);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    std::vector<qint64> m_lateNs;
};

// Resets the peak resident size of this process (VmHWM), so that a figure covers one step only.
inline bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// One line on standard output, at once: a driving script waits for it.
inline void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
