// Both listeners come back after the process ran out of descriptors: connections arrive while
// only one descriptor is free, so accepting fails; once descriptors are free again the port
// accepts what waited and answers a newcomer.
#include "peerharness.h"
#include "transfer/fileserver.h"

#include <QSignalSpy>
#include <QTest>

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
    }
    ~WaitingClients() { release(); }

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

    void release()
    {
        for (int socket : m_sockets)
            ::close(socket);
        m_sockets.clear();
    }

private:
    std::vector<int> m_sockets;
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
    ~OneFreeDescriptor() { restore(); }

    bool active() const { return m_active; }
    void restore()
    {
        if (m_active)
            ::setrlimit(RLIMIT_NOFILE, &m_old);
        m_active = false;
    }

private:
    rlimit m_old{};
    bool m_active = false;
};

// The sanitizers' runtime needs descriptors of its own the first time it checks a type. Let it
// meet every type of the accepting path now, on listeners of their own. The listeners under test
// must not accept anything before descriptors run out: Qt keeps the first error a listener meets,
// and after the ordinary "nothing more to accept" it takes running out for a passing condition
// and does not stop accepting at all.
void meetTheAcceptingPath()
{
    Peer peer("kim", "127.0.0.3");
    RecordingDisplay display;
    FileServer files(&display);
    QVERIFY(files.listen(0, QHostAddress::LocalHost));
    QSignalSpy controlAccepted(peer.net.controlServer(), &ControlServer::clientConnected);
    QSignalSpy fileAccepted(&files, &FileServer::clientConnected);
    QTcpSocket control;
    QTcpSocket file;
    control.connectToHost(QHostAddress::LocalHost, peer.port());
    file.connectToHost(QHostAddress::LocalHost, files.port());
    QTRY_VERIFY_WITH_TIMEOUT(controlAccepted.size() == 1 && fileAccepted.size() == 1, PeerWaitMs);
}

} // namespace

class TestListenerRecovery : public QObject
{
    Q_OBJECT

private slots:
    void acceptsAgainOnceDescriptorsAreFree_data();
    void acceptsAgainOnceDescriptorsAreFree();
};

void TestListenerRecovery::acceptsAgainOnceDescriptorsAreFree_data()
{
    QTest::addColumn<bool>("controlPort");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("control port") << true << QByteArray("#PEERNAME#kim#REQUESTINFO#")
                                  << QByteArray("#PEERNAME#lee#");
    QTest::newRow("file port") << false << QByteArray("#REQUESTFILE#missing.bin#")
                               << QByteArray("#FILENOTFOUND#");
}

void TestListenerRecovery::acceptsAgainOnceDescriptorsAreFree()
{
    QFETCH(bool, controlPort);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);

    Peer peer("lee", "127.0.0.2");
    RecordingDisplay display;
    FileServer files(&display);
    QVERIFY(files.listen(0, QHostAddress::LocalHost));
    meetTheAcceptingPath();
    if (QTest::currentTestFailed())
        return;
    const quint16 port = controlPort ? peer.port() : files.port();
    const auto spy = controlPort
                         ? std::make_unique<QSignalSpy>(peer.net.controlServer(),
                                                        &ControlServer::clientConnected)
                         : std::make_unique<QSignalSpy>(&files, &FileServer::clientConnected);
    QSignalSpy &accepted = *spy;

    WaitingClients clients;
    {
        OneFreeDescriptor limit;
        QVERIFY(limit.active());
        QVERIFY(clients.connectTo(port));
        // The one free descriptor takes the first connection; accepting the next one fails in
        // the same pass, before the accepted one is counted here.
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, PeerWaitMs);
    }
    clients.release();

    QTcpSocket newcomer;
    newcomer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(newcomer.waitForConnected(PeerWaitMs));
    newcomer.write(request);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += newcomer.readAll()).startsWith(answer), PeerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), kWaitingClients + 1, PeerWaitMs);
}

QTEST_GUILESS_MAIN(TestListenerRecovery)
#include "tst_listenerrecovery.moc"
