#pragma once

#include "net/discoverydatagram.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

class CatalogueFetch;
class Discovery;
class PeerNetwork;

// The copies this one has heard on the LAN, and what follows from hearing them. Each copy heard
// (one address and control port) joins the server list, and its own files are fetched in the
// background (CatalogueFetch), at most kMaxFetchesAtOnce at a time, again only when the list
// version it announces changes (or it restarted, or it came back), after a failure not before
// kRetryMs. A copy silent for probeAfterMs is asked directly every check; one silent for goneMs,
// or that said bye, is gone: the rows it brought, and those naming its address, leave the
// catalogue and so are no longer sent on; they come back with it when it is heard again.
//
// Bounded against a flood of fake copies: at most kMaxCopies in the table and kMaxPerAddress
// for one address; a gone copy makes room for a new one. Runs on the thread of the network.
//
// Signals:
// - rowsGone(rows): these rows left the catalogue.
// - fetched(address): a copy's files are in the catalogue as it last announced them.
class LanPeers : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxCopies = 1024;
    static constexpr int kMaxPerAddress = 8;
    static constexpr int kMaxFetchesAtOnce = 3;
    static constexpr int kGoneMs = 50000;
    static constexpr int kProbeAfterMs = 35000;
    static constexpr int kCheckMs = 5000;
    static constexpr int kRetryMs = 10000;
    // The most remembered addresses asked directly at start.
    static constexpr int kMaxStartProbes = 256;

    struct Copy
    {
        QHostAddress address;
        DiscoveryDatagram last;
        qint64 lastHeardMs = 0;
        bool gone = false;
        bool fetched = false;
        quint32 fetchedVersion = 0;
        quint64 fetchedInstance = 0;
        qint64 retryAtMs = 0;
        CatalogueFetch *fetch = nullptr;
        // The catalogue rows this copy brought.
        QSet<QByteArray> rows;
    };

    LanPeers(PeerNetwork &network, Discovery &discovery, QObject *parent = nullptr);
    ~LanPeers() override;

    // Background fetches dial from this local address; null lets the system choose.
    void setLocalAddress(const QHostAddress &address) { m_localAddress = address; }
    // For tests: shorter times.
    void setTimings(int goneMs, int probeAfterMs, int checkMs);
    // Asks the remembered addresses (server rows, and the address of each peer row) directly.
    void probeRemembered(const QList<QByteArray> &serverRows, const QList<QByteArray> &peerRows);

    int count() const { return int(m_copies.size()); }
    int presentCount() const;
    // Present copies whose files are in the catalogue as last announced.
    int upToDateCount() const;
    const Copy *find(const QHostAddress &address, quint16 controlPort) const;
    qint64 fetchedBytes() const { return m_fetchedBytes; }
    int fetchesRunning() const { return m_running; }
    // Since start: fetches that failed, and those that fell back to today's info block.
    int fetchesFailed() const { return m_failed; }
    int fallBacks() const { return m_fallBacks; }

signals:
    void rowsGone(const QList<QByteArray> &rows);
    void fetched(const QHostAddress &address);

private:
    void heard(const QHostAddress &address, const DiscoveryDatagram &datagram);
    void byeHeard(const QHostAddress &address, const DiscoveryDatagram &datagram);
    bool makeRoom(const QHostAddress &address);
    void check();
    void markGone(Copy &copy);
    bool needsFetch(const Copy &copy) const;
    void pump();
    void startFetch(quint64 key);
    void fetchEnded(quint64 key, bool ok, const QSet<QByteArray> &rows, bool legacy);
    QList<QByteArray> removeRows(const Copy &copy, const QSet<QByteArray> &rows);

    PeerNetwork &m_network;
    Discovery &m_discovery;
    QHostAddress m_localAddress;
    QHash<quint64, Copy> m_copies; // by address and control port
    QList<quint64> m_order;        // in the order first heard, for fair fetching
    QElapsedTimer m_clock;
    QTimer m_check;
    int m_goneMs = kGoneMs;
    int m_probeAfterMs = kProbeAfterMs;
    int m_running = 0;
    int m_failed = 0;
    int m_fallBacks = 0;
    qint64 m_fetchedBytes = 0;
};
