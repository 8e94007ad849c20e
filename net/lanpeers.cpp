/*
 * Keeps a table of the copies heard on the LAN and brings the file rows of each into the
 * PeerNetwork catalogue, or takes them out again. Datagrams and a timer change the state of a
 * Copy, and pump then starts whatever fetches are due; when one ends, fetchEnded compares the rows
 * and calls pump again. m_copies and m_order hold the same keys and must change together.
 * m_running counts the copies whose fetch is set, so both are changed side by side.
 */
#include "net/lanpeers.h"

#include "core/textorigins.h"
#include "net/blockparser.h"
#include "net/cataloguefetch.h"
#include "net/controlmessage.h"
#include "net/discovery.h"
#include "net/peernetwork.h"
#include "sock/dottedaddress.h"

#include <QPointer>

namespace {

// Address and port in one number, the port in the low 16 bits: address number 2 with port 5 gives
// 2 * 65536 + 5 = 131077. Two copies on one machine thus get two keys.
quint64 keyOf(const QHostAddress &address, quint16 port)
{
    return (quint64(address.toIPv4Address()) << 16) | port;
}

QByteArray dotted(const QHostAddress &address)
{
    return address.toString().toLatin1();
}

} // namespace

LanPeers::LanPeers(PeerNetwork &network, Discovery &discovery, QObject *parent)
    : QObject(parent), m_network(network), m_discovery(discovery)
{
    // lastHeardMs and retryAtMs are readings of this clock, so it must run before the first
    // datagram comes in.
    m_clock.start();
    connect(&discovery, &Discovery::heard, this, &LanPeers::heard);
    connect(&discovery, &Discovery::byeHeard, this, &LanPeers::byeHeard);
    connect(&m_check, &QTimer::timeout, this, &LanPeers::check);
    m_check.start(kCheckMs);
}

LanPeers::~LanPeers()
{
    for (Copy &copy : m_copies)
        delete copy.fetch;
}

void LanPeers::setTimings(int goneMs, int probeAfterMs, int checkMs)
{
    m_goneMs = goneMs;
    m_probeAfterMs = probeAfterMs;
    m_check.start(checkMs);
}

// Server rows come first and can use up the whole bound of kMaxStartProbes. Rows that give no IPv4
// address, and addresses already taken, do not count towards it.
void LanPeers::probeRemembered(const QList<QByteArray> &serverRows,
                               const QList<QByteArray> &peerRows)
{
    QList<QHostAddress> addresses;
    QSet<quint32> seen;
    const auto add = [&](QByteArrayView text) {
        const QHostAddress address = dottedIpv4(text.trimmed().toByteArray());
        if (address.isNull() || seen.contains(address.toIPv4Address()))
            return;
        seen.insert(address.toIPv4Address());
        addresses.append(address);
    };
    for (const QByteArray &row : serverRows) {
        if (addresses.size() >= kMaxStartProbes)
            break;
        add(row);
    }
    for (const QByteArray &row : peerRows) {
        if (addresses.size() >= kMaxStartProbes)
            break;
        // The address stands after the last separator, so a peer name that contains the separator
        // itself does no harm.
        const qsizetype at = row.lastIndexOf(kPeerEntrySeparator);
        if (at >= 0)
            add(QByteArrayView(row).sliced(at + kPeerEntrySeparator.size()));
    }
    m_discovery.query(addresses);
}

int LanPeers::presentCount() const
{
    int present = 0;
    for (const Copy &copy : m_copies)
        present += copy.gone ? 0 : 1;
    return present;
}

int LanPeers::upToDateCount() const
{
    int done = 0;
    for (const Copy &copy : m_copies)
        done += !copy.gone && !needsFetch(copy) && !copy.fetch ? 1 : 0;
    return done;
}

const LanPeers::Copy *LanPeers::find(const QHostAddress &address, quint16 controlPort) const
{
    const auto it = m_copies.constFind(keyOf(address, controlPort));
    return it == m_copies.cend() ? nullptr : &it.value();
}

void LanPeers::heard(const QHostAddress &address, const DiscoveryDatagram &datagram)
{
    const quint64 key = keyOf(address, datagram.controlPort);
    auto it = m_copies.find(key);
    if (it == m_copies.end()) {
        if (!makeRoom(address))
            return;
        Copy fresh;
        fresh.address = address;
        it = m_copies.insert(key, fresh);
        m_order.append(key);
        m_network.AddServer(dotted(address));
    }
    Copy &copy = it.value();
    copy.last = datagram;
    copy.lastHeardMs = m_clock.elapsed();
    copy.gone = false;
    pump();
}

void LanPeers::byeHeard(const QHostAddress &address, const DiscoveryDatagram &datagram)
{
    const auto it = m_copies.find(keyOf(address, datagram.controlPort));
    // Only the instance that was heard may say it is gone.
    if (it != m_copies.end() && it->last.instance == datagram.instance && !it->gone)
        markGone(it.value());
}

// Room for one more copy at address: within the bound for the address and for the table,
// a gone copy giving way when the table is full.
bool LanPeers::makeRoom(const QHostAddress &address)
{
    int atAddress = 0;
    for (const Copy &copy : m_copies)
        atAddress += copy.address == address ? 1 : 0;
    if (atAddress >= kMaxPerAddress)
        return false;
    if (m_copies.size() < kMaxCopies)
        return true;
    // The search follows the order first heard, so the oldest gone entry gives way. One with a
    // fetch is passed over, as the handler of the fetch looks its copy up by key.
    for (qsizetype i = 0; i < m_order.size(); ++i) {
        const auto it = m_copies.find(m_order[i]);
        if (it->gone && !it->fetch) {
            m_copies.erase(it);
            m_order.removeAt(i);
            return true;
        }
    }
    return false;
}

void LanPeers::check()
{
    const qint64 now = m_clock.elapsed();
    QList<QHostAddress> ask;
    for (Copy &copy : m_copies) {
        if (copy.gone)
            continue;
        // With the default times a copy silent for 40000 ms is asked directly and one silent for
        // 50001 ms is marked gone.
        const qint64 silent = now - copy.lastHeardMs;
        if (silent > m_goneMs)
            markGone(copy);
        else if (silent > m_probeAfterMs)
            ask.append(copy.address);
    }
    if (!ask.isEmpty())
        m_discovery.query(ask);
    // Nothing else announces that the wait after a failed fetch is over, so the check also starts
    // retries that have come due.
    pump();
}

void LanPeers::markGone(Copy &copy)
{
    copy.gone = true;
    copy.fetched = false;
    if (copy.fetch) {
        // Whatever it still brings is dropped with the rest when it ends.
        copy.fetch->disconnect(this);
        copy.fetch->deleteLater();
        copy.fetch = nullptr;
        // With its handlers cut off the fetch no longer reports its end, so its slot is given back
        // here.
        --m_running;
    }
    QList<QByteArray> removed = removeRows(copy, copy.rows);
    copy.rows.clear();
    if (!removed.isEmpty())
        emit rowsGone(removed);
    pump();
}

// The rows among rows, and, unless another copy at the same address is present, every row that
// names the copy's address.
QList<QByteArray> LanPeers::removeRows(const Copy &copy, const QSet<QByteArray> &rows)
{
    // Two copies at one address cannot be told apart by a row's address, so while the other is
    // present only the rows recorded for this one go.
    bool sharedAddress = false;
    for (const Copy &other : m_copies)
        sharedAddress =
            sharedAddress || (&other != &copy && !other.gone && other.address == copy.address);
    const QByteArray address = dotted(copy.address);
    return m_network.removeFiles([&](const QByteArray &row) {
        return rows.contains(row) ||
               (!sharedAddress && TextOrigins::entryOrigin(row) == QByteArrayView(address));
    });
}

bool LanPeers::needsFetch(const Copy &copy) const
{
    // Instance counts as well as version: a restarted copy may announce a version number already
    // fetched from its earlier run.
    return !copy.gone && (!copy.fetched || copy.fetchedVersion != copy.last.listVersion ||
                          copy.fetchedInstance != copy.last.instance);
}

// Called after each change that can make a fetch due or free a slot, so a copy passed over now
// gets its turn when another fetch ends.
void LanPeers::pump()
{
    const qint64 now = m_clock.elapsed();
    for (qsizetype i = 0; i < m_order.size() && m_running < kMaxFetchesAtOnce; ++i) {
        const Copy &copy = m_copies[m_order[i]];
        if (!copy.fetch && needsFetch(copy) && now >= copy.retryAtMs)
            startFetch(m_order[i]);
    }
}

void LanPeers::startFetch(quint64 key)
{
    Copy &copy = m_copies[key];
    // What was announced at the start is remembered, not what is current at the end. If version 5
    // is heard while version 4 is being fetched, 4 is stored and needsFetch asks for another
    // round.
    const quint32 version = copy.last.listVersion;
    const quint64 instance = copy.last.instance;
    auto *fetch = new CatalogueFetch(
        copy.address, copy.last.controlPort, ownListRequest(m_network.peerName()),
        [this] { return m_network.ownInfoBlock(); }, m_localAddress, this);
    copy.fetch = fetch;
    ++m_running;
    // The rows of this answer, to tell them from those of the copy's earlier list.
    auto rows = std::make_shared<QSet<QByteArray>>();
    auto legacy = std::make_shared<bool>(false);
    const QByteArray address = dotted(copy.address);
    connect(fetch, &CatalogueFetch::received, this,
            [this, fetch, rows, legacy, address](const QByteArray &text, bool whole) {
                const ParsedBlock block = parseBlock(text);
                *legacy = whole;
                m_network.takeFetched(block, address, whole, fetch);
                for (const QByteArray &row : block.files) {
                    // Today's block carries the whole catalogue of that copy; only the rows of
                    // its own address stand for it.
                    if (!whole || TextOrigins::entryOrigin(row) == QByteArrayView(address))
                        rows->insert(row);
                }
            });
    connect(fetch, &CatalogueFetch::finished, this,
            [this, key, fetch, rows, legacy, version, instance](bool ok) {
                m_fetchedBytes += fetch->receivedBytes();
                m_failed += ok ? 0 : 1;
                m_fallBacks += fetch->fellBack() ? 1 : 0;
                fetch->deleteLater();
                // The key is still in the table, because makeRoom passes over copies with a fetch,
                // and markGone disconnects this handler.
                Copy &ended = m_copies[key];
                ended.fetch = nullptr;
                --m_running;
                if (ok) {
                    ended.fetchedVersion = version;
                    ended.fetchedInstance = instance;
                }
                fetchEnded(key, ok, *rows, *legacy);
            });
    fetch->start();
}

void LanPeers::fetchEnded(quint64 key, bool ok, const QSet<QByteArray> &rows, bool)
{
    Copy &copy = m_copies[key];
    if (!ok) {
        // A failure at 60000 ms bars this copy until 70000 ms. The rows that did arrive are added
        // to the recorded ones, so that markGone can still remove them.
        copy.retryAtMs = m_clock.elapsed() + kRetryMs;
        copy.rows.unite(rows);
    } else {
        // Files the copy no longer lists leave the catalogue.
        QSet<QByteArray> stale = copy.rows;
        // If the earlier list was A and B and the new one is B and C, only A is stale and leaves.
        stale.subtract(rows);
        copy.rows = rows;
        copy.fetched = true;
        QList<QByteArray> removed;
        if (!stale.isEmpty())
            removed =
                m_network.removeFiles([&](const QByteArray &row) { return stale.contains(row); });
        if (!removed.isEmpty())
            emit rowsGone(removed);
        emit fetched(copy.address);
    }
    pump();
}
