#pragma once

#include "net/discoverydatagram.h"
#include "sock/ports.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

class QUdpSocket;

// This copy's voice on the LAN: one UDP socket on the discovery port. It announces the copy to
// every interface's broadcast address and to the multicast group kDiscoveryGroup (both, because
// access points and switches often filter multicast) at start, whenever the own file list
// changes, and every kAnnounceMs with up to kJitterMs either way, so that copies started
// together do not announce in step. At start it also asks (a query) so that copies already
// running answer at once, each with an announce sent to the asker alone. Runs on the thread
// that made it, in the network namespace of that thread.
//
// What it hears is bounded before anyone sees it: a datagram of another shape is dropped, its
// own datagrams (its instance) are ignored, and each source address may send kBurst datagrams at
// once and kPerSecond a second after that; sources are remembered up to kMaxSources.
//
// Signals:
// - heard(address, datagram): an announce or a query from another copy (a query's sender is
//   running too), from that address.
// - byeHeard(address, datagram): that copy is stopping.
class Discovery : public QObject
{
    Q_OBJECT

public:
    static constexpr int kAnnounceMs = 30000;
    static constexpr int kJitterMs = 3000;
    static constexpr double kPerSecond = 10.0;
    static constexpr double kBurst = 40.0;
    static constexpr int kMaxSources = 4096;
    // The most datagrams taken in one turn of the event loop; the rest wait for the next turn.
    static constexpr int kReadsPerTurn = 256;
    static inline const QHostAddress kDiscoveryGroup{QStringLiteral("239.255.85.8")};

    // What this copy says of itself.
    struct Self
    {
        quint16 controlPort = kControlPort;
        quint16 filePort = kFilePort;
        QByteArray name;
        quint32 listVersion = 0;
        quint32 fileCount = 0;
    };

    explicit Discovery(quint16 port = kDiscoveryPort, QObject *parent = nullptr);
    ~Discovery() override;

    // Binds the port, joins the group, queries and announces. False, with errorString(), when
    // the port cannot be taken.
    bool start();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }
    // Says bye and closes the socket.
    void stop();

    quint64 instance() const { return m_instance; }
    quint16 port() const { return m_port; }
    // A changed list version is announced at once; the rest goes out with the next announce.
    void setSelf(const Self &self);
    const Self &self() const { return m_self; }
    // Asks these addresses directly (unicast), for copies a broadcast does not reach.
    void query(const QList<QHostAddress> &addresses);
    // Announces to everyone now.
    void announce();

    // For tests: a shorter steady rate.
    void setAnnounceInterval(int ms, int jitterMs);
    // Datagrams dropped by the per-source bound since start.
    quint64 droppedByRate() const { return m_droppedByRate; }

signals:
    void heard(const QHostAddress &address, const DiscoveryDatagram &datagram);
    void byeHeard(const QHostAddress &address, const DiscoveryDatagram &datagram);

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 lastMs = 0;
    };

    void readPending();
    void take(QByteArrayView bytes, const QHostAddress &from, quint16 fromPort);
    bool admit(quint32 source);
    void sendToAll(DatagramKind kind);
    void sendTo(DatagramKind kind, const QHostAddress &address, quint16 port);
    QByteArray bytesOf(DatagramKind kind) const;
    void joinGroups();
    void scheduleAnnounce();

    quint16 m_port;
    quint64 m_instance;
    Self m_self;
    QUdpSocket *m_socket = nullptr;
    bool m_running = false;
    QString m_error;
    QTimer m_announceTimer;
    int m_intervalMs = kAnnounceMs;
    int m_jitterMs = kJitterMs;
    QSet<QString> m_joined;
    QHash<quint32, Bucket> m_sources;
    QElapsedTimer m_clock;
    quint64 m_droppedByRate = 0;
    bool m_readQueued = false;
};
