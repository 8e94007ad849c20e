/*
 * Cuts client messages out of a buffer that append() fills and take() empties from the front.
 * take() picks the earliest tag and hands over to the method for that kind, which sets views into
 * m_buffer and records in m_taken how far the message reaches. The bytes themselves go only at the
 * next append(), openRequestName() or take(), because removing them earlier would shift the data
 * under those views.
 */
#include "transfer/filerequestframer.h"

#include "transfer/fileprotocol.h"

namespace {

constexpr qsizetype kRequestTagLength = sizeof(FileProtocol::kRequestFile) - 1;
constexpr qsizetype kDownloadedTagLength = sizeof(FileProtocol::kFileDownloaded) - 1;

} // namespace

void FileRequestFramer::dropTaken()
{
    if (m_taken == 0)
        return;
    // Removing from the front keeps the capacity: the buffer is reused for the next message.
    m_buffer.remove(0, m_taken);
    m_taken = 0;
}

void FileRequestFramer::append(QByteArrayView bytes)
{
    dropTaken();
    m_buffer.append(bytes);
}

// Only looks: m_taken is left alone, so the request is still there for take(). The name may be
// empty.
std::optional<QByteArrayView> FileRequestFramer::openRequestName()
{
    dropTaken();
    if (!m_buffer.startsWith(FileProtocol::kRequestFile))
        return std::nullopt;
    const QByteArrayView name = QByteArrayView(m_buffer).sliced(kRequestTagLength);
    if (name.contains(FileProtocol::kFieldEnd))
        return std::nullopt;
    return name;
}

std::optional<FileRequestFramer::Message> FileRequestFramer::take(bool burstEnded)
{
    dropTaken();
    const qsizetype request = m_buffer.indexOf(FileProtocol::kRequestFile);
    const qsizetype chunk = m_buffer.indexOf(FileProtocol::kFileDownloaded);
    if (request < 0 && chunk < 0) {
        // Without the end of the burst the bytes stay, since they may hold the first part of a
        // tag.
        if (burstEnded)
            m_buffer.resize(0);
        return std::nullopt;
    }
    // The earlier message goes first, and while it is incomplete it holds back whatever follows
    // it.
    if (chunk < 0 || (request >= 0 && request < chunk))
        return takeRequest(request, burstEnded);
    return takeChunkRequest(chunk, burstEnded);
}

std::optional<FileRequestFramer::Message> FileRequestFramer::takeRequest(qsizetype at,
                                                                         bool burstEnded)
{
    const qsizetype nameStart = at + kRequestTagLength;
    const qsizetype end = m_buffer.indexOf(FileProtocol::kFieldEnd, nameStart);
    if (end < 0 && !burstEnded)
        return std::nullopt;
    Message message;
    message.kind = Message::Kind::RequestFile;
    const QByteArrayView bytes(m_buffer);
    if (end < 0) {
        message.name = bytes.sliced(nameStart);
        m_taken = bytes.size();
    } else {
        // In "#REQUESTFILE#a.txt#FILEDOWNLOADED#" the name covers bytes 13 to 17 and m_taken
        // becomes 18, so the next take() finds the second tag at 0.
        message.name = bytes.sliced(nameStart, end - nameStart);
        // The "#" stays: it may be the first byte of a message that follows.
        m_taken = end;
    }
    return message;
}

std::optional<FileRequestFramer::Message> FileRequestFramer::takeChunkRequest(qsizetype at,
                                                                              bool burstEnded)
{
    const qsizetype pathStart = at + kDownloadedTagLength;
    const qsizetype pathEnd = m_buffer.indexOf(FileProtocol::kFieldEnd, pathStart);
    const qsizetype offsetEnd =
        pathEnd < 0 ? -1 : m_buffer.indexOf(FileProtocol::kFieldEnd, pathEnd + 1);
    // Past this point a missing "#" means the burst has ended, and the message takes all bytes
    // held.
    if (offsetEnd < 0 && !burstEnded)
        return std::nullopt;
    Message message;
    message.kind = Message::Kind::ChunkRequest;
    // A value whose closing "#" never came is empty, as a peer of this program reads it.
    const QByteArrayView bytes(m_buffer);
    if (pathEnd >= 0)
        message.path = bytes.sliced(pathStart, pathEnd - pathStart);
    if (offsetEnd >= 0) {
        // For "#FILEDOWNLOADED#a/b#40#" pathEnd is 19 and offsetEnd 22: the offset is the 2 bytes
        // from 20, and 23 bytes are taken.
        message.offsetText = bytes.sliced(pathEnd + 1, offsetEnd - pathEnd - 1);
        m_taken = offsetEnd + 1;
    } else {
        m_taken = bytes.size();
    }
    return message;
}
