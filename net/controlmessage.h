#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The control protocol on TCP 8508: a message is a tag immediately followed by its value, with
// no separator or length. Values travel as raw bytes in the local 8-bit encoding.
namespace ControlTag {
inline constexpr QByteArrayView kPeerName = "#PEERNAME#";
inline constexpr QByteArrayView kServer = "#SERVER#";
inline constexpr QByteArrayView kOnPeer = "#ONPEER#";
inline constexpr QByteArrayView kFileName = "#FILENAME#";
inline constexpr QByteArrayView kMsg = "#MSG#";
inline constexpr QByteArrayView kRequestInfo = "#REQUESTINFO#";
} // namespace ControlTag

// The position of the last "#" in text that opens one of the six tags, or -1 when none does.
// Text in front of it ends with a whole message, so a long text can be taken in two parts there
// without cutting any value.
qsizetype lastMessageStart(QByteArrayView text);
// The position of the first "#" in text that opens one of the six tags, or -1 when none does.
qsizetype firstMessageStart(QByteArrayView text);
// The longest of the six tags, in bytes.
inline constexpr qsizetype kLongestTagBytes = ControlTag::kRequestInfo.size();

// Separator between a chat name and the typed text, on the wire and in the chat log.
inline constexpr QByteArrayView kChatSeparator = " : ";
// Separator between a chat name and an address in a peer entry.
inline constexpr QByteArrayView kPeerEntrySeparator = " | ";

QByteArray controlMessage(QByteArrayView tag, const QByteArray &value);

// The chat line as shown on both ends: name, " : ", text.
QByteArray chatLine(const QByteArray &name, const QByteArray &text);
// The chat message that carries that line.
QByteArray chatMessage(const QByteArray &name, const QByteArray &text);

// "<name> | <address>": how a peer is listed once its name is known.
QByteArray peerEntry(const QByteArray &name, const QByteArray &address);

// What a copy says about itself, read from its lists at the moment of sending.
struct InfoBlockSource
{
    QByteArray peerName;
    QList<QByteArray> servers;
    QList<QByteArray> online;
    QList<QByteArray> files;
};

enum class InfoBlockEnd { WithoutRequest, WithRequest };

// The info block, its messages in order: name, servers, online peers, files, and the request
// when the client role sends it. The stream has no message bounds, so it is sent in one piece.
QByteArray infoBlock(const InfoBlockSource &source, InfoBlockEnd end);
// The files' messages of an info block alone: its last part when it ends without the request.
// The head of the block (infoBlock without files) followed by these is the whole block.
QByteArray fileMessages(const QList<QByteArray> &files);

// Asking a copy for its own files only, for the catalogue exchange in the background: the
// request ends a block that carries the asker's name; the answer is the answering copy's name
// and its own file entries, closed by kOwnListEnd. A copy that does not know the request takes
// the block as a name alone and answers nothing; the asker then falls back to the info block.
namespace OwnListTag {
inline constexpr QByteArrayView kRequestOwn = "#REQUESTOWN#";
inline constexpr QByteArrayView kOwnListEnd = "#OWNLISTEND#";
} // namespace OwnListTag

QByteArray ownListRequest(const QByteArray &peerName);
QByteArray ownListAnswer(const QByteArray &peerName, const QList<QByteArray> &ownFiles);
