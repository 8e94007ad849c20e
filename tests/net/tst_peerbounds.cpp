// What one peer can make a copy hold: the bytes waiting to be sent to it, and the rows it adds
// to the lists. Over a bound the peer is dropped or its rows are, and the copy serves on.
#include "peerharness.h"
#include "share/fileentry.h"
#include "share/sharescan.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Warnings the code under test writes to standard error, caught while a test runs.
QStringList g_warnings;

void catchWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

struct CaughtWarnings
{
    CaughtWarnings()
    {
        g_warnings.clear();
        previous = qInstallMessageHandler(catchWarning);
    }
    ~CaughtWarnings() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

QList<QByteArray> catalogue(int rows)
{
    QList<QByteArray> entries;
    for (int i = 0; i < rows; ++i)
        entries.append(
            fileEntry("127.0.0.2", "Track " + QByteArray::number(i) + ".mp3", i * 4099LL));
    return entries;
}

// A client that reads nothing: it takes one byte and leaves the rest to pile up.
struct GreedyClient
{
    GreedyClient(Peer &copy, const char *fromAddress) : server(copy.net.controlServer())
    {
        QSignalSpy accepted(server, &ControlServer::clientConnected);
        socket.setReadBufferSize(1);
        ok = connectRaw(socket, fromAddress, copy.port()) &&
             (!accepted.isEmpty() || accepted.wait(kPeerWaitMs));
        if (ok)
            connection = accepted.at(0).at(0).value<ControlConnection *>();
    }

    // Sends text and returns once the copy has taken it as a text of its own.
    bool request(const QByteArray &text)
    {
        QSignalSpy read(server, &ControlServer::clientRead);
        socket.write(text);
        return read.wait(kPeerWaitMs);
    }

    ControlServer *server;
    QTcpSocket socket;
    ControlConnection *connection = nullptr;
    bool ok = false;
};

} // namespace

class TestPeerBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ControlConnection *>(); }
    void repeatedRequestsHoldOneBlock();
    void peerOverTheUnsentBoundIsDroppedAsReset();
    void rowsOverTheBoundAreDropped();
};

void TestPeerBounds::repeatedRequestsHoldOneBlock()
{
    constexpr int kRows = 40000;
    constexpr int kRequests = 60;
    Peer a("kim", "127.0.0.2");
    const QList<QByteArray> files = catalogue(kRows);
    a.net.files()->appendMany(files);
    GreedyClient greedy(a, "127.0.0.5");
    QVERIFY(greedy.ok);
    QVERIFY(greedy.request("#PEERNAME#greedy#REQUESTINFO#"));
    const qsizetype blockBytes = a.net.infoBlock(InfoBlockEnd::WithoutRequest).size();
    for (int i = 0; i < kRequests; ++i) {
        QVERIFY(greedy.request("#REQUESTINFO#"));
        // What waits for this client is never more than one block: no second copy is built.
        QVERIFY2(greedy.connection->unsentBytes() <= blockBytes,
                 qPrintable(QStringLiteral("%1 bytes waiting after request %2")
                                .arg(greedy.connection->unsentBytes())
                                .arg(i)));
    }

    // Meanwhile another copy connects and gets the whole catalogue.
    Peer b("lee", "127.0.0.3");
    b.dialTo(a);
    b.connect("127.0.0.2");
    QTRY_COMPARE_WITH_TIMEOUT(b.net.files()->count(), kRows, kPeerWaitMs);
    QCOMPARE(b.net.files()->rows(), files);

    // Once the greedy client reads, what it asked for while its answer waited comes once more.
    QByteArray answers;
    greedy.socket.setReadBufferSize(0);
    connect(&greedy.socket, &QTcpSocket::readyRead, this,
            [&] { answers += greedy.socket.readAll(); });
    answers += greedy.socket.readAll();
    const QByteArray blockEnd = "#FILENAME#" + files.last();
    QTRY_COMPARE_WITH_TIMEOUT(greedy.connection->unsentBytes(), qint64(0), kPeerWaitMs);
    // A last request, answered at once now, marks the end of all that was sent before it.
    QVERIFY(greedy.request("#PEERNAME#done#REQUESTINFO#"));
    QTRY_VERIFY_WITH_TIMEOUT(
        answers.contains("#ONPEER#done | 127.0.0.5") && answers.endsWith(blockEnd), kPeerWaitMs);
    const qsizetype blocks = answers.count("#PEERNAME#kim") - 1;
    QVERIFY2(blocks >= 2 && blocks < kRequests, qPrintable(QString::number(blocks)));
    QCOMPARE(answers.count(blockEnd), blocks + 1);
    QVERIFY(a.display.exceptions.isEmpty());
}

void TestPeerBounds::peerOverTheUnsentBoundIsDroppedAsReset()
{
    Peer a("kim", "127.0.0.2");
    GreedyClient greedy(a, "127.0.0.5");
    QVERIFY(greedy.ok);
    QTcpSocket other;
    QVERIFY(connectRaw(other, "127.0.0.6", a.port()));
    QTRY_COMPARE_WITH_TIMEOUT(a.net.online()->count(), 2, kPeerWaitMs);
    int onlineWhenShown = -1;
    a.display.onException = [&] { onlineWhenShown = a.net.online()->count(); };

    // Lines go out only as the event loop turns; the greedy client is cut off once the bytes
    // waiting for it would pass the bound, and the line that would is not echoed.
    const QByteArray text(1024 * 1024, 'c');
    const int row = a.net.online()->findConnection(greedy.connection);
    const qsizetype fitting = ControlConnection::kUnsentFloorBytes / (text.size() + 20);
    qsizetype sent = 0;
    while (sent <= fitting && a.net.sendChatToOnline(row, "kim", text))
        ++sent;
    QVERIFY2(sent > fitting / 2 && sent <= fitting, qPrintable(QString::number(sent)));

    QTRY_COMPARE_WITH_TIMEOUT(a.display.exceptions, QStringList{"Asynchronous socket error 10054."},
                              kPeerWaitMs);
    QCOMPARE(onlineWhenShown, 1);
    QCOMPARE(a.net.online()->rows(), QByteArrayList{"127.0.0.6"});
    // The other peer is served as before.
    QVERIFY(a.net.sendChatToOnline(0, "kim", "still here"));
    QTRY_VERIFY_WITH_TIMEOUT(other.bytesAvailable() > 0, kPeerWaitMs);
    QCOMPARE(other.readAll(), QByteArray("#MSG#kim : still here"));
}

void TestPeerBounds::rowsOverTheBoundAreDropped()
{
    const CaughtWarnings caught;
    Peer a("kim", "127.0.0.2");
    QTcpSocket first;
    QVERIFY(connectRaw(first, "127.0.0.5", a.port()));
    QTRY_COMPARE_WITH_TIMEOUT(a.net.servers()->count(), 1, kPeerWaitMs);

    // One block over the bound of two lists, then a second text on the same connection.
    QByteArray flood = "#PEERNAME#flood";
    for (int i = 0; i < PeerNetwork::kMaxServerRows + 10; ++i)
        flood += "#SERVER#s" + QByteArray::number(i);
    for (int i = 0; i < PeerNetwork::kMaxAllPeerRows + 10; ++i)
        flood += "#ONPEER#p" + QByteArray::number(i);
    first.write(flood + "#REQUESTINFO#");
    QTRY_COMPARE_WITH_TIMEOUT(a.net.online()->rows(), QByteArrayList{"flood | 127.0.0.5"},
                              kPeerWaitMs);
    first.write("#SERVER#later#ONPEER#later#REQUESTINFO#");
    QTcpSocket second;
    QVERIFY(connectRaw(second, "127.0.0.6", a.port()));
    second.write("#PEERNAME#next#SERVER#10.0.0.9#FILENAME#127.0.0.6 | x |    1 KB#REQUESTINFO#");
    QTRY_COMPARE_WITH_TIMEOUT(a.net.online()->count(), 2, kPeerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(a.net.files()->count(), 1, kPeerWaitMs);

    // The first rows are kept, the rest dropped; the catalogue, under its bound, takes its row.
    QCOMPARE(a.net.servers()->count(), PeerNetwork::kMaxServerRows);
    QCOMPARE(a.net.servers()->row(1), QByteArray("s0"));
    QCOMPARE(a.net.servers()->row(PeerNetwork::kMaxServerRows - 1),
             "s" + QByteArray::number(PeerNetwork::kMaxServerRows - 2));
    QCOMPARE(a.net.allPeers()->count(), PeerNetwork::kMaxAllPeerRows);
    QCOMPARE(a.net.allPeers()->row(0), QByteArray("flood | 127.0.0.5"));
    QVERIFY(!a.net.servers()->containsCaseless("later"));
    QVERIFY(!a.net.servers()->containsCaseless("10.0.0.9"));
    QVERIFY(!a.net.allPeers()->containsCaseless("next | 127.0.0.6"));

    // One line per connection and list, however many rows it sent.
    const QString line =
        QStringLiteral("MORNET: the %1 holds its most rows (%2); further rows from %3 are dropped");
    QCOMPARE(
        g_warnings,
        (QStringList{line.arg("server list").arg(PeerNetwork::kMaxServerRows).arg("127.0.0.5"),
                     line.arg("peer list").arg(PeerNetwork::kMaxAllPeerRows).arg("127.0.0.5"),
                     line.arg("server list").arg(PeerNetwork::kMaxServerRows).arg("127.0.0.6"),
                     line.arg("peer list").arg(PeerNetwork::kMaxAllPeerRows).arg("127.0.0.6")}));
    QVERIFY(a.display.exceptions.isEmpty());
}

QTEST_GUILESS_MAIN(TestPeerBounds)
#include "tst_peerbounds.moc"
