#pragma once

#include <QByteArray>
#include <optional>

// Finds the client's messages in the bytes one file connection has received.
//
// A TCP read may hold part of a message, so the connection keeps what it received here and asks
// for whole messages. A chunk request ("#FILEDOWNLOADED#" path "#" offset "#") is whole once its
// second "#" is there. A file request ("#REQUESTFILE#" name) has no terminator: it is whole at
// once when a "#" follows the name (a name cannot hold "#", since the field would end there),
// and otherwise when the burst has ended, i.e. no byte has arrived for a short quiet gap. The
// connection owns the timer; this class only learns that the burst ended. Bytes before the first
// tag, and bytes holding no tag when a burst ends, are dropped. Plain code.
class FileRequestFramer
{
public:
    // The most bytes kept while no whole message has formed; a real request is far smaller.
    static constexpr qsizetype kBufferCap = 64 * 1024;

    struct Message
    {
        enum class Kind { RequestFile, ChunkRequest };
        Kind kind = Kind::RequestFile;
        QByteArray name;       // RequestFile: the requested file name
        QByteArray path;       // ChunkRequest: the path as the client sent it
        QByteArray offsetText; // ChunkRequest: the offset, not yet converted
    };

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    bool isEmpty() const { return m_buffer.isEmpty(); }
    qsizetype size() const { return m_buffer.size(); }
    bool isOverCap() const { return m_buffer.size() > kBufferCap; }

    // The next whole message, removed from the buffer, or none while more bytes are needed.
    // With burstEnded the bytes held are all there will be: a request without "#" runs to the
    // end, a chunk request missing a "#" gets empty values, and bytes without a tag are dropped.
    std::optional<Message> take(bool burstEnded);

private:
    std::optional<Message> takeRequest(qsizetype at, bool burstEnded);
    std::optional<Message> takeChunkRequest(qsizetype at, bool burstEnded);

    QByteArray m_buffer;
};
