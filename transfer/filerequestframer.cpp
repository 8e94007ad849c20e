#include "transfer/filerequestframer.h"

#include "transfer/fileprotocol.h"

namespace {

constexpr qsizetype kRequestTagLength = sizeof(FileProtocol::kRequestFile) - 1;
constexpr qsizetype kDownloadedTagLength = sizeof(FileProtocol::kFileDownloaded) - 1;

} // namespace

std::optional<FileRequestFramer::Message> FileRequestFramer::take(bool burstEnded)
{
    const qsizetype request = m_buffer.indexOf(FileProtocol::kRequestFile);
    const qsizetype chunk = m_buffer.indexOf(FileProtocol::kFileDownloaded);
    if (request < 0 && chunk < 0) {
        if (burstEnded)
            m_buffer.clear();
        return std::nullopt;
    }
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
    if (end < 0) {
        message.name = m_buffer.mid(nameStart);
        m_buffer.clear();
    } else {
        message.name = m_buffer.mid(nameStart, end - nameStart);
        // The "#" stays: it may be the first byte of a message that follows.
        m_buffer.remove(0, end);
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
    if (offsetEnd < 0 && !burstEnded)
        return std::nullopt;
    Message message;
    message.kind = Message::Kind::ChunkRequest;
    // A value whose closing "#" never came is empty, as a peer of this program reads it.
    if (pathEnd >= 0)
        message.path = m_buffer.mid(pathStart, pathEnd - pathStart);
    if (offsetEnd >= 0) {
        message.offsetText = m_buffer.mid(pathEnd + 1, offsetEnd - pathEnd - 1);
        m_buffer.remove(0, offsetEnd + 1);
    } else {
        m_buffer.clear();
    }
    return message;
}
