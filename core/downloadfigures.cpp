/*
 * Builds the sets of figures for an announced and an ended download, and works out the average
 * rate in integer arithmetic.
 */
#include "core/downloadfigures.h"

#include "core/kbytetext.h"

namespace {
constexpr qint64 kMsPerSecond = 1000;
} // namespace

DownloadFigures DownloadFigures::announced(const QString &name, qint64 fileSize, qint64 received)
{
    return {name, fileSize, received, Speed::Resting, 0};
}

DownloadFigures DownloadFigures::idle()
{
    return {QString(), 0, 0, Speed::Resting, 0};
}

DownloadFigures DownloadFigures::withSizesReset() const
{
    DownloadFigures reset = *this;
    reset.size = 0;
    reset.received = 0;
    return reset;
}

qint64 DownloadFigures::speedOf(qint64 receivedBytes, qint64 elapsedMs)
{
    // Whole KiB are taken first: 1,536 bytes in 500 ms count as 1 KiB and give 2.
    const qint64 kb = receivedBytes / kBytesPerKByte;
    return (kb * kMsPerSecond) / (elapsedMs <= 0 ? 1 : elapsedMs);
}
