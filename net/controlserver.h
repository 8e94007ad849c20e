#pragma once

#include "net/connectionmemory.h"
#include "sock/portlistener.h"
#include "sock/ports.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

class ControlConnection;
class QTcpSocket;

// The listening side of the control protocol: accepts any number of connections on all local
// IPv4 addresses and makes one ControlConnection for each, owned by this server. Runs on the
// GUI thread.
//
// Signals (the first four name the connection concerned):
// - clientConnected(c): a connection has been accepted, before any text can arrive on it.
// - clientRead(c, text): a complete pending text has arrived on c.
// - clientDisconnected(c): c has closed. The server then deletes c later (deleteLater), so a
//   receiver must drop every reference to c before returning.
// - clientError(c, winsockNumber): the socket of c failed; a reset comes as 10054.
// - clientCallFailed(c, api, systemError): a send or receive call on c failed with that errno
//   value (ControlConnection::callFailed).
// - acceptFailing(error): accepting failed (SocketResourceError when out of descriptors); the
//   port tries again every PortListener::kRetryMs. Once per spell: it comes again only after a
//   connection has been taken.
class ControlServer : public QObject
{
    Q_OBJECT

public:
    explicit ControlServer(QObject *parent = nullptr);

    // Starts listening on all local IPv4 addresses; port 0 picks a free port. Throws MornetError
    // with "Windows socket error: <description> (<number>), on API 'bind'" when it cannot.
    void listen(quint16 port = kControlPort);
    quint16 port() const { return m_listener.serverPort(); }
    // A connection counts as served once its first text has arrived.
    PortListener &listener() { return m_listener; }
    // What all control connections may hold in memory together, the outbound one included.
    ConnectionMemory &memory() { return m_memory; }

signals:
    void clientConnected(ControlConnection *connection);
    void clientRead(ControlConnection *connection, const QByteArray &text);
    void clientDisconnected(ControlConnection *connection);
    void clientError(ControlConnection *connection, int winsockNumber);
    void clientCallFailed(ControlConnection *connection, const QString &api, int systemError);
    void acceptFailing(QAbstractSocket::SocketError error);

private:
    void acceptPending(QTcpSocket *socket);

    PortListener m_listener;
    ConnectionMemory m_memory;
};
