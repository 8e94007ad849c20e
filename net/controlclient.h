#pragma once

#include "net/controlserver.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>

class ConnectionMemory;
class ControlConnection;

// The one outbound control connection of this copy (the client role). It owns at most one
// ControlConnection at a time; starting a new attempt gives up the previous one silently. Runs
// on the GUI thread.
//
// Signals:
// - connected(): the attempt has succeeded.
// - read(text): a complete pending text has arrived from the server.
// - disconnected(): the established connection has closed, by either side or after an error;
//   on deactivate() it fires at once, inside the call.
// - error(winsockNumber): the attempt or the connection failed (refused 10061, reset 10054, ...).
//   The connection is already closed when it fires, so isConnected() is false; if it had been
//   established, disconnected() has fired just before.
class ControlClient : public QObject
{
    Q_OBJECT

public:
    explicit ControlClient(QObject *parent = nullptr);

    // The server's address as typed: a dotted IPv4 address. It is never looked up as a name.
    void setAddress(const QByteArray &address) { m_address = address; }
    QByteArray address() const { return m_address; }
    void setPort(quint16 port) { m_port = port; }
    // Binds outbound sockets to this local address; null (the default) lets the system choose.
    void setLocalAddress(const QHostAddress &address) { m_localAddress = address; }
    // Where the connection's memory counts with the others'; from the next connection on.
    void setMemory(ConnectionMemory *memory) { m_memory = memory; }

    // Starts an attempt to the address and returns at once. Throws MornetError when the
    // attempt cannot be started, for example when the address is not a dotted IPv4 address.
    void activate();
    // Closes an established connection (what was sent is still written); disconnected() fires
    // inside the call. Does nothing while not connected, also while an attempt is pending.
    void deactivate();

    bool isConnected() const;
    // The server's dotted address on the current connection; empty when there is none.
    QByteArray remoteAddress() const;
    // This copy's dotted address on the current connection; empty when there is none.
    QByteArray localAddress() const;

    // Send nothing unless connected. An info block goes through sendBlock (see
    // ControlConnection::sendBlock), which bounds what waits to be sent by its size.
    void send(const QByteArray &message);
    void sendBlock(const std::function<QByteArray()> &makeBlock);

signals:
    void connected();
    void read(const QByteArray &text);
    void disconnected();
    void error(int winsockNumber);

private:
    void handleDisconnected();
    void handleError(int winsockNumber);
    void releaseConnection();

    QByteArray m_address;
    quint16 m_port = kControlPort;
    QHostAddress m_localAddress;
    ControlConnection *m_connection = nullptr;
    ConnectionMemory *m_memory = nullptr;
};
