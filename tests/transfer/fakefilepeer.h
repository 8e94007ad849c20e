#pragma once

// A scripted file server for downloader tests: it takes one connection at a time, records what
// the client sends and answers with bytes cut into the pieces the test asks for. Each piece is
// written and flushed on its own and the event loop turns between pieces, so the client gets it
// as a read of its own. Everything runs in the test's thread; every wait runs the event loop.

#include "transfer/fileprotocol.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

// The server's answer to a chunk request at offset: a header and at most one chunk of content.
inline QByteArray chunkMessage(const QByteArray &content, qint64 offset)
{
    const QByteArray bytes = content.mid(offset, FileProtocol::kChunkLimit);
    return FileProtocol::fileDownloadingHeader(bytes.size()) + bytes;
}

class FakeFilePeer
{
public:
    static constexpr int kWaitMs = 5000;

    // Listens on a free port of address, a loopback address: tests with two servers give the
    // second one 127.0.0.2.
    explicit FakeFilePeer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *next = m_server.nextPendingConnection()) {
                delete m_socket;
                m_socket = next;
                m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                ++connections;
                received.clear();
                QObject::connect(m_socket, &QTcpSocket::readyRead,
                                 [this, next] { received += next->readAll(); });
            }
        });
    }
    ~FakeFilePeer() { delete m_socket; }

    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *socket() const { return m_socket; }

    // Waits until the given connection (counted from 1) has asked for name.
    bool takeFileRequest(int connection, const QByteArray &name)
    {
        const QByteArray expected = FileProtocol::requestFile(name);
        const bool came = QTest::qWaitFor(
            [&] { return connections == connection && received == expected; }, kWaitMs);
        if (came)
            received.clear();
        return came;
    }

    // Waits for a chunk request; returns its offset, or -1 when none came in time.
    qint64 takeChunkRequest(const QByteArray &path)
    {
        const QByteArray expectedStart = FileProtocol::kFileDownloaded + path + '#';
        qint64 offset = -1;
        (void)QTest::qWaitFor(
            [&] {
                if (!received.startsWith(expectedStart) || !received.endsWith('#'))
                    return false;
                offset = received.mid(expectedStart.size()).chopped(1).toLongLong();
                return true;
            },
            kWaitMs);
        received.clear();
        return offset;
    }

    // Sends message cut at the given offsets (those past its end are ignored).
    void send(const QByteArray &message, const QList<int> &cuts = {})
    {
        qsizetype from = 0;
        for (int cut : cuts) {
            if (cut <= from || cut >= message.size())
                continue;
            sendPiece(message.mid(from, cut - from));
            from = cut;
        }
        sendPiece(message.mid(from));
    }

    // Serves content under path to a client that asked for it, cutting every answer at cuts.
    // Returns the offsets the client asked for.
    QList<qint64> serve(const QByteArray &content, const QByteArray &path, const QList<int> &cuts)
    {
        QList<qint64> offsets;
        send(FileProtocol::fileDownStart(content.size(), path), cuts);
        for (;;) {
            const qint64 offset = takeChunkRequest(path);
            if (offset < 0)
                return offsets;
            offsets << offset;
            const QByteArray chunk = content.mid(offset, FileProtocol::kChunkLimit);
            send(FileProtocol::fileDownloadingHeader(chunk.size()) + chunk, cuts);
            if (offset + chunk.size() >= content.size())
                return offsets;
        }
    }

    // Ends the connection with a reset instead of a FIN.
    void reset()
    {
        const linger hard{1, 0};
        ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_socket->abort();
    }

    QByteArray received;
    int connections = 0;

private:
    void sendPiece(const QByteArray &piece)
    {
        if (!m_socket || piece.isEmpty())
            return;
        m_socket->write(piece);
        m_socket->flush();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
};
