#include "net/controlmessage.h"

namespace {

constexpr QByteArrayView AllTags[] = {ControlTag::kPeerName, ControlTag::kServer,
                                      ControlTag::kOnPeer,   ControlTag::kFileName,
                                      ControlTag::kMsg,      ControlTag::kRequestInfo};
constexpr char kTagStart = '#';

bool opensTag(QByteArrayView text)
{
    for (QByteArrayView tag : AllTags) {
        if (text.startsWith(tag))
            return true;
    }
    return false;
}

} // namespace

qsizetype lastMessageStart(QByteArrayView text)
{
    // Only the tags' own first bytes are tried, from the end, so the work stays linear even in a
    // text made of nothing but "#".
    for (qsizetype at = text.lastIndexOf(kTagStart); at >= 0;
         at = at > 0 ? text.first(at).lastIndexOf(kTagStart) : -1) {
        if (opensTag(text.sliced(at)))
            return at;
    }
    return -1;
}

QByteArray controlMessage(QByteArrayView tag, const QByteArray &value)
{
    QByteArray message;
    message.reserve(tag.size() + value.size());
    message.append(tag).append(value);
    return message;
}

QByteArray chatLine(const QByteArray &name, const QByteArray &text)
{
    return QByteArray(name).append(kChatSeparator).append(text);
}

QByteArray chatMessage(const QByteArray &name, const QByteArray &text)
{
    return controlMessage(ControlTag::kMsg, chatLine(name, text));
}

QByteArray peerEntry(const QByteArray &name, const QByteArray &address)
{
    return QByteArray(name).append(kPeerEntrySeparator).append(address);
}

QList<QByteArray> infoBlock(const InfoBlockSource &source, InfoBlockEnd end)
{
    QList<QByteArray> block;
    block.reserve(1 + source.servers.size() + source.online.size() + source.files.size() + 1);
    block.append(controlMessage(ControlTag::kPeerName, source.peerName));
    for (const QByteArray &row : source.servers)
        block.append(controlMessage(ControlTag::kServer, row));
    for (const QByteArray &row : source.online)
        block.append(controlMessage(ControlTag::kOnPeer, row));
    for (const QByteArray &row : source.files)
        block.append(controlMessage(ControlTag::kFileName, row));
    if (end == InfoBlockEnd::WithRequest)
        block.append(controlMessage(ControlTag::kRequestInfo, {}));
    return block;
}
