#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Finds the client's messages in the bytes one file connection has received.
//
// A TCP read may hold part of a message, so the connection keeps what it received here and asks
// for whole messages. A chunk request ("#FILEDOWNLOADED#" path "#" offset "#") is whole once its
// second "#" is there. A file request ("#REQUESTFILE#" name) has no terminator: it is whole at
// once when a "#" follows the name (a name cannot hold "#", since the field would end there),
// and otherwise when the burst has ended, i.e. no byte has arrived for a short quiet gap. The
// connection owns the timer; this class only learns that the burst ended. Bytes before the first
// tag, and bytes holding no tag when a burst ends, are dropped. A message's fields are views of
// the framer's own buffer, valid until the next call that changes it: taking a chunk request
// allocates nothing. Plain code.
class FileRequestFramer
{
public:
    // The most bytes kept while no whole message has formed; a real request is far smaller.
    static constexpr qsizetype kBufferCap = 64 * 1024;

    struct Message
    {
        enum class Kind { RequestFile, ChunkRequest };
        Kind kind = Kind::RequestFile;
        QByteArrayView name;       // RequestFile: the requested file name
        QByteArrayView path;       // ChunkRequest: the path as the client sent it
        QByteArrayView offsetText; // ChunkRequest: the offset, not yet converted
    };

    void append(QByteArrayView bytes);
    bool isEmpty() const { return size() == 0; }
    qsizetype size() const { return m_buffer.size() - m_taken; }
    bool isOverCap() const { return size() > kBufferCap; }
    // The name of a file request that runs to the end of the bytes held, with nothing after it
    // and no other message before it; none otherwise. The request may still be cut short.
    std::optional<QByteArrayView> openRequestName();

    // The next whole message, removed from the buffer, or none while more bytes are needed.
    // With burstEnded the bytes held are all there will be: a request without "#" runs to the
    // end, a chunk request missing a "#" gets empty values, and bytes without a tag are dropped.
    std::optional<Message> take(bool burstEnded);

private:
    std::optional<Message> takeRequest(qsizetype at, bool burstEnded);
    std::optional<Message> takeChunkRequest(qsizetype at, bool burstEnded);
    // Drops the bytes of the message handed out last, whose views are then no longer used.
    void dropTaken();

    QByteArray m_buffer;
    qsizetype m_taken = 0; // leading bytes of m_buffer that belong to messages handed out
};
