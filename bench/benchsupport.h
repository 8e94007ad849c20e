#pragma once

#include "core/messagedisplay.h"

#include <QByteArray>
#include <QFile>
#include <QString>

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
