#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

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
// Connections are budgeted, so that one neighbour cannot take every descriptor: at most
// `perAddress` connections from one remote address and `total` in all, and a connection whose
// first request has not been answered (markServed) within `firstRequestMs` is closed. When a
// cap is reached the oldest connection still waiting for its first request is closed to make
// room; when none is waiting the newcomer is closed instead. A connection the listener closes
// is aborted: its owner sees disconnected() as for any other close.
//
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

    // Descriptors kept out of the listeners' budgets for this copy's own downloads, saves and
    // outbound connections.
    static constexpr int kReservedDescriptors = 256;
    // Ports that share the descriptors left: the control and the file port.
    static constexpr int kListeningPorts = 2;
    // A few computers each keep a handful of connections; far above that, whatever the limit.
    static constexpr int kMaxConnectionsPerPort = 4096;
    static constexpr int kMaxConnectionsPerAddress = 32;
    // Every client sends its first request as soon as it has connected.
    static constexpr int kFirstRequestMs = 15000;
    // The fewest connections a port takes even under a very low descriptor limit.
    static constexpr int kMinConnectionsPerPort = 16;

    struct Budget
    {
        int total = kMaxConnectionsPerPort;
        int perAddress = kMaxConnectionsPerAddress;
        int firstRequestMs = kFirstRequestMs;
    };

    // Raises the soft descriptor limit to the hard one (once per process) and returns the
    // budget that then fits each port.
    static Budget defaultBudget();

    explicit PortListener(QObject *parent = nullptr);
    ~PortListener() override;

    // False when the port cannot be taken; then serverError() and errorString() tell why.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const { return m_server.serverPort(); }
    QAbstractSocket::SocketError serverError() const { return m_server.serverError(); }
    QString errorString() const { return m_server.errorString(); }

    // Applies to connections accepted from now on.
    void setBudget(const Budget &budget) { m_budget = budget; }
    const Budget &budget() const { return m_budget; }
    // The connection has had its first request answered: it is no longer closed for idling
    // nor to make room.
    void markServed(QTcpSocket *socket);
    int connectionCount() const { return int(m_connections.size()); }

signals:
    void accepted(QTcpSocket *socket);
    void acceptFailing(QAbstractSocket::SocketError error);

private:
    void acceptPending();
    void take(int descriptor);
    void pauseAfter(int error);
    void resume();
    // False when the newcomer from that address must be refused.
    bool makeRoomFor(std::uint32_t address);
    void evict(QTcpSocket *socket);
    void release(QObject *socket);
    void closeIdle();
    void armIdleTimer();

    struct Tracked
    {
        std::uint32_t address = 0;
        std::uint64_t order = 0; // accept order; the key in m_waiting while waiting
        qint64 deadline = 0;     // msecs since epoch of the steady clock
        bool waiting = true;     // no first request answered yet
    };

    QTcpServer m_server;
    // Declared after the server: it goes before the server closes the descriptor it watches.
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
    bool m_failing = false; // since the first failed accept of a spell, until one succeeds
    Budget m_budget = defaultBudget();
    std::unordered_map<QObject *, Tracked> m_connections;
    std::unordered_map<std::uint32_t, int> m_perAddress;
    std::map<std::uint64_t, QTcpSocket *> m_waiting; // oldest first
    std::uint64_t m_nextOrder = 0;
    QTimer m_idle;
};
