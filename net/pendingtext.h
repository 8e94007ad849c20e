#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

// The text one control connection has received and not yet handed to the block parse. A peer's
// info block arrives over many reads, so reads are joined here until the text is complete: it
// ends with "#REQUESTINFO#" or holds "#MSG#". Past its cap the text is taken up to the start of
// its last message, which stays pending, so no entry is ever cut in two. A single message past
// the cap is left out whole: its bytes are dropped as they come, up to the next message, and
// never handed on, neither cut in two nor in one piece. The connection owns the
// quiet-gap timer and the socket and takes everything when the peer goes quiet or closes. Plain
// code.
class PendingText
{
public:
    static constexpr qsizetype kDefaultCapBytes = 16 * 1024 * 1024;

    // What a read made of the text: still waiting, complete, or past the cap.
    enum class Cut { None, Whole, BeforeLastMessage };

    explicit PendingText(qsizetype capBytes = kDefaultCapBytes) : m_cap(capBytes) {}

    Cut append(QByteArrayView bytes);
    // The text to parse, removed: all of it, or (past the cap) all before its last message. A
    // single message longer than the cap has nowhere to be split: it is dropped, and so are
    // the bytes of it still to come, up to the next message; what it takes is then empty.
    QByteArray take(Cut cut);
    // The bytes of the message being dropped so far, once and from when it started being
    // dropped: 0 when none started since the last call.
    qsizetype takeDropStart() { return std::exchange(m_dropStart, 0); }
    // Every byte dropped so far.
    qint64 droppedBytes() const { return m_dropped + m_carry.size(); }
    QByteArray takeAll() { return take(Cut::Whole); }

    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }
    qsizetype cap() const { return m_cap; }

private:
    Cut appendDropping(QByteArrayView bytes);

    qsizetype m_cap;
    QByteArray m_text;
    bool m_dropping = false;
    QByteArray m_carry; // the last bytes dropped, where the tag of the next message may start
    qsizetype m_dropStart = 0;
    qint64 m_dropped = 0;
};
