#pragma once

#include "net/resetpeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

// A TCP relay between a downloader and a real file server, for injecting faults on the way: it
// forwards both directions until told otherwise. Only the first connection it relays is subject
// to faults; later ones pass unchanged, so a download can be tried again through it.
// - stopAfter(n): after n bytes from the server, nothing more reaches the downloader (the server
//   "stops answering"); reset() then cuts both sides with a TCP reset.
// - holdFrom(n): the downloader's n-th chunk request (counted from 1) and everything after it are
//   held back until release(), so the test can change the file between two chunks.
class FaultyRelay : public QObject
{
public:
    explicit FaultyRelay(quint16 targetPort) : m_target(targetPort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    void stopAfter(qint64 bytes) { m_downLimit = bytes; }
    void holdFrom(int request) { m_holdFrom = request; }
    qint64 forwardedDown() const { return m_forwardedDown; }
    bool holding() const { return !m_held.isEmpty(); }

    void release()
    {
        m_holdFrom = 0;
        if (!m_pairs.empty() && m_pairs.front().server)
            m_pairs.front().server->write(m_held);
        m_held.clear();
    }

    void reset()
    {
        Pair &first = m_pairs.front();
        resetConnection(*first.client);
        resetConnection(*first.server);
    }

private:
    struct Pair
    {
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> server;
    };

    void accept()
    {
        while (QTcpSocket *accepted = m_server.nextPendingConnection()) {
            accepted->setParent(nullptr);
            Pair pair{std::unique_ptr<QTcpSocket>(accepted), std::make_unique<QTcpSocket>()};
            QTcpSocket *client = pair.client.get();
            QTcpSocket *server = pair.server.get();
            const bool first = m_pairs.empty();
            QObject::connect(server, &QTcpSocket::readyRead, this, [this, client, server, first] {
                forwardDown(*server, *client, first);
            });
            QObject::connect(client, &QTcpSocket::readyRead, this,
                             [this, client, server, first] { forwardUp(*client, *server, first); });
            // A close on one side closes the other once what was read has been passed on.
            QObject::connect(server, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, server,
                             [server] { server->disconnectFromHost(); });
            server->connectToHost(QHostAddress::LocalHost, m_target);
            m_pairs.push_back(std::move(pair));
        }
    }

    void forwardDown(QTcpSocket &from, QTcpSocket &to, bool first)
    {
        QByteArray bytes = from.readAll();
        if (first && m_downLimit >= 0)
            bytes.truncate(qMax<qint64>(0, m_downLimit - m_forwardedDown));
        if (first)
            m_forwardedDown += bytes.size();
        to.write(bytes);
    }

    void forwardUp(QTcpSocket &client, QTcpSocket &to, bool first)
    {
        const QByteArray bytes = client.readAll();
        if (!first || m_holdFrom <= 0) {
            to.write(bytes);
            return;
        }
        // Count the chunk requests as they pass; hold from the start of the chosen one on.
        static constexpr QByteArrayView kRequestTag = "#FILEDOWNLOADED#";
        qsizetype searchFrom = 0;
        qsizetype cut = -1;
        while (cut < 0 && m_held.isEmpty()) {
            const qsizetype at = bytes.indexOf(kRequestTag, searchFrom);
            if (at < 0)
                break;
            if (++m_requestsSeen == m_holdFrom)
                cut = at;
            searchFrom = at + kRequestTag.size();
        }
        if (!m_held.isEmpty()) {
            m_held += bytes;
        } else if (cut >= 0) {
            to.write(bytes.first(cut));
            m_held = bytes.mid(cut);
        } else {
            to.write(bytes);
        }
    }

    quint16 m_target;
    QTcpServer m_server;
    std::vector<Pair> m_pairs;
    qint64 m_downLimit = -1;
    qint64 m_forwardedDown = 0;
    int m_holdFrom = 0;
    int m_requestsSeen = 0;
    QByteArray m_held;
};
