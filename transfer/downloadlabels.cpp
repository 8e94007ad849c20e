/*
 * Turns byte counts and elapsed times into label texts, cutting sizes to whole KiB, so 1023 bytes
 * read "0 KByte".
 */
#include "transfer/downloadlabels.h"

namespace {

constexpr qint64 kBytesPerKByte = 1024;
constexpr qint64 kMsPerSecond = 1000;
const QString kKByteUnit = QStringLiteral(" KByte");
const QString kSpeedUnit = QStringLiteral(" KByte/sec");
// The resting speed text is spelled differently from the live one.
const QString kZeroSpeed = QStringLiteral("0 Kbyte/sec");
const QString kBlankName = QStringLiteral(" ");

} // namespace

DownloadLabels DownloadLabels::initial()
{
    return {kBlankName, {}, {}, {}};
}

DownloadLabels DownloadLabels::announced(const QString &name, qint64 fileSize, qint64 received)
{
    return {name, kbyteText(fileSize), kbyteText(received), kZeroSpeed};
}

DownloadLabels DownloadLabels::idle()
{
    return {{}, kbyteText(0), kbyteText(0), kZeroSpeed};
}

DownloadLabels DownloadLabels::withSizesReset() const
{
    return {filename, kbyteText(0), kbyteText(0), fast};
}

QString DownloadLabels::kbyteText(qint64 bytes)
{
    return QString::number(bytes / kBytesPerKByte) + kKByteUnit;
}

qint64 DownloadLabels::speed(qint64 receivedBytes, qint64 elapsedMs)
{
    // The cut to whole KiB comes before the rate: 1,536,500 bytes give 1500, and over 2000 ms that
    // makes 1500 * 1000 / 2000 = 750. A zero or negative time counts as 1 ms, so the division is
    // always defined.
    const qint64 kb = receivedBytes / kBytesPerKByte;
    return (kb * kMsPerSecond) / (elapsedMs <= 0 ? 1 : elapsedMs);
}

QString DownloadLabels::speedText(qint64 receivedBytes, qint64 elapsedMs)
{
    return QString::number(speed(receivedBytes, elapsedMs)) + kSpeedUnit;
}

QString DownloadLabels::logLine() const
{
    return filename + u' ' + size + u' ' + receive;
}
