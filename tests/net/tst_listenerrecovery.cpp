// Both listening ports of a copy come back after the process ran out of descriptors, and say so
// once: connections arrive while only one descriptor is free, so accepting fails; the session
// shows the accept error once for that spell; once descriptors are free again the port accepts
// what waited and answers a newcomer. Ordinary bursts of connections before and after are taken
// without a pause, and a second spell in the same listener is said once more.
#include "sock/portlistener.h"
#include "peerharness.h"
#include "transfer/fileserver.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// More than the one descriptor left free, few enough for the listen queue.
constexpr int kWaitingClients = 5;
// An ordinary burst: several connections at once, all to be taken without a pause.
constexpr int kBurstClients = 8;
constexpr int kReadChunk = 4096;
// Spells of running out: more than one, since each must be said once.
constexpr int kSpells = 2;

const QString kAcceptMessage =
    QStringLiteral("Windows socket error: Too many open files (10024), on API 'accept'");

// The descriptor number the process would be given next.
int lowestFreeDescriptor()
{
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe);
    return probe;
}

// Plain sockets made while descriptors are plenty, connected later: a connect needs no new
// descriptor, and the kernel completes it before the server accepts.
class WaitingClients
{
public:
    WaitingClients()
    {
        for (int i = 0; i < kWaitingClients; ++i)
            m_sockets.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        m_received.resize(m_sockets.size());
    }
    ~WaitingClients()
    {
        for (int socket : m_sockets)
            ::close(socket);
    }

    bool connectTo(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int socket : m_sockets) {
            if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                return false;
        }
        return true;
    }

    bool sendAll(const QByteArray &request)
    {
        for (int socket : m_sockets) {
            if (::send(socket, request.constData(), size_t(request.size()), MSG_NOSIGNAL) !=
                request.size())
                return false;
        }
        return true;
    }

    // Reads what has arrived without waiting; true once every client's answer starts with
    // the one expected.
    bool allAnswered(const QByteArray &answer)
    {
        bool all = true;
        for (size_t i = 0; i < m_sockets.size(); ++i) {
            char buffer[kReadChunk];
            const ssize_t got = ::recv(m_sockets[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                m_received[i].append(buffer, qsizetype(got));
            all = all && m_received[i].startsWith(answer);
        }
        return all;
    }

private:
    std::vector<int> m_sockets;
    std::vector<QByteArray> m_received;
};

// Leaves exactly one descriptor free while it lives.
class OneFreeDescriptor
{
public:
    OneFreeDescriptor()
    {
        m_active = ::getrlimit(RLIMIT_NOFILE, &m_old) == 0;
        rlimit tight = m_old;
        tight.rlim_cur = rlim_t(lowestFreeDescriptor() + 1);
        m_active = m_active && ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~OneFreeDescriptor()
    {
        if (m_active)
            ::setrlimit(RLIMIT_NOFILE, &m_old);
    }

    bool active() const { return m_active; }

private:
    rlimit m_old{};
    bool m_active = false;
};

// One listening port of a copy as the test watches it: the connections it accepted, the
// failures it reported, and the timer with which its listener tries again.
struct WatchedPort
{
    WatchedPort(Peer &peer, bool controlPort)
    {
        QObject *server = nullptr;
        if (controlPort) {
            server = peer.net.controlServer();
            port = peer.port();
            accepted = std::make_unique<QSignalSpy>(peer.net.controlServer(),
                                                    &ControlServer::clientConnected);
            failing = std::make_unique<QSignalSpy>(peer.net.controlServer(),
                                                   &ControlServer::acceptFailing);
        } else {
            FileServer *files = peer.session->fileServer();
            server = files;
            port = files->port();
            accepted = std::make_unique<QSignalSpy>(files, &FileServer::clientConnected);
            failing = std::make_unique<QSignalSpy>(files, &FileServer::acceptFailing);
        }
        const auto *listener =
            server->findChild<PortListener *>(QString(), Qt::FindDirectChildrenOnly);
        if (listener)
            retry = listener->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    }

    quint16 port = 0;
    std::unique_ptr<QSignalSpy> accepted;
    std::unique_ptr<QSignalSpy> failing;
    QTimer *retry = nullptr;
};

// The sanitizers' runtime needs descriptors of its own the first time it checks a type. Let it
// meet every type of the accepting path and of the report of a failure now, on another copy,
// before any listener runs out of descriptors. The failures are only announced here, as the
// listeners would announce them.
void meetTheAcceptingPath()
{
    Peer peer("kim", "127.0.0.3");
    FileServer *files = peer.session->fileServer();
    QSignalSpy controlAccepted(peer.net.controlServer(), &ControlServer::clientConnected);
    QSignalSpy fileAccepted(files, &FileServer::clientConnected);
    QTcpSocket control;
    QTcpSocket file;
    control.connectToHost(QHostAddress::LocalHost, peer.port());
    file.connectToHost(QHostAddress::LocalHost, files->port());
    QTRY_VERIFY_WITH_TIMEOUT(controlAccepted.size() == 1 && fileAccepted.size() == 1, kPeerWaitMs);
    emit peer.net.controlServer()->acceptFailing(QAbstractSocket::SocketResourceError);
    emit files->acceptFailing(QAbstractSocket::SocketResourceError);
    QTRY_COMPARE_WITH_TIMEOUT(peer.display.exceptions.size(), 2, kPeerWaitMs);
}

// Several connections at once are all taken at once: no accept fails on the way (a pause at
// the end of a burst would be a failed accept) and nothing is shown. The clients stay open in
// keep, so that no descriptor comes free later.
void acceptBurst(WatchedPort &watched, std::vector<std::unique_ptr<QTcpSocket>> &keep,
                 const PeerDisplay &display)
{
    const qsizetype accepted = watched.accepted->size();
    const qsizetype failing = watched.failing->size();
    const QStringList shown = display.exceptions;
    for (int i = 0; i < kBurstClients; ++i) {
        keep.push_back(std::make_unique<QTcpSocket>());
        keep.back()->connectToHost(QHostAddress::LocalHost, watched.port);
    }
    QTRY_COMPARE_WITH_TIMEOUT(watched.accepted->size(), accepted + kBurstClients, kPeerWaitMs);
    QCOMPARE(watched.failing->size(), failing);
    QCOMPARE(display.exceptions, shown);
}

// Runs out of descriptors while connections arrive, holds that through one more failed try,
// then frees them: one failure reported and shown for the whole spell, and every connection
// that waited is then taken and answered, with a newcomer.
void spell(WatchedPort &watched, const QByteArray &request, const QByteArray &answer,
           const PeerDisplay &display)
{
    const qsizetype accepted = watched.accepted->size();
    const qsizetype failing = watched.failing->size();
    QStringList shown = display.exceptions;
    WaitingClients clients;
    {
        OneFreeDescriptor limit;
        QVERIFY(limit.active());
        QVERIFY(clients.connectTo(watched.port));
        // The one free descriptor takes the first connection; accepting the next one fails.
        QTRY_COMPARE_WITH_TIMEOUT(watched.failing->size(), failing + 1, kPeerWaitMs);
        QCOMPARE(watched.failing->last().at(0).value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::SocketResourceError);
        // The retry timer runs again only after a retry has failed too.
        QSignalSpy retried(watched.retry, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!retried.isEmpty() && watched.retry->isActive(), kPeerWaitMs);
        QCOMPARE(watched.accepted->size(), accepted + 1);
        QCOMPARE(watched.failing->size(), failing + 1);
    }

    QVERIFY(clients.sendAll(request));
    QTcpSocket newcomer;
    newcomer.connectToHost(QHostAddress::LocalHost, watched.port);
    QVERIFY(newcomer.waitForConnected(kPeerWaitMs));
    newcomer.write(request);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += newcomer.readAll()).startsWith(answer), kPeerWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(clients.allAnswered(answer), kPeerWaitMs);
    QCOMPARE(watched.accepted->size(), accepted + kWaitingClients + 1);
    // Taking connections again ended the spell without another failure or message.
    QCOMPARE(watched.failing->size(), failing + 1);
    shown.append(kAcceptMessage);
    QCOMPARE(display.exceptions, shown);
}

} // namespace

class TestListenerRecovery : public QObject
{
    Q_OBJECT

private slots:
    void eachSpellSaidOnceAndRecovered_data();
    void eachSpellSaidOnceAndRecovered();
};

void TestListenerRecovery::eachSpellSaidOnceAndRecovered_data()
{
    QTest::addColumn<bool>("controlPort");
    QTest::addColumn<bool>("burstFirst");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    const QByteArray controlRequest("#PEERNAME#kim#REQUESTINFO#");
    const QByteArray controlAnswer("#PEERNAME#lee#");
    const QByteArray fileRequest("#REQUESTFILE#missing.bin#");
    const QByteArray fileAnswer("#FILENOTFOUND#");
    // A first failure and a first ordinary end of a burst each leave a listener in a different
    // state; both orders must lead to the same behaviour.
    QTest::newRow("control port, spell first") << true << false << controlRequest << controlAnswer;
    QTest::newRow("control port, burst first") << true << true << controlRequest << controlAnswer;
    QTest::newRow("file port, spell first") << false << false << fileRequest << fileAnswer;
    QTest::newRow("file port, burst first") << false << true << fileRequest << fileAnswer;
}

void TestListenerRecovery::eachSpellSaidOnceAndRecovered()
{
    QFETCH(bool, controlPort);
    QFETCH(bool, burstFirst);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);

    Peer peer("lee", "127.0.0.2");
    meetTheAcceptingPath();
    if (QTest::currentTestFailed())
        return;
    WatchedPort watched(peer, controlPort);
    QVERIFY(watched.retry);
    std::vector<std::unique_ptr<QTcpSocket>> burstClients;

    if (burstFirst) {
        acceptBurst(watched, burstClients, peer.display);
        if (QTest::currentTestFailed())
            return;
    }
    // Two spells, each followed by an ordinary burst: the second spell must be said again.
    for (int round = 0; round < kSpells; ++round) {
        spell(watched, request, answer, peer.display);
        if (QTest::currentTestFailed())
            return;
        acceptBurst(watched, burstClients, peer.display);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(watched.failing->size(), kSpells);
    QCOMPARE(peer.display.exceptions, QStringList(kSpells, kAcceptMessage));
}

QTEST_GUILESS_MAIN(TestListenerRecovery)
#include "tst_listenerrecovery.moc"
