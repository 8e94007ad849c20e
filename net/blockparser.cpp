#include "net/blockparser.h"

#include "net/controlmessage.h"

namespace {

constexpr char kValueEnd = '#';

// A needle whose last occurrence is remembered. The occurrence found from some start s is the
// first one at or after s, so while the front has not passed it, it is still in the text.
struct Needle
{
    QByteArrayView bytes;
    qsizetype foundAt = -1;
    bool absent = false;
};

// The received text with a front that only moves forward: dropping never copies.
class BlockText
{
public:
    explicit BlockText(const QByteArray &text) : m_text(text) {}

    bool holds(Needle &needle)
    {
        if (needle.absent)
            return false;
        if (needle.foundAt >= m_front)
            return true;
        needle.foundAt = m_text.indexOf(needle.bytes, m_front);
        const qsizetype scannedTo =
            needle.foundAt < 0 ? m_text.size() : needle.foundAt + needle.bytes.size();
        m_work += scannedTo - m_front;
        needle.absent = needle.foundAt < 0;
        return !needle.absent;
    }

    void drop(qsizetype count) { m_front = qMin(m_front + count, m_text.size()); }

    // The text from the front up to the next "#", or all the rest when there is none.
    QByteArray takeValue()
    {
        const qsizetype end = holds(m_valueEnd) ? m_valueEnd.foundAt : m_text.size();
        return m_text.mid(m_front, end - m_front);
    }

    QByteArray takeRest()
    {
        QByteArray rest = m_text.mid(m_front);
        m_front = m_text.size();
        return rest;
    }

    qsizetype work() const { return m_work; }

private:
    const QByteArray &m_text;
    qsizetype m_front = 0;
    qsizetype m_work = 0;
    Needle m_valueEnd{QByteArrayView(&kValueEnd, 1)};
};

// One message step: drop the tag's length, take the value, drop the value.
QByteArray takeMessage(BlockText &text, QByteArrayView tag)
{
    text.drop(tag.size());
    QByteArray value = text.takeValue();
    text.drop(value.size());
    return value;
}

QList<QByteArray> takeRepeated(BlockText &text, QByteArrayView tag)
{
    QList<QByteArray> values;
    Needle needle{tag};
    while (text.holds(needle))
        values.append(takeMessage(text, tag));
    return values;
}

} // namespace

ParsedBlock parseBlock(const QByteArray &bytes)
{
    BlockText text(bytes);
    ParsedBlock block;

    Needle name{ControlTag::kPeerName};
    if (text.holds(name))
        block.peerName = takeMessage(text, ControlTag::kPeerName);

    block.servers = takeRepeated(text, ControlTag::kServer);
    block.onPeers = takeRepeated(text, ControlTag::kOnPeer);
    block.files = takeRepeated(text, ControlTag::kFileName);

    Needle chat{ControlTag::kMsg};
    if (text.holds(chat)) {
        text.drop(ControlTag::kMsg.size());
        block.chat = text.takeRest();
    }

    Needle request{ControlTag::kRequestInfo};
    if (text.holds(request)) {
        text.drop(ControlTag::kRequestInfo.size());
        block.requestInfo = true;
    }
    block.work = text.work();
    return block;
}
