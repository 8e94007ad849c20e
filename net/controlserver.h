#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class ControlConnection;

// The port of the control protocol.
inline constexpr quint16 ControlPort = 8508;

// The listening side of the control protocol: accepts any number of connections on all local
// IPv4 addresses and makes one ControlConnection for each, owned by this server. Runs on the
// GUI thread.
//
// Signals, each naming the connection concerned:
// - clientConnected(c): a connection has been accepted, before any text can arrive on it.
// - clientRead(c, text): a complete pending text has arrived on c.
// - clientDisconnected(c): c has closed. The server then deletes c later (deleteLater), so a
//   receiver must drop every reference to c before returning.
// - clientError(c, winsockNumber): the socket of c failed; a reset comes as 10054.
//
// When accepting fails (the process is out of descriptors, or any other error), Qt stops
// accepting on the port; the server resumes after AcceptRetryMs, again and again, so the port
// never stays deaf.
class ControlServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int AcceptRetryMs = 1000;

    explicit ControlServer(QObject *parent = nullptr);

    // Starts listening on all local IPv4 addresses; port 0 picks a free port. Throws MornetError
    // with "Windows socket error: <description> (<number>), on API 'bind'" when it cannot.
    void listen(quint16 port = ControlPort);
    quint16 port() const { return m_server.serverPort(); }

signals:
    void clientConnected(ControlConnection *connection);
    void clientRead(ControlConnection *connection, const QByteArray &text);
    void clientDisconnected(ControlConnection *connection);
    void clientError(ControlConnection *connection, int winsockNumber);

private:
    void acceptPending();
    void retryAccepting();

    QTcpServer m_server;
};
