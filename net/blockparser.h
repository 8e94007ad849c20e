#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// What the six steps of the control parse found in one received text. Whoever applies it takes
// the fields in this order: name, servers, online peers, files, chat, request. The client role
// has no request step and leaves requestInfo unused.
struct ParsedBlock
{
    std::optional<QByteArray> peerName;
    QList<QByteArray> servers;
    QList<QByteArray> onPeers;
    QList<QByteArray> files;
    std::optional<QByteArray> chat;
    bool requestInfo = false;
    // The number of bytes the searches examined: a small multiple of the text's length.
    qsizetype work = 0;
};

// Runs the six steps of the control parse over one received text, always all of them and in
// this order: name (once), servers, online peers and files (each while its tag is in the text),
// chat (once, takes all the rest), request (once). Each step drops its tag's length from the
// FRONT of the text, wherever the tag was found, and then takes the value up to the next "#";
// peers rely on these exact consequences for text that does not follow the message order.
//
// Runs in time linear in the text: each tag's last found position is remembered and searched
// for again only once the front has moved past it.
ParsedBlock parseBlock(const QByteArray &text);
