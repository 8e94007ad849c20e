// A send or receive call that fails on a connection of the server role is shown the way the
// system words it, "Windows socket error: <reason> (<number>), on API 'send'" or 'recv', with the
// system's own reason and number; the peer's row goes and its connection is closed. A reset
// seen by the connection itself stays "Asynchronous socket error 10054." (tst_peerfailures).
// The run takes a network namespace of its own, so that its loopback can be made to drop
// everything without touching the machine's.
#include "net/peerharness.h"
#include "net/resetpeer.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kResetOnSend =
    QStringLiteral("Windows socket error: Connection reset by peer (10054), on API 'send'");
const QString kTimedOutOnRecv =
    QStringLiteral("Windows socket error: Connection timed out (10060), on API 'recv'");
constexpr unsigned kUserTimeoutMs = 300;

quint16 portOf(const sockaddr_in &address)
{
    return ntohs(address.sin_port);
}

// The descriptor of this process's TCP socket from localPort to peerPort, or -1.
int socketBetween(quint16 localPort, quint16 peerPort)
{
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        bool number = false;
        const int fd = entry.toInt(&number);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (number && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0 &&
            local.sin_family == AF_INET && portOf(local) == localPort && portOf(peer) == peerPort)
            return fd;
    }
    return -1;
}

int tcpState(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_state : -1;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestSocketCallFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answerToAPeerThatReset();
    void chatToAPeerThatReset();
    void receiveTimesOut();

private:
    QString m_noNamespace; // why the run has no network namespace of its own
};

void TestSocketCallFailures::initTestCase()
{
    if (::geteuid() != 0)
        m_noNamespace = QStringLiteral("a network namespace needs root");
    else if (::unshare(CLONE_NEWNET) != 0)
        m_noNamespace = QStringLiteral("unshare: %1").arg(qt_error_string(errno));
    else if (!run(QStringLiteral("ip"), {"link", "set", "lo", "up"}))
        m_noNamespace = QStringLiteral("ip link set lo up failed");
}

// The peer asks for the info block and resets at once: the answer meets the reset.
void TestSocketCallFailures::answerToAPeerThatReset()
{
    Peer b("lee", "127.0.0.1");
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 1, kPeerWaitMs);
    raw.write("#PEERNAME#raw#REQUESTINFO#");
    QVERIFY(raw.waitForBytesWritten(kPeerWaitMs));
    resetConnection(raw);
    QTRY_COMPARE_WITH_TIMEOUT(b.display.exceptions, QStringList{kResetOnSend}, kPeerWaitMs);
    QCOMPARE(b.net.online()->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b.net.controlServer()->findChildren<ControlConnection *>().size(), 0,
                              kPeerWaitMs);
    // One box: the connection closed on the failed send reports nothing more.
    QTest::qWait(ControlConnection::kQuietGapMs);
    QCOMPARE(b.display.exceptions, QStringList{kResetOnSend});
}

// A chat line to a peer whose reset has arrived but not been read yet: not sent, not echoed.
void TestSocketCallFailures::chatToAPeerThatReset()
{
    Peer b("lee", "127.0.0.1");
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    raw.write("#PEERNAME#raw#MSG#hi");
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->rows(), QByteArrayList{"raw | 127.0.0.5"},
                              kPeerWaitMs);
    const int copySide = socketBetween(b.port(), raw.localPort());
    QVERIFY(copySide >= 0);
    resetConnection(raw);
    // Waits on the system, not on the event loop: the copy must not read the reset first.
    QVERIFY(QTest::qWaitFor([&] { return tcpState(copySide) == TCP_CLOSE; }, kPeerWaitMs));
    QCOMPARE(b.session->sendChatToOnline(0, "hello"), std::nullopt);
    QCOMPARE(b.net.online()->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b.display.exceptions, QStringList{kResetOnSend}, kPeerWaitMs);
}

// The peer's machine stops answering while a chat line waits for its acknowledgement: the
// system gives up on the connection and the next receive fails.
void TestSocketCallFailures::receiveTimesOut()
{
    if (!m_noNamespace.isEmpty())
        QSKIP(qPrintable(m_noNamespace));
    Peer b("lee", "127.0.0.1");
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    raw.write("#PEERNAME#raw#MSG#hi");
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->rows(), QByteArrayList{"raw | 127.0.0.5"},
                              kPeerWaitMs);
    const int copySide = socketBetween(b.port(), raw.localPort());
    QVERIFY(copySide >= 0);
    const unsigned timeout = kUserTimeoutMs;
    QCOMPARE(::setsockopt(copySide, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout), 0);
    // Every packet on this namespace's loopback is dropped from now on.
    QVERIFY(
        run(QStringLiteral("tc"), {"qdisc", "add", "dev", "lo", "root", "pfifo", "limit", "0"}));
    QVERIFY(b.session->sendChatToOnline(0, "hello").has_value());
    QTRY_COMPARE_WITH_TIMEOUT(b.display.exceptions, QStringList{kTimedOutOnRecv}, kPeerWaitMs);
    QCOMPARE(b.net.online()->count(), 0);
    QVERIFY(run(QStringLiteral("tc"), {"qdisc", "del", "dev", "lo", "root"}));
}

QTEST_MAIN(TestSocketCallFailures)
#include "tst_socketcallfailures.moc"
