/*
 * Builds the byte strings of the control protocol and finds where messages start in received text.
 * The builders put a tag in front of each value and join the results into chat messages, info
 * blocks and own-list exchanges. The two searches step from one "#" to the next until a tag opens
 * there. Nothing is kept between calls.
 */
#include "net/controlmessage.h"

namespace {

// The two OwnListTag tags are not listed, so both searches pass over them and they count as part
// of the value before them.
constexpr QByteArrayView kAllTags[] = {ControlTag::kPeerName, ControlTag::kServer,
                                       ControlTag::kOnPeer,   ControlTag::kFileName,
                                       ControlTag::kMsg,      ControlTag::kRequestInfo};
constexpr char kTagStart = '#';

bool opensTag(QByteArrayView text)
{
    for (QByteArrayView tag : kAllTags) {
        if (text.startsWith(tag))
            return true;
    }
    return false;
}

} // namespace

// In "#PEERNAME#ann#MSG#hi" the "#" at 17 opens nothing, the one at 13 opens "#MSG#", so 13 is
// returned. Each step searches only the bytes before the "#" just refused.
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

// A tag cut off at the end of text does not match: "x#MS" gives -1.
qsizetype firstMessageStart(QByteArrayView text)
{
    for (qsizetype at = text.indexOf(kTagStart); at >= 0; at = text.indexOf(kTagStart, at + 1)) {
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

namespace {

// Must agree with appendMessages: rows "a.txt" and "b.txt" under "#FILENAME#" take 2 * 10 + 5 + 5
// = 30 bytes.
qsizetype messagesBytes(QByteArrayView tag, const QList<QByteArray> &rows)
{
    qsizetype bytes = tag.size() * rows.size();
    for (const QByteArray &row : rows)
        bytes += row.size();
    return bytes;
}

// An empty row still adds its bare tag.
void appendMessages(QByteArray &block, QByteArrayView tag, const QList<QByteArray> &rows)
{
    for (const QByteArray &row : rows)
        block.append(tag).append(row);
}

} // namespace

QByteArray fileMessages(const QList<QByteArray> &files)
{
    QByteArray messages;
    messages.reserve(messagesBytes(ControlTag::kFileName, files));
    appendMessages(messages, ControlTag::kFileName, files);
    return messages;
}

QByteArray infoBlock(const InfoBlockSource &source, InfoBlockEnd end)
{
    QByteArray block;
    // Adds up the appends below so that a large block is allocated once; without the request, its
    // 13 bytes stay spare.
    block.reserve(ControlTag::kPeerName.size() + source.peerName.size() +
                  messagesBytes(ControlTag::kServer, source.servers) +
                  messagesBytes(ControlTag::kOnPeer, source.online) +
                  messagesBytes(ControlTag::kFileName, source.files) +
                  ControlTag::kRequestInfo.size());
    block.append(ControlTag::kPeerName).append(source.peerName);
    appendMessages(block, ControlTag::kServer, source.servers);
    appendMessages(block, ControlTag::kOnPeer, source.online);
    appendMessages(block, ControlTag::kFileName, source.files);
    // The request must stay last, because the receiving connection completes a text when it ends
    // with this tag.
    if (end == InfoBlockEnd::WithRequest)
        block.append(ControlTag::kRequestInfo);
    return block;
}

QByteArray ownListRequest(const QByteArray &peerName)
{
    return ControlTag::kPeerName.toByteArray().append(peerName).append(OwnListTag::kRequestOwn);
}

QByteArray ownListAnswer(const QByteArray &peerName, const QList<QByteArray> &ownFiles)
{
    // Empty server and peer lists add no bytes, so "ann" with "a.txt" gives
    // "#PEERNAME#ann#FILENAME#a.txt#OWNLISTEND#".
    QByteArray block = infoBlock({peerName, {}, {}, ownFiles}, InfoBlockEnd::WithoutRequest);
    block.append(OwnListTag::kOwnListEnd);
    return block;
}
