#pragma once

#include "transfer/filereplyparser.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

// A bare client of the file protocol that reads whole answers.
class RawClient
{
public:
    static constexpr int kWaitMs = 5000;

    explicit RawClient(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }

    // The server runs in this thread: every wait here runs the event loop.
    bool connected()
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                               kWaitMs);
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    // One whole answer as "refusal", "start:<size>:<path>" or "chunk" with its bytes in chunk;
    // empty when nothing whole came in time.
    QString answer(QByteArray *chunk = nullptr)
    {
        QString seen;
        QByteArray bytes;
        (void)QTest::qWaitFor(
            [&] {
                parser.append(socket.readAll());
                seen = take(&bytes);
                return !seen.isEmpty();
            },
            kWaitMs);
        if (chunk)
            *chunk = bytes;
        return seen;
    }

private:
    QString take(QByteArray *bytes)
    {
        using Kind = FileReplyParser::Event::Kind;
        for (;;) {
            const FileReplyParser::Event e = parser.next();
            switch (e.kind) {
            case Kind::NeedMore:
                return {};
            case Kind::Refusal:
                return "refusal";
            case Kind::Announcement:
                return QStringLiteral("start:%1:%2")
                    .arg(e.number)
                    .arg(QString::fromLocal8Bit(e.path));
            case Kind::ChunkHeader:
            case Kind::ChunkBytes:
                bytes->append(e.bytes);
                if (parser.chunkRemaining() == 0)
                    return "chunk";
                break;
            default:
                return "garbage";
            }
        }
    }

public:
    QTcpSocket socket;
    FileReplyParser parser;
};
