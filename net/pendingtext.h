#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The text one control connection has received and not yet handed to the block parse. A peer's
// info block arrives over many reads, so reads are joined here until the text is complete: it
// ends with "#REQUESTINFO#" or holds "#MSG#". Past its cap the text is taken up to the start of
// its last message, which stays pending, so no entry is ever cut in two. The connection owns the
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
    // single message longer than the cap has nowhere to be split and is taken whole, so what a
    // peer can make this copy hold stays bounded.
    QByteArray take(Cut cut);
    QByteArray takeAll() { return take(Cut::Whole); }

    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }
    qsizetype cap() const { return m_cap; }

private:
    qsizetype m_cap;
    QByteArray m_text;
};
