#include "net/blockparser.h"

#include "net/controlmessage.h"

namespace {

constexpr char ValueEnd = '#';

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
    Needle m_valueEnd{QByteArrayView(&ValueEnd, 1)};
};

void call(const std::function<void(const QByteArray &)> &action, const QByteArray &value)
{
    if (action)
        action(value);
}

// One message step: drop the tag's length, take the value, hand it on, drop the value.
void takeMessage(BlockText &text, QByteArrayView tag,
                 const std::function<void(const QByteArray &)> &action)
{
    text.drop(tag.size());
    const QByteArray value = text.takeValue();
    call(action, value);
    text.drop(value.size());
}

void takeRepeated(BlockText &text, QByteArrayView tag,
                  const std::function<void(const QByteArray &)> &action)
{
    Needle needle{tag};
    while (text.holds(needle))
        takeMessage(text, tag, action);
}

} // namespace

qsizetype parseBlock(const QByteArray &bytes, const BlockActions &actions)
{
    BlockText text(bytes);

    Needle name{ControlTag::PeerName};
    if (text.holds(name))
        takeMessage(text, ControlTag::PeerName, actions.peerName);

    takeRepeated(text, ControlTag::Server, actions.server);
    takeRepeated(text, ControlTag::OnPeer, actions.onPeer);
    takeRepeated(text, ControlTag::FileName, actions.fileName);

    Needle chat{ControlTag::Msg};
    if (text.holds(chat)) {
        text.drop(ControlTag::Msg.size());
        call(actions.chat, text.takeRest());
    }

    Needle request{ControlTag::RequestInfo};
    if (actions.requestInfo && text.holds(request)) {
        text.drop(ControlTag::RequestInfo.size());
        actions.requestInfo();
    }
    return text.work();
}
