#include "sock/portlistener.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What a failed accept() means for the port.
enum class AcceptFailure { Skip, Resources, Other };

AcceptFailure classify(int error)
{
    switch (error) {
    // An interrupted call, a client that went away before it was taken, or a network error
    // already pending on the new connection, which Linux reports from accept(): the port itself
    // is fine and the next connection may be taken at once.
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
        return AcceptFailure::Skip;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptFailure::Resources;
    default:
        return AcceptFailure::Other;
    }
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The remote IPv4 address of an accepted socket, 0 when it has none.
std::uint32_t remoteAddress(int descriptor)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohl(address.sin_addr.s_addr);
}

// The soft limit after raising it to the hard one; the first call raises it.
rlim_t descriptorLimit()
{
    static const rlim_t limit = [] {
        rlimit current{};
        if (::getrlimit(RLIMIT_NOFILE, &current) != 0)
            return rlim_t(1024);
        if (current.rlim_cur < current.rlim_max) {
            rlimit raised = current;
            raised.rlim_cur = current.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                current = raised;
        }
        return current.rlim_cur;
    }();
    return limit;
}

} // namespace

PortListener::Budget PortListener::defaultBudget()
{
    const rlim_t limit = descriptorLimit();
    const rlim_t reserved = rlim_t(kReservedDescriptors);
    const rlim_t share = limit > reserved ? (limit - reserved) / kListeningPorts : 0;
    Budget budget;
    budget.total = int(std::clamp<rlim_t>(share, kMinConnectionsPerPort, kMaxConnectionsPerPort));
    budget.perAddress = std::min(budget.total, kMaxConnectionsPerAddress);
    return budget;
}

PortListener::PortListener(QObject *parent) : QObject(parent), m_retry(this), m_idle(this)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &PortListener::closeIdle);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &PortListener::resume);
}

PortListener::~PortListener() = default;

bool PortListener::listen(const QHostAddress &address, quint16 port)
{
    m_notifier.reset();
    m_retry.stop();
    if (!m_server.listen(address, port))
        return false;
    // Qt's notifier stays off for good; this one takes its place.
    m_server.pauseAccepting();
    m_notifier =
        std::make_unique<QSocketNotifier>(m_server.socketDescriptor(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PortListener::acceptPending);
    return true;
}

void PortListener::acceptPending()
{
    const int listening = int(m_server.socketDescriptor());
    // A receiver may delete the listener while it handles a connection.
    const QPointer<PortListener> alive(this);
    for (int attempt = 0; attempt < kMaxAcceptsPerPass && alive; ++attempt) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            m_failing = false;
            take(descriptor);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (classify(error) != AcceptFailure::Skip) {
            pauseAfter(error);
            return;
        }
    }
}

void PortListener::take(int descriptor)
{
    const std::uint32_t address = remoteAddress(descriptor);
    if (!makeRoomFor(address)) {
        ::close(descriptor);
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    Tracked tracked;
    tracked.address = address;
    tracked.order = m_nextOrder++;
    tracked.deadline = nowMs() + m_budget.firstRequestMs;
    m_connections.emplace(socket, tracked);
    ++m_perAddress[address];
    m_waiting.emplace(tracked.order, socket);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { release(socket); });
    connect(socket, &QObject::destroyed, this, &PortListener::release);
    armIdleTimer();
    emit accepted(socket);
}

bool PortListener::makeRoomFor(std::uint32_t address)
{
    const auto count = m_perAddress.find(address);
    if (count != m_perAddress.end() && count->second >= m_budget.perAddress) {
        // The oldest waiting connection of that same address goes; its other ones stay.
        QTcpSocket *oldest = nullptr;
        for (const auto &[order, socket] : m_waiting) {
            if (m_connections.at(socket).address == address) {
                oldest = socket;
                break;
            }
        }
        if (!oldest)
            return false;
        evict(oldest);
    }
    if (int(m_connections.size()) >= m_budget.total) {
        if (m_waiting.empty())
            return false;
        evict(m_waiting.begin()->second);
    }
    return true;
}

void PortListener::evict(QTcpSocket *socket)
{
    release(socket);
    socket->abort();
}

void PortListener::release(QObject *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    const Tracked &tracked = found->second;
    if (tracked.waiting)
        m_waiting.erase(tracked.order);
    const auto count = m_perAddress.find(tracked.address);
    if (count != m_perAddress.end() && --count->second <= 0)
        m_perAddress.erase(count);
    m_connections.erase(found);
}

void PortListener::markServed(QTcpSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end() || !found->second.waiting)
        return;
    found->second.waiting = false;
    m_waiting.erase(found->second.order);
}

void PortListener::closeIdle()
{
    const qint64 now = nowMs();
    while (!m_waiting.empty()) {
        QTcpSocket *oldest = m_waiting.begin()->second;
        if (m_connections.at(oldest).deadline > now)
            break;
        evict(oldest);
    }
    armIdleTimer();
}

void PortListener::armIdleTimer()
{
    if (m_waiting.empty()) {
        m_idle.stop();
        return;
    }
    // The oldest waiting connection has the earliest deadline, unless the budget changed.
    const qint64 wait = m_connections.at(m_waiting.begin()->second).deadline - nowMs();
    m_idle.start(int(std::max<qint64>(wait, 0)));
}

void PortListener::pauseAfter(int error)
{
    // Until the retry the failing connection stays in the port's queue; watching the port now
    // would only fail again at once.
    m_notifier->setEnabled(false);
    m_retry.start();
    if (m_failing)
        return;
    m_failing = true;
    emit acceptFailing(classify(error) == AcceptFailure::Resources
                           ? QAbstractSocket::SocketResourceError
                           : QAbstractSocket::UnknownSocketError);
}

void PortListener::resume()
{
    if (m_notifier)
        m_notifier->setEnabled(true);
}
