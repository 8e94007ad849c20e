#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QTcpSocket;

// Takes the connections that arrive on one listening TCP port. Owns the listening socket, the
// notifier that watches it and the timer that resumes accepting after a failure. Runs on the
// GUI thread.
//
// QTcpServer only opens the port, so that a port that cannot be taken fails with Qt's own
// errors; the accepting is done here. QTcpServer judges every failed accept() by the first
// error its socket ever met: once the ordinary "nothing more to accept" at the end of a burst
// has been seen, running out of descriptors passes for the same harmless condition and the
// event loop spins on accept() without a word, and once running out has been seen, every
// ordinary end of a burst deafens the port for a while. Here each accept() is judged by its own
// result.
//
// Signals:
// - accepted(socket): a connection has been taken. The socket is connected and a child of the
//   listener; the receiver takes it over with setParent() (or deletes it). One that no receiver
//   takes goes with the listener.
// - acceptFailing(error): accepting failed: SocketResourceError when the process or the system
//   is out of descriptors or memory, UnknownSocketError for anything else. The connections wait
//   in the port's queue and the listener tries again every kRetryMs, silently: the signal comes
//   once per spell, and a spell ends when a connection has been taken again.
class PortListener : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRetryMs = 1000;
    // Accepts tried in one pass before the event loop gets its turn; further connections are
    // taken in the next pass, so a flood of connections cannot freeze the window.
    static constexpr int kMaxAcceptsPerPass = 64;

    explicit PortListener(QObject *parent = nullptr);
    ~PortListener() override;

    // False when the port cannot be taken; then serverError() and errorString() tell why.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const { return m_server.serverPort(); }
    QAbstractSocket::SocketError serverError() const { return m_server.serverError(); }
    QString errorString() const { return m_server.errorString(); }

signals:
    void accepted(QTcpSocket *socket);
    void acceptFailing(QAbstractSocket::SocketError error);

private:
    void acceptPending();
    void take(int descriptor);
    void pauseAfter(int error);
    void resume();

    QTcpServer m_server;
    // Declared after the server: it goes before the server closes the descriptor it watches.
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
    bool m_failing = false; // since the first failed accept of a spell, until one succeeds
};
