/*
 * Runs peers inside one process over loopback TCP and checks what two ends hold after they talk.
 * The dialling end sends its name, servers and files with a request; the end that was dialled
 * stores them and answers with its own block, which the dialler merges into its lists. Nearly
 * everything arrives through the event loop, so the tests wait on one value that shows the
 * exchange is done and only then compare the rest directly. The later tests replace one end with a
 * bare socket or listener, to see the exact bytes sent.
 */
#include "net/controlmessage.h"
#include "peerharness.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

QByteArrayList fileEntries(const char *address, int count)
{
    QByteArrayList entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        entries.append(QByteArray(address) + " | file" +
                       QByteArray::number(i).rightJustified(5, '0') + ".bin |    " +
                       QByteArray::number(i * 7) + " KB");
    }
    return entries;
}

} // namespace

class TestPeerNetwork : public QObject
{
    Q_OBJECT

private slots:
    void exchangeFillsBothSides();
    void chatGoesToTheOtherEndOnly();
    void manySharedFilesArriveWhole();
    void connectButtonToggles();
    void connectWithoutUsableAddress_data();
    void connectWithoutUsableAddress();
    void disconnectWhileNotConnectedChangesNothing();
    void requestAnsweredEachTime();
    void clientRoleIgnoresRequest();
};

void TestPeerNetwork::exchangeFillsBothSides()
{
    Peer a("kim", "127.0.0.3");
    Peer b("lee", "127.0.0.2");
    a.dialTo(b);
    a.net.servers()->setRows({"10.1.1.1"});
    a.net.allPeers()->setRows({"old | 10.1.1.2"});
    const QByteArrayList aFiles{"127.0.0.3 | a1.mp3 |    1 KB", "127.0.0.3 | a2.txt |    0 KB"};
    const QByteArrayList bFiles{"127.0.0.2 | b1.ogg |    5 KB"};
    a.net.files()->appendMany(aFiles);
    b.net.files()->appendMany(bFiles);

    a.connect("127.0.0.2");
    // Compared before the event loop turns again: the dial has only begun, yet the address is
    // already in the server list.
    QCOMPARE(a.statuses, QStringList{"Connetcting .. 127.0.0.2"});
    QCOMPARE(a.net.servers()->rows(), (QByteArrayList{"10.1.1.1", "127.0.0.2"}));

    // Two own files plus one from b make 3. b answers only after taking in a's block, so the
    // checks on b below need no wait of their own.
    QTRY_COMPARE_WITH_TIMEOUT(a.net.files()->count(), 3, kPeerWaitMs);
    QCOMPARE(a.statuses, (QStringList{"Connetcting .. 127.0.0.2", "Connected "}));
    QCOMPARE(b.net.online()->rows(), QByteArrayList{"kim | 127.0.0.3"});
    QVERIFY(b.net.online()->connectionAt(0) != nullptr);
    QCOMPARE(b.net.servers()->rows(), (QByteArrayList{"127.0.0.3", "10.1.1.1", "127.0.0.2"}));
    QCOMPARE(b.net.allPeers()->rows(), QByteArrayList{"kim | 127.0.0.3"});
    QCOMPARE(b.net.files()->rows(), bFiles + aFiles);

    // The server's name with the server's address; this copy's own address and own entry
    // come back from the server.
    QCOMPARE(a.net.allPeers()->rows(),
             (QByteArrayList{"old | 10.1.1.2", "lee | 127.0.0.2", "kim | 127.0.0.3"}));
    QCOMPARE(a.net.servers()->rows(), (QByteArrayList{"10.1.1.1", "127.0.0.2", "127.0.0.3"}));
    QCOMPARE(a.net.files()->rows(), aFiles + bFiles);
    // Online rows stand for peers that dialled in, and nobody dialled a.
    QCOMPARE(a.net.online()->count(), 0);
    QVERIFY(a.display.messages.isEmpty() && b.display.messages.isEmpty());
    QVERIFY(a.display.exceptions.isEmpty() && b.display.exceptions.isEmpty());
}

void TestPeerNetwork::chatGoesToTheOtherEndOnly()
{
    Peer a("kim", "127.0.0.3");
    Peer b("lee", "127.0.0.2");
    Peer c("park", "127.0.0.4");
    a.dialTo(b);
    c.dialTo(b);
    a.connect("127.0.0.2");
    c.connect("127.0.0.2");
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 2, kPeerWaitMs);
    // Two rows can exist before the names have arrived, so the count alone does not prove that kim
    // can be found.
    QTRY_VERIFY_WITH_TIMEOUT(b.net.online()->findCaseless("kim | 127.0.0.3") >= 0, kPeerWaitMs);

    QVERIFY(a.net.sendChatToServer("kim", "hello #1"));
    QTRY_COMPARE_WITH_TIMEOUT(b.chats, QByteArrayList{"kim : hello #1"}, kPeerWaitMs);
    // The row is looked up because the order in which the two connections were accepted is not
    // fixed.
    const int kimRow = b.net.online()->findCaseless("kim | 127.0.0.3");
    QVERIFY(b.net.sendChatToOnline(kimRow, "lee", ""));
    QTRY_COMPARE_WITH_TIMEOUT(a.chats, QByteArrayList{"lee : "}, kPeerWaitMs);
    // Two rows are online, so index 5 is past the end. The next call fails because b never dialled
    // a server.
    QVERIFY(!b.net.sendChatToOnline(5, "lee", "nobody"));
    QVERIFY(!b.net.sendChatToServer("lee", "no server"));

    // The server passes nothing on: c heard nothing of a's line.
    QVERIFY(c.net.sendChatToServer("park", "last"));
    QTRY_COMPARE_WITH_TIMEOUT(b.chats.size(), 2, kPeerWaitMs);
    QCOMPARE(c.chats, QByteArrayList{});
}

void TestPeerNetwork::manySharedFilesArriveWhole()
{
    // At 35 bytes or more a row, this is over 700,000 bytes, far more than one read can be
    // expected to deliver, so the block has to be put together from many pieces.
    constexpr int kCount = 20000;
    Peer a("kim", "127.0.0.3");
    Peer b("lee", "127.0.0.2");
    a.dialTo(b);
    const QByteArrayList aFiles = fileEntries("127.0.0.3", kCount);
    const QByteArrayList bFiles = fileEntries("127.0.0.2", 3);
    a.net.files()->appendMany(aFiles);
    b.net.files()->appendMany(bFiles);
    a.connect("127.0.0.2");
    QTRY_COMPARE_WITH_TIMEOUT(a.net.files()->count(), kCount + 3, 60000);
    QCOMPARE(b.net.files()->rows(), bFiles + aFiles);
    QCOMPARE(a.net.files()->rows(), aFiles + bFiles);
}

void TestPeerNetwork::connectButtonToggles()
{
    Peer a("kim", "127.0.0.3");
    Peer b("lee", "127.0.0.2");
    a.dialTo(b);
    a.connect("127.0.0.2");
    // Closing with the answer still unread would make the kernel reset the connection.
    QTRY_VERIFY_WITH_TIMEOUT(a.net.allPeers()->count() == 2, kPeerWaitMs);
    QCOMPARE(b.net.online()->rows(), QByteArrayList{"kim | 127.0.0.3"});
    QVERIFY(a.net.clientSocket()->isConnected());
    a.statuses.clear();
    // While connected, connect hangs up instead of dialling the address given, but still adds that
    // address to the server list.
    a.connect("127.0.0.9");
    QCOMPARE(a.statuses, (QStringList{"disconnetctied ", " Disconnecting.."}));
    QVERIFY(!a.net.clientSocket()->isConnected());
    QCOMPARE(a.net.servers()->rows().last(), QByteArray("127.0.0.9"));
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 0, kPeerWaitMs);

    // Without this the two rows from the first exchange would satisfy the next wait at once.
    a.net.allPeers()->clear();
    a.connect("127.0.0.2");
    QTRY_VERIFY_WITH_TIMEOUT(a.net.allPeers()->count() == 2, kPeerWaitMs);
    QCOMPARE(b.net.online()->count(), 1);
    a.statuses.clear();
    a.disconnect();
    QCOMPARE(a.statuses, QStringList{"disconnetctied "});
    QTRY_COMPARE_WITH_TIMEOUT(b.net.online()->count(), 0, kPeerWaitMs);
    QVERIFY(a.display.messages.isEmpty() && b.display.exceptions.isEmpty());
}

void TestPeerNetwork::connectWithoutUsableAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QByteArrayList>("servers");

    // An empty address is refused before anything changes: no status line and no new server row.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("서버아이피 주소를 입력하세요")
                           << QStringList{} << QByteArrayList{"10.1.1.1"};
    // A host name is looked up (see the session's host-name tests); this text is none.
    QTest::newRow("neither address nor host name")
        << QByteArray("kim's pc") << QStringLiteral("접속 실패 하였습니다.")
        << QStringList{"disconnetctied "} << QByteArrayList{"10.1.1.1", "kim's pc"};
    // 300 is above 255, so this is no IPv4 address. As in the row above, the failed text still
    // stays in the server list.
    QTest::newRow("not dotted") << QByteArray("10.1.1.300")
                                << QStringLiteral("접속 실패 하였습니다.")
                                << QStringList{"disconnetctied "}
                                << QByteArrayList{"10.1.1.1", "10.1.1.300"};
}

void TestPeerNetwork::connectWithoutUsableAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, message);
    QFETCH(QStringList, statuses);
    QFETCH(QByteArrayList, servers);
    Peer a("kim", "127.0.0.3");
    a.net.servers()->setRows({"10.1.1.1"});
    a.connect(address);
    // No wait here: the box, the status and the list must be in place when connect returns.
    QCOMPARE(a.display.messages, QStringList{message});
    QCOMPARE(a.statuses, statuses);
    QCOMPARE(a.net.servers()->rows(), servers);
}

void TestPeerNetwork::disconnectWhileNotConnectedChangesNothing()
{
    Peer a("kim", "127.0.0.3");
    a.disconnect();
    QCOMPARE(a.statuses, QStringList{});
    QVERIFY(a.display.messages.isEmpty());
}

void TestPeerNetwork::requestAnsweredEachTime()
{
    Peer b("lee", "127.0.0.2");
    QTcpSocket raw;
    QVERIFY(connectRaw(raw, "127.0.0.5", b.port()));
    QByteArray received;
    QObject::connect(&raw, &QTcpSocket::readyRead, &raw, [&] { received += raw.readAll(); });
    raw.write("#PEERNAME##REQUESTINFO#");
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("#ONPEER# | 127.0.0.5"), kPeerWaitMs);
    QCOMPARE(received,
             infoBlock({"lee", {"127.0.0.5"}, {" | 127.0.0.5"}, {}}, InfoBlockEnd::WithoutRequest));
    // Emptied so that only the second answer can satisfy the next wait.
    received.clear();
    raw.write("#REQUESTINFO#");
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith("#ONPEER# | 127.0.0.5"), kPeerWaitMs);
    // A repeated request adds no second row for the same peer.
    QCOMPARE(b.net.allPeers()->rows(), QByteArrayList{" | 127.0.0.5"});
}

// Only the server role answers a request: a client that answered would send its block back to
// every server that asks, and two copies of ours would never stop answering each other.
void TestPeerNetwork::clientRoleIgnoresRequest()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    Peer a("kim", "127.0.0.3");
    a.net.clientSocket()->setPort(listener.serverPort());
    a.connect("127.0.0.1");
    QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingConnections(), kPeerWaitMs);
    // Declared after the listener, its Qt parent, so it is destroyed first and not deleted twice.
    std::unique_ptr<QTcpSocket> raw(listener.nextPendingConnection());
    // The block may have arrived with the connection, before readyRead could be heard.
    QByteArray received = raw->readAll();
    QObject::connect(raw.get(), &QTcpSocket::readyRead, raw.get(),
                     [&] { received += raw->readAll(); });
    const QByteArray ownBlock = a.net.infoBlock(InfoBlockEnd::WithRequest);
    QTRY_COMPARE_WITH_TIMEOUT(received, ownBlock, kPeerWaitMs);

    raw->write("#PEERNAME#srv#REQUESTINFO#");
    // Index 0 is the first row of a list that was empty. Once it is there, a has read the message
    // that carried the request.
    QTRY_COMPARE_WITH_TIMEOUT(a.net.allPeers()->findCaseless("srv | 127.0.0.1"), 0, kPeerWaitMs);
    // TCP keeps order: an answer to the request would arrive before this line.
    QVERIFY(a.net.sendChatToServer("kim", "after"));
    QTRY_VERIFY_WITH_TIMEOUT(received.endsWith("after"), kPeerWaitMs);
    // Equality over the whole stream shows that no second block was sent between the first one and
    // the chat line.
    QCOMPARE(received, ownBlock + "#MSG#kim : after");
}

QTEST_GUILESS_MAIN(TestPeerNetwork)
#include "tst_peernetwork.moc"
