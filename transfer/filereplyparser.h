#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Frames what the file server sends to a downloader.
//
// Framing is by length: after a "#FILEDOWNLOADING#<n>#" header the next n bytes are chunk bytes
// and are never searched for tags, so a file holding the protocol's tags transfers intact.
// Outside a chunk the bytes must begin with one of the server's three messages; a tag, number
// or path split across reads is joined. The bytes waiting for a header are capped, and a chunk
// longer than the protocol's limit is refused before any of it is kept. Chunk bytes are handed
// out as a view of the parser's own buffer, valid until the next call that changes it, and the
// buffer keeps its block: framing a chunk allocates nothing. Plain code.
class FileReplyParser
{
public:
    // The most bytes kept while a header is incomplete; a real header is far smaller.
    static constexpr qsizetype kHeaderCap = 64 * 1024;

    struct Event
    {
        enum class Kind {
            NeedMore,     // nothing whole yet
            Refusal,      // "#FILENOTFOUND#"
            Announcement, // "#FILEDOWNSTART#": number = size, path = the server path
            ChunkHeader,  // "#FILEDOWNLOADING#": number = chunk length
            ChunkBytes,   // bytes of the current chunk
            BadNumber,    // text = the value that does not convert
            Malformed,    // text = what is wrong
        };
        Kind kind = Kind::NeedMore;
        qint64 number = 0;
        QByteArray path;
        QByteArrayView bytes; // ChunkBytes: valid until the next append() or next()
        QByteArray text;
    };

    void append(QByteArrayView bytes);
    // The next event, its bytes removed. After BadNumber or Malformed the stream is unusable.
    Event next();

    // Bytes received and not yet handed out.
    qsizetype buffered() const { return m_buffer.size() - m_taken; }
    // Chunk bytes still to come for the current chunk.
    qint64 chunkRemaining() const { return m_chunkRemaining; }
    void reset();
    // Counts count bytes that the owner took for the current chunk straight from the network
    // while nothing was buffered; at most chunkRemaining().
    void skipChunkBytes(qint64 count) { m_chunkRemaining -= count; }

private:
    Event takeChunkBytes();
    Event takeAnnouncement();
    Event takeChunkHeader();
    Event incomplete() const;
    // Reads the number from start up to the next "#" into value, with end at that "#". Gives
    // the event to return instead when the header is not complete or the number is bad.
    std::optional<Event> numberField(qsizetype start, qint64 &value, qsizetype &end) const;

    // Drops the chunk bytes handed out last, whose view is then no longer used.
    void dropTaken();

    QByteArray m_buffer;
    qsizetype m_taken = 0; // leading bytes of m_buffer handed out as chunk bytes
    qint64 m_chunkRemaining = 0;
};
