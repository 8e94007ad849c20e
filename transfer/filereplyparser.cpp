/*
 * Turns the server's byte stream into one event per next() call. Bytes come in through append(),
 * and m_chunkRemaining decides whether the front of the buffer is file data or a header. A header
 * is cut out only once it is complete, while chunk bytes stay in the buffer, counted by m_taken,
 * until the following append() or next(), so that the view in the event holds.
 */
#include "transfer/filereplyparser.h"

#include "transfer/fileprotocol.h"

namespace {

using Event = FileReplyParser::Event;

template <qsizetype N>
constexpr qsizetype tagLength(const char (&)[N])
{
    // N counts the literal's terminating zero, so "#FILENOTFOUND#" gives 14.
    return N - 1;
}

Event makeEvent(Event::Kind kind)
{
    Event event;
    event.kind = kind;
    return event;
}

Event malformed(const QByteArray &why)
{
    Event event = makeEvent(Event::Kind::Malformed);
    event.text = why;
    return event;
}

Event badNumber(const QByteArray &value)
{
    Event event = makeEvent(Event::Kind::BadNumber);
    event.text = value;
    return event;
}

// True when bytes are the start of tag (possibly all of it, possibly more).
bool mayBeTag(const QByteArray &bytes, const char *tag)
{
    const QByteArrayView view(tag);
    const qsizetype n = std::min(bytes.size(), view.size());
    return QByteArrayView(bytes).first(n) == view.first(n);
}

} // namespace

// Also ends a chunk under way: the next bytes appended are read as a header.
void FileReplyParser::reset()
{
    m_buffer.resize(0);
    m_taken = 0;
    m_chunkRemaining = 0;
}

void FileReplyParser::dropTaken()
{
    if (m_taken == 0)
        return;
    // Removing from the front keeps the block for the bytes that come next.
    m_buffer.remove(0, m_taken);
    m_taken = 0;
}

void FileReplyParser::append(QByteArrayView bytes)
{
    dropTaken();
    m_buffer.append(bytes);
}

// Reached when a closing "#" is not found, so the cap bounds only an unfinished header; exactly
// kHeaderCap bytes still wait.
Event FileReplyParser::incomplete() const
{
    if (m_buffer.size() > kHeaderCap)
        return malformed("header longer than " + QByteArray::number(kHeaderCap) + " bytes");
    return makeEvent(Event::Kind::NeedMore);
}

Event FileReplyParser::next()
{
    dropTaken();
    if (m_chunkRemaining > 0)
        return takeChunkBytes();
    // An empty buffer would match the first tag tried, since mayBeTag() would compare zero bytes.
    if (m_buffer.isEmpty())
        return makeEvent(Event::Kind::NeedMore);
    if (mayBeTag(m_buffer, FileProtocol::kFileNotFound)) {
        if (m_buffer.size() < tagLength(FileProtocol::kFileNotFound))
            return makeEvent(Event::Kind::NeedMore);
        m_buffer.remove(0, tagLength(FileProtocol::kFileNotFound));
        return makeEvent(Event::Kind::Refusal);
    }
    // A beginning shared by both tags, such as "#FILEDOWN", lands here too; numberField() then
    // finds no end and the result is NeedMore.
    if (mayBeTag(m_buffer, FileProtocol::kFileDownStart))
        return takeAnnouncement();
    if (mayBeTag(m_buffer, FileProtocol::kFileDownloading))
        return takeChunkHeader();
    return malformed("unexpected bytes from the server");
}

Event FileReplyParser::takeChunkBytes()
{
    if (m_buffer.isEmpty())
        return makeEvent(Event::Kind::NeedMore);
    // With 10 bytes due and 25 held, 10 go out and the other 15 are read as a header next time.
    const qsizetype n = qsizetype(std::min<qint64>(m_chunkRemaining, m_buffer.size()));
    Event event = makeEvent(Event::Kind::ChunkBytes);
    event.bytes = QByteArrayView(m_buffer).first(n);
    m_taken = n;
    m_chunkRemaining -= n;
    return event;
}

std::optional<Event> FileReplyParser::numberField(qsizetype start, qint64 &value,
                                                  qsizetype &end) const
{
    end = m_buffer.indexOf(FileProtocol::kFieldEnd, start);
    if (end < 0)
        return incomplete();
    const QByteArrayView text = QByteArrayView(m_buffer).sliced(start, end - start);
    if (!FileProtocol::parseNumber(text, &value))
        return badNumber(text.toByteArray());
    return std::nullopt;
}

Event FileReplyParser::takeAnnouncement()
{
    qint64 size = 0;
    qsizetype sizeEnd = 0;
    if (const std::optional<Event> stop =
            numberField(tagLength(FileProtocol::kFileDownStart), size, sizeEnd))
        return *stop;
    // Nothing is removed until both fields are whole, so a later call parses again from the tag.
    // In "#FILEDOWNSTART#120#a/b#" sizeEnd is 18 and pathEnd 22: path takes 3 bytes and 23 are
    // removed.
    const qsizetype pathEnd = m_buffer.indexOf(FileProtocol::kFieldEnd, sizeEnd + 1);
    if (pathEnd < 0)
        return incomplete();
    Event event = makeEvent(Event::Kind::Announcement);
    event.number = size;
    event.path = m_buffer.mid(sizeEnd + 1, pathEnd - sizeEnd - 1);
    m_buffer.remove(0, pathEnd + 1);
    return event;
}

Event FileReplyParser::takeChunkHeader()
{
    qint64 length = 0;
    qsizetype lengthEnd = 0;
    if (const std::optional<Event> stop =
            numberField(tagLength(FileProtocol::kFileDownloading), length, lengthEnd))
        return *stop;
    // A length of 0 passes: no ChunkBytes event follows it, and the next call expects a tag.
    if (length < 0 || length > FileProtocol::kChunkLimit)
        return malformed("chunk length " + QByteArray::number(length) + " outside 0.." +
                         QByteArray::number(FileProtocol::kChunkLimit));
    m_buffer.remove(0, lengthEnd + 1);
    m_chunkRemaining = length;
    Event event = makeEvent(Event::Kind::ChunkHeader);
    event.number = length;
    return event;
}
