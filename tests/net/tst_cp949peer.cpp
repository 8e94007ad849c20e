// A peer on Windows whose texts are in code page 949, over loopback: its rows are kept apart
// (the old decoding made "가-host" and "나-host" one row), its name and chat come through whole,
// and every row goes on byte for byte: in the next info block and in the saved list files.
#include "net/peerharness.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

const QByteArray kKim("\xB1\xE8");               // "김"
const QByteArray kGaHost("\xB0\xA1-host");       // "가-host"
const QByteArray kNaHost("\xB3\xAA-host");       // "나-host"
const QByteArray kGaHostUpper("\xB0\xA1-HOST");  // the same row in other letter case
const QByteArray kNaPeer("\xB3\xAA | 10.0.0.9"); // "나 | 10.0.0.9"
const QByteArray kGaSong("10.0.0.9 | \xB0\xA1.mp3 |    1 KB");
const QByteArray kNaSong("10.0.0.9 | \xB3\xAA.mp3 |    1 KB");
const QByteArray kHello("\xBE\xC8\xB3\xE7 #1"); // "안녕 #1"

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads from socket until it has received exactly expected, or the time is up.
QByteArray receive(QTcpSocket &socket, const QByteArray &expected)
{
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.size() >= expected.size();
        },
        kPeerWaitMs);
    return got;
}

} // namespace

class TestCp949Peer : public QObject
{
    Q_OBJECT

private slots:
    void rowsKeptApartAndPassedOnByteForByte();
    void shortTextsShownInTheSendersEncoding_data();
    void shortTextsShownInTheSendersEncoding();
};

void TestCp949Peer::rowsKeptApartAndPassedOnByteForByte()
{
    Peer b("lee", "127.0.0.1");
    QTcpSocket windows;
    QVERIFY(connectRaw(windows, "127.0.0.5", b.port()));
    windows.write("#PEERNAME#" + kKim + "#SERVER#" + kGaHost + "#SERVER#" + kNaHost + "#SERVER#" +
                  kGaHostUpper + "#ONPEER#" + kNaPeer + "#FILENAME#" + kGaSong + "#FILENAME#" +
                  kNaSong + "#REQUESTINFO#");

    const QByteArray kimEntry = kKim + " | 127.0.0.5";
    const QByteArray lists = "#SERVER#127.0.0.5#SERVER#" + kGaHost + "#SERVER#" + kNaHost +
                             "#ONPEER#" + kimEntry + "#FILENAME#" + kGaSong + "#FILENAME#" +
                             kNaSong;
    QCOMPARE(receive(windows, "#PEERNAME#lee" + lists), "#PEERNAME#lee" + lists);
    QCOMPARE(b.net.servers()->rows(), (QByteArrayList{"127.0.0.5", kGaHost, kNaHost}));
    QCOMPARE(b.net.allPeers()->rows(), (QByteArrayList{kimEntry, kNaPeer}));

    windows.write("#MSG#" + kKim + " : " + kHello);
    QTRY_COMPARE_WITH_TIMEOUT(b.chats, QByteArrayList{kKim + " : " + kHello}, kPeerWaitMs);

    // The next copy to ask gets the same bytes.
    QTcpSocket next;
    QVERIFY(connectRaw(next, "127.0.0.6", b.port()));
    next.write("#PEERNAME#park#REQUESTINFO#");
    const QByteArray nextBlock = "#PEERNAME#lee#SERVER#127.0.0.5#SERVER#" + kGaHost + "#SERVER#" +
                                 kNaHost + "#SERVER#127.0.0.6#ONPEER#" + kimEntry +
                                 "#ONPEER#park | 127.0.0.6#FILENAME#" + kGaSong + "#FILENAME#" +
                                 kNaSong;
    QCOMPARE(receive(next, nextBlock), nextBlock);

    b.session->stop();
    QCOMPARE(readAll(b.dir.filePath(QStringLiteral("SERVER.LST"))),
             "127.0.0.5\r\n" + kGaHost + "\r\n" + kNaHost + "\r\n127.0.0.6\r\n");
    QCOMPARE(readAll(b.dir.filePath(QStringLiteral("PEER.LST"))),
             kimEntry + "\r\n" + kNaPeer + "\r\npark | 127.0.0.6\r\n");
}

void TestCp949Peer::shortTextsShownInTheSendersEncoding_data()
{
    QTest::addColumn<QByteArray>("song"); // another of the peer's files, which tells its encoding
    QTest::addColumn<QString>("shown");   // how "\xC8\xAB" of that peer shows
    QTest::newRow("a copy on Windows") << QByteArray("\xB3\xEB\xB7\xA1.mp3") << "홍";
    QTest::newRow("a copy writing UTF-8")
        << QByteArray("\xEB\x85\xB8\xEB\x9E\x98.mp3") << QString::fromUtf8("\xC8\xAB");
}

// "\xC8\xAB" is "홍" in code page 949 and also valid UTF-8: in the name, the file entry and the
// chat line of a peer whose other texts are code page 949, it shows as "홍".
void TestCp949Peer::shortTextsShownInTheSendersEncoding()
{
    QFETCH(QByteArray, song);
    QFETCH(QString, shown);
    const QByteArray hong("\xC8\xAB");
    Peer b("lee", "127.0.0.1");
    QStringList chatShown;
    QObject::connect(&b.net, &PeerNetwork::chatReceived, &b.net,
                     [&](const QByteArray &line) { chatShown << b.net.shownChatLine(line); });
    QTcpSocket peer;
    QVERIFY(connectRaw(peer, "127.0.0.5", b.port()));
    peer.write("#PEERNAME#" + hong + "#FILENAME#127.0.0.5 | " + hong + ".mp3 |    1 KB" +
               "#FILENAME#127.0.0.5 | " + song + " |    1 KB#REQUESTINFO#");
    QTRY_COMPARE_WITH_TIMEOUT(b.net.files()->count(), 2, kPeerWaitMs);
    const auto shownRow = [](const RowListModel *list, int row) {
        return list->data(list->index(row), Qt::DisplayRole).toString();
    };
    QCOMPARE(shownRow(b.net.files(), 0), "127.0.0.5 | " + shown + ".mp3 |    1 KB");
    QCOMPARE(shownRow(b.net.allPeers(), 0), shown + " | 127.0.0.5");
    QCOMPARE(shownRow(b.net.online(), 0), shown + " | 127.0.0.5");
    QCOMPARE(b.session->search(QStringLiteral("mp3")), 2);
    QCOMPARE(shownRow(b.session->searchRows(), 0), "127.0.0.5 | " + shown + ".mp3 |    1 KB");
    peer.write("#MSG#" + hong + " : " + hong);
    QTRY_COMPARE_WITH_TIMEOUT(chatShown, QStringList{shown + " : " + shown}, kPeerWaitMs);
    // The bytes are kept as they came.
    QCOMPARE(b.net.files()->row(0), "127.0.0.5 | " + hong + ".mp3 |    1 KB");
}

QTEST_MAIN(TestCp949Peer)
#include "tst_cp949peer.moc"
