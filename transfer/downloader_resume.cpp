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
    PartialFile &file = *m_fields.DownStream;
    if (!file.write(QByteArrayView(m_fields.RecvBuf).sliced(compared))) {
        fail(tr("writing %1 failed: %2").arg(file.partialPath(), file.errorString()));
        return;
    }
    m_fields.RecvBuf.resize(0);
    if (last)
        complete();
    else
        sendChunkRequest();
}

// Compares the received bytes of the stretch with those kept; how many were compared, or -1 at a
// difference.
qint64 Downloader::compareKept()
{
    const qint64 count = std::min<qint64>(m_checkLeft, m_fields.RecvBuf.size());
    const qint64 at = m_kept.size() - m_checkLeft;
    if (QByteArrayView(m_fields.RecvBuf).first(count) != QByteArrayView(m_kept).sliced(at, count))
        return -1;
    m_checkLeft -= count;
    return count;
}

void Downloader::startOver()
{
    emit logLine(tr("%1 starts over: the %2 kept from before differ from the file on the server")
                     .arg(displayName(), kbyteText(m_resumedAt)));
    PartialFile &file = *m_fields.DownStream;
    if (!file.create({m_address, m_fields.RemotePath, m_fields.FileSize})) {
        fail(tr("the target file cannot be created: %1").arg(file.errorString()));
        return;
    }
    m_resumedAt = 0;
    m_checkLeft = 0;
    m_speedBase = 0;
    m_fields.RecvSize = 0;
    m_fields.RecvBuf.resize(0);
    refreshProgress(true);
    sendChunkRequest();
}

bool Downloader::keepReceived(PartialFile &file)
{
    QByteArrayView received = m_fields.RecvBuf;
    if (m_checkLeft > 0) {
        const qint64 compared = compareKept();
        // What the partial file holds is not the server's file: nothing of it is worth keeping.
        if (compared < 0) {
            file.discard();
            return false;
        }
        received = received.sliced(compared);
    }
    // A write that fails keeps what the file took before it.
    if (!received.isEmpty())
        file.write(received);
    m_fields.RecvBuf.resize(0);
    file.keep();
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
