#include "net/controlserver.h"
#include "peerharness.h"
#include "resetpeer.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <vector>

class TestPeerFailures : public QObject
{
    Q_OBJECT

private slots:
    void refusedConnection();
    void serverResetsTheClient();
    void serverClosesTheClient();
    void clientResetsTheServer();
    void silentPeerStaysListedByAddress();
    void twoConnectionsFromOneAddress();
    void garbageIsDiscarded();
    void hugeSingleMessageIsBounded();
    void manyConnectionsOpenedAndDropped();
};

void TestPeerFailures::refusedConnection()
{
    Peer a("kim", "127.0.0.3");
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
        a.net.clientSocket()->setPort(probe.serverPort());
    }
    QSignalSpy errors(a.net.clientSocket(), &ControlClient::error);
    a.connect("127.0.0.2");
    QCOMPARE(a.net.servers()->rows(), QByteArrayList{"127.0.0.2"});
    QTRY_COMPARE_WITH_TIMEOUT(a.display.messages, QStringList{kPeerNotRunning}, kPeerWaitMs);
    QCOMPARE(errors.at(0).at(0).toInt(), 10061);
    // The attempt is over, and the state shown says so.
    QCOMPARE(a.statuses, (QStringList{"Connetcting .. 127.0.0.2", "disconnetctied "}));
    QVERIFY(!a.net.clientSocket()->isConnected());
}

void TestPeerFailures::serverResetsTheClient()
{
    Peer a("kim", "127.0.0.3");
    QTcpServer rawServer;
    QVERIFY(rawServer.listen(QHostAddress::AnyIPv4, 0));
    a.net.clientSocket()->setPort(rawServer.serverPort());
    QSignalSpy errors(a.net.clientSocket(), &ControlClient::error);
    a.connect("127.0.0.2");
    QVERIFY(rawServer.waitForNewConnection(kPeerWaitMs));
    std::unique_ptr<QTcpSocket> peer(rawServer.nextPendingConnection());
    QTRY_VERIFY_WITH_TIMEOUT(
        (peer->waitForReadyRead(100), peer->peek(1 << 16).endsWith("#REQUESTINFO#")), kPeerWaitMs);
    resetConnection(*peer);
    QTRY_COMPARE_WITH_TIMEOUT(a.display.messages, QStringList{kPeerNotRunning}, kPeerWaitMs);
    QCOMPARE(errors.at(0).at(0).toInt(), 10054);
    QCOMPARE(a.statuses.last(), QStringLiteral("disconnetctied "));
    QVERIFY(!a.net.clientSocket()->isConnected());
    QVERIFY(!a.net.sendChatToServer("kim", "gone"));
}

void TestPeerFailures::serverClosesTheClient()
{
    Peer a("kim", "127.0.0.3");
    QTcpServer rawServer;
    QVERIFY(rawServer.listen(QHostAddress::AnyIPv4, 0));
    a.net.clientSocket()->setPort(rawServer.serverPort());
    a.connect("127.0.0.2");
    QVERIFY(rawServer.waitForNewConnection(kPeerWaitMs));
    std::unique_ptr<QTcpSocket> peer(rawServer.nextPendingConnection());
    QTRY_COMPARE_WITH_TIMEOUT(a.statuses.last(), QStringLiteral("Connected "), kPeerWaitMs);
    // An ordinary close: the server has read the client's whole block first. A socket closed
    // with bytes still unread sends a reset instead, which is another case.
    QByteArray block;
    QTRY_VERIFY_WITH_TIMEOUT((block += peer->readAll()).endsWith("#REQUESTINFO#"), kPeerWaitMs);
    // The answer comes just before an ordinary close: it is still taken.
    peer->write("#PEERNAME#srv#FILENAME#127.0.0.2 | x |    1 KB");
    peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(a.statuses.last(), QStringLiteral("disconnetctied "), kPeerWaitMs);
    QCOMPARE(a.net.allPeers()->rows(), QByteArrayList{"srv | 127.0.0.2"});
    QCOMPARE(a.net.files()->rows(), QByteArrayList{"127.0.0.2 | x |    1 KB"});
    QVERIFY(a.display.messages.isEmpty());
}

void TestPeerFailures::clientResetsTheServer()
{
    Peer b("lee", "127.0.0.2");
    int onlineWhenShown = -1;
    b.display.onException = [&] { onlineWhenShown = b.net.online()->count(); };
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    raw.write("#PEERNAME#raw#MSG#hi");
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->rows(), QByteArrayList{"raw | 127.0.0.5"},
                              kPeerWaitMs);
    resetConnection(raw);
    QTRY_COMPARE_WITH_TIMEOUT(b.display.exceptions, QStringList{"Asynchronous socket error 10054."},
                              kPeerWaitMs);
    QCOMPARE(onlineWhenShown, 0);
    QCOMPARE(b.net.online()->count(), 0);
    QCOMPARE(b.chats, QByteArrayList{"hi"});
    QTRY_COMPARE_WITH_TIMEOUT(b.net.controlServer()->findChildren<ControlConnection *>().size(), 0,
                              kPeerWaitMs);
}

void TestPeerFailures::silentPeerStaysListedByAddress()
{
    Peer b("lee", "127.0.0.2");
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->rows(), QByteArrayList{"127.0.0.5"}, kPeerWaitMs);
    QCOMPARE(b.net.servers()->rows(), QByteArrayList{"127.0.0.5"});
    raw.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 0, kPeerWaitMs);
    QVERIFY(b.display.exceptions.isEmpty());
    QCOMPARE(b.net.servers()->rows(), QByteArrayList{"127.0.0.5"});
}

void TestPeerFailures::twoConnectionsFromOneAddress()
{
    Peer b("lee", "127.0.0.2");
    QTcpSocket first;
    QTcpSocket second;
    QVERIFY(connectRaw(first, "127.0.0.5", b.port()));
    QVERIFY(connectRaw(second, "127.0.0.5", b.port()));
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 2, kPeerWaitMs);
    QCOMPARE(b.net.servers()->rows(), QByteArrayList{"127.0.0.5"});
    QObject *firstConnection = b.net.online()->connectionAt(0);
    QVERIFY(firstConnection && b.net.online()->connectionAt(1) &&
            firstConnection != b.net.online()->connectionAt(1));

    second.write("#PEERNAME#two#REQUESTINFO#");
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->rows(),
                              (QByteArrayList{"127.0.0.5", "two | 127.0.0.5"}), kPeerWaitMs);
    QCOMPARE(b.net.online()->connectionAt(0), firstConnection);
    first.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->rows(), QByteArrayList{"two | 127.0.0.5"},
                              kPeerWaitMs);
}

void TestPeerFailures::garbageIsDiscarded()
{
    Peer a("kim", "127.0.0.3");
    Peer b("lee", "127.0.0.2");
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 1, kPeerWaitMs);
    QRandomGenerator random(8508);
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
    garbage.replace('#', '_');
    raw.write(garbage);
    raw.write("tail#msg#not a tag");
    raw.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 0, kPeerWaitMs);
    QCOMPARE(b.net.servers()->rows(), QByteArrayList{"127.0.0.5"});
    QCOMPARE(b.net.allPeers()->count() + b.net.files()->count() + int(b.chats.size()), 0);

    // The copy goes on serving.
    a.dialTo(b);
    a.connect("127.0.0.2");
    QTRY_VERIFY_WITH_TIMEOUT(a.net.allPeers()->findCaseless("lee | 127.0.0.2") >= 0, kPeerWaitMs);
}

void TestPeerFailures::hugeSingleMessageIsBounded()
{
    Peer b("lee", "127.0.0.2");
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 1, kPeerWaitMs);
    constexpr qsizetype kHuge = ControlConnection::kMaxPendingBytes + 4 * 1024 * 1024;
    raw.write("#FILENAME#" + QByteArray(kHuge, 'a'));
    raw.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 0, 30000);
    // Left out whole once the pending text passed its cap: never a row cut from it.
    QCOMPARE(b.net.files()->count(), 0);
    QVERIFY(b.display.exceptions.isEmpty());
}

void TestPeerFailures::manyConnectionsOpenedAndDropped()
{
    // kRounds small enough for the listen queue; every round drops its connections in mixed ways.
    constexpr int kRounds = 6;
    constexpr int kPerRound = 50;
    Peer b("lee", "127.0.0.2");
    // Every connection comes from the one loopback address here.
    PortListener &listener = b.net.controlServer()->listener();
    listener.setBudget({listener.budget().total, kPerRound, listener.budget().firstRequestMs});
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < kPerRound; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, b.port());
        }
        QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), kPerRound, kPeerWaitMs);
        for (int i = 0; i < kPerRound; ++i) {
            QTcpSocket &socket = *sockets[std::size_t(i)];
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, kPeerWaitMs);
            if (i % 3 == 0)
                socket.write("#PEERNAME#p" + QByteArray::number(i) + "#REQUESTINFO#");
            else if (i % 3 == 1)
                socket.write("#SERVER#half a messa");
            socket.flush();
            if (i % 2 == 0) {
                resetConnection(socket);
            } else {
                socket.disconnectFromHost();
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 0, kPeerWaitMs);
    }
    // Every connection object is gone once its row is: nothing piles up.
    QTRY_COMPARE_WITH_TIMEOUT(b.net.controlServer()->findChildren<ControlConnection *>().size(), 0,
                              kPeerWaitMs);
    // A reset is reported as 10054 when the server's read meets it, or when the answer to a
    // request meets it (then as the failed send); one that lands while the kernel has already
    // wound the connection down passes as an ordinary close, and an answer that reaches a client
    // which closed meanwhile draws a reset of its own. So the count depends on timing, but every
    // report is a reset and none comes twice for a connection.
    QVERIFY2(!b.display.exceptions.isEmpty() && b.display.exceptions.size() <= kRounds * kPerRound,
             qPrintable(QString::number(b.display.exceptions.size())));
    const QStringList resets{
        QStringLiteral("Asynchronous socket error 10054."),
        QStringLiteral("Windows socket error: Connection reset by peer (10054), on API 'send'")};
    for (const QString &text : std::as_const(b.display.exceptions))
        QVERIFY2(resets.contains(text), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestPeerFailures)
#include "tst_peerfailures.moc"
