// How a download goes on from the bytes an earlier one kept: the first answer brings a stretch of
// them again, compared with what the partial file holds, and what arrived before a download
// stopped is kept for the next one.
#include "transfer/downloader.h"

#include "core/bytetext.h"
#include "core/kbytetext.h"
#include "core/textorigins.h"

bool Downloader::readKeptStretch(PartialFile &file, const PartialOrigin &origin)
{
    // Kept bytes that cannot be read back are not trusted at all: the file starts anew.
    const qint64 kept = file.resumedAt();
    const qint64 stretch = std::min(kept, kResumeCheckBytes);
    return file.readBack(kept - stretch, stretch, m_kept) || file.create(origin);
}

void Downloader::finishCheckedChunk(bool last)
{
    const qint64 compared = compareKept();
    if (compared < 0) {
        startOver();
        return;
    }
    // Only the bytes after the stretch are new; a chunk shorter than the stretch has none.
    writeSlot(compared);
    if (last)
        complete();
    else
        askForChunk();
}

// Compares the received bytes of the stretch with those kept; how many were compared, or -1 at a
// difference.
qint64 Downloader::compareKept()
{
    const QByteArrayView received = slotBytes();
    const qint64 count = std::min<qint64>(m_checkLeft, received.size());
    const qint64 at = m_kept.size() - m_checkLeft;
    if (received.first(count) != QByteArrayView(m_kept).sliced(at, count))
        return -1;
    m_checkLeft -= count;
    return count;
}

void Downloader::startOver()
{
    emit logLine(tr("%1 starts over: the %2 kept from before differ from the file on the server")
                     .arg(displayName(), kbyteText(m_resumedAt)));
    // Nothing of this download went to the writer yet (only bytes past the stretch do), so the
    // file is made anew here, before any job names it.
    PartialFile &file = *m_fields.DownStream;
    if (!file.create({m_address, m_fields.RemotePath, m_fields.FileSize})) {
        fail(tr("the target file cannot be created: %1").arg(file.errorString()));
        return;
    }
    m_resumedAt = 0;
    m_checkLeft = 0;
    m_speedBase = 0;
    m_fields.RecvSize = 0;
    m_slotFill = 0;
    refreshProgress(true);
    sendChunkRequest();
}

bool Downloader::keepReceived(PartialFile &file)
{
    qint64 from = 0;
    if (m_checkLeft > 0) {
        from = compareKept();
        // What the partial file holds is not the server's file: nothing of it is worth keeping.
        if (from < 0) {
            releaseSlot();
            m_writer.discard(&file);
            return false;
        }
    }
    // A write that fails keeps what the file took before it.
    writeSlot(from);
    m_writer.keep(&file);
    return true;
}

qint64 Downloader::shownReceived() const
{
    // While the stretch of kept bytes comes again, the bytes there already are what is shown.
    return std::max(m_fields.RecvSize, m_resumedAt);
}

QString Downloader::shown(const QByteArray &bytes) const
{
    return m_origins ? m_origins->decode(m_address, bytes) : decodeText(bytes);
}
