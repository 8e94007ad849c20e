#include "sock/portlistener.h"

#include <QPointer>
#include <QTcpSocket>

#include <cerrno>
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

} // namespace

PortListener::PortListener(QObject *parent) : QObject(parent), m_retry(this)
{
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
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    emit accepted(socket);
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
