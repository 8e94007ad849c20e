#pragma once

#include <QByteArray>

#include <functional>

// What the block parse hands on. An action left empty is skipped; leaving requestInfo empty is
// the client role, which has no request step.
struct BlockActions
{
    std::function<void(const QByteArray &name)> peerName;
    std::function<void(const QByteArray &server)> server;
    std::function<void(const QByteArray &onlinePeer)> onPeer;
    std::function<void(const QByteArray &fileEntry)> fileName;
    std::function<void(const QByteArray &chatLine)> chat;
    std::function<void()> requestInfo;
};

// Runs the six steps of the control parse over one received text, always all of them and in
// this order: name (once), servers, online peers and files (each while its tag is in the text),
// chat (once, takes all the rest), request (once). Each step drops its tag's length from the
// FRONT of the text, wherever the tag was found, and then takes the value up to the next "#";
// peers rely on these exact consequences for text that does not follow the message order.
//
// Runs in time linear in the text: each tag's last found position is remembered and searched
// for again only once the front has moved past it. Returns the number of bytes its searches
// examined, which stays within a small multiple of the text's length.
qsizetype parseBlock(const QByteArray &text, const BlockActions &actions);
