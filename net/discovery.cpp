#include "net/discovery.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QVariant>

#include <array>

namespace {

// Interfaces that reach other machines: up, able to broadcast, not loopback. Whether one is
// reported as running is left aside: one end of a veth pair is up without being "running".
QList<QNetworkInterface> lanInterfaces()
{
    QList<QNetworkInterface> found;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack) ||
            !(flags & QNetworkInterface::CanBroadcast))
            continue;
        found.append(iface);
    }
    return found;
}

} // namespace

Discovery::Discovery(quint16 port, QObject *parent)
    : QObject(parent), m_port(port), m_instance(QRandomGenerator::system()->generate64())
{
    m_announceTimer.setSingleShot(true);
    connect(&m_announceTimer, &QTimer::timeout, this, [this] {
        announce();
        scheduleAnnounce();
    });
    m_clock.start();
}

Discovery::~Discovery()
{
    stop();
}

bool Discovery::start()
{
    if (m_running)
        return true;
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_port,
                        QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        m_error = m_socket->errorString();
        delete std::exchange(m_socket, nullptr);
        return false;
    }
    m_port = m_socket->localPort();
    // Copies started together all announce at once; room for a few hundred datagrams while
    // this one is still busy starting (the system may grant less).
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                              QVariant(1024 * 1024));
    // Our own multicast datagrams come back and are dropped by their instance; leaving the
    // loop on lets copies in one network namespace hear each other.
    connect(m_socket, &QUdpSocket::readyRead, this, &Discovery::readPending);
    m_running = true;
    joinGroups();
    sendToAll(DatagramKind::Query);
    sendToAll(DatagramKind::Announce);
    scheduleAnnounce();
    return true;
}

void Discovery::stop()
{
    if (!m_running)
        return;
    sendToAll(DatagramKind::Bye);
    m_running = false;
    m_announceTimer.stop();
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
    m_joined.clear();
}

void Discovery::setSelf(const Self &self)
{
    const bool changed = self.listVersion != m_self.listVersion;
    m_self = self;
    if (changed && m_running)
        announce();
}

void Discovery::setAnnounceInterval(int ms, int jitterMs)
{
    m_intervalMs = ms;
    m_jitterMs = jitterMs;
    if (m_running)
        scheduleAnnounce();
}

void Discovery::scheduleAnnounce()
{
    const int jitter =
        m_jitterMs > 0 ? int(QRandomGenerator::global()->bounded(2 * m_jitterMs + 1)) - m_jitterMs
                       : 0;
    m_announceTimer.start(qMax(100, m_intervalMs + jitter));
}

void Discovery::announce()
{
    if (!m_running)
        return;
    // Interfaces come and go (a cable, a VPN); new ones join the group on the next announce.
    joinGroups();
    sendToAll(DatagramKind::Announce);
}

void Discovery::query(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses)
        sendTo(DatagramKind::Query, address, m_port);
}

void Discovery::joinGroups()
{
    for (const QNetworkInterface &iface : lanInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::CanMulticast) || m_joined.contains(iface.name()))
            continue;
        if (m_socket->joinMulticastGroup(kDiscoveryGroup, iface))
            m_joined.insert(iface.name());
    }
}

QByteArray Discovery::bytesOf(DatagramKind kind) const
{
    DiscoveryDatagram d;
    d.kind = kind;
    d.instance = m_instance;
    d.controlPort = m_self.controlPort;
    d.filePort = m_self.filePort;
    d.listVersion = m_self.listVersion;
    d.fileCount = m_self.fileCount;
    d.name = m_self.name;
    return discoveryDatagramBytes(d);
}

void Discovery::sendToAll(DatagramKind kind)
{
    if (!m_socket)
        return;
    const QByteArray bytes = bytesOf(kind);
    QSet<quint32> sent;
    for (const QNetworkInterface &iface : lanInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress broadcast = entry.broadcast();
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || broadcast.isNull() ||
                sent.contains(broadcast.toIPv4Address()))
                continue;
            sent.insert(broadcast.toIPv4Address());
            m_socket->writeDatagram(bytes, broadcast, m_port);
        }
        if (iface.flags() & QNetworkInterface::CanMulticast) {
            m_socket->setMulticastInterface(iface);
            m_socket->writeDatagram(bytes, kDiscoveryGroup, m_port);
        }
    }
}

void Discovery::sendTo(DatagramKind kind, const QHostAddress &address, quint16 port)
{
    if (m_socket && address.protocol() == QAbstractSocket::IPv4Protocol)
        m_socket->writeDatagram(bytesOf(kind), address, port);
}

void Discovery::readPending()
{
    m_readQueued = false;
    std::array<char, DiscoveryWire::kMaxDatagramBytes + 1> buffer;
    for (int i = 0; m_socket && m_socket->hasPendingDatagrams(); ++i) {
        if (i == kReadsPerTurn) {
            // A flood must not hold the event loop: the rest waits for the next turn.
            if (!m_readQueued) {
                m_readQueued = true;
                QMetaObject::invokeMethod(this, &Discovery::readPending, Qt::QueuedConnection);
            }
            return;
        }
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got =
            m_socket->readDatagram(buffer.data(), qint64(buffer.size()), &from, &fromPort);
        if (got < 0)
            continue;
        take(QByteArrayView(buffer.data(), got), from, fromPort);
    }
}

void Discovery::take(QByteArrayView bytes, const QHostAddress &from, quint16 fromPort)
{
    bool isIpv4 = false;
    const quint32 source = from.toIPv4Address(&isIpv4);
    if (!isIpv4 || !admit(source))
        return;
    const std::optional<DiscoveryDatagram> datagram = parseDiscoveryDatagram(bytes);
    if (!datagram || datagram->instance == m_instance)
        return;
    const QHostAddress address(source);
    switch (datagram->kind) {
    case DatagramKind::Query:
        // The asker is new here: tell it about us, to it alone.
        sendTo(DatagramKind::Announce, address, fromPort);
        emit heard(address, *datagram);
        break;
    case DatagramKind::Announce:
        emit heard(address, *datagram);
        break;
    case DatagramKind::Bye:
        emit byeHeard(address, *datagram);
        break;
    }
}

// A token bucket per source address: kBurst at once, kPerSecond after that.
bool Discovery::admit(quint32 source)
{
    const qint64 now = m_clock.elapsed();
    auto it = m_sources.find(source);
    if (it == m_sources.end()) {
        if (m_sources.size() >= kMaxSources) {
            // Forget the sources whose buckets have filled up again: they lose nothing.
            const qint64 refill = qint64(kBurst / kPerSecond * 1000);
            m_sources.removeIf([&](auto &entry) { return now - entry.value().lastMs > refill; });
            if (m_sources.size() >= kMaxSources) {
                ++m_droppedByRate;
                return false;
            }
        }
        it = m_sources.insert(source, Bucket{kBurst, now});
    }
    Bucket &bucket = it.value();
    bucket.tokens = qMin(kBurst, bucket.tokens + double(now - bucket.lastMs) * kPerSecond / 1000);
    bucket.lastMs = now;
    if (bucket.tokens < 1) {
        ++m_droppedByRate;
        return false;
    }
    bucket.tokens -= 1;
    return true;
}
