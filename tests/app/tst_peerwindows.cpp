// Two complete copies of the program, windows and all, talking over loopback: connecting,
// the lists both sides end up with, searching what arrived, chat, and disconnecting.
#include "app/panelstatusbar.h"
#include "common/twocopies.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>

namespace {
constexpr int kWaitMs = 10000;
}

class TestPeerWindows : public QObject
{
    Q_OBJECT

private slots:
    void connectExchangesListsBothWays();
    void searchAfterExchange_data();
    void searchAfterExchange();
    void chatReachesTheOtherEndOnly();
    void chatWithoutServerGoesToTheOnePeer();
    void connectWhileConnectedDisconnects();
    void refusedConnectionIsReported();
};

namespace {

// B serves, A connects to it.
struct Pair
{
    Pair() : b("lee", QStringLiteral("127.0.0.1"))
    {
        b.share(QStringLiteral("song.mp3"), QByteArray(2048, 'b'));
        b.share(QStringLiteral("notes.txt"), QByteArray(10, 'n'));
        b.start();
        a = std::make_unique<Copy>("kim", QStringLiteral("127.0.0.2"), b.session->controlPort());
        a->share(QStringLiteral("photo.JPG"), QByteArray(5000, 'a'));
        a->start();
    }

    void connect()
    {
        a->control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
        a->click("btnConnect");
        QTRY_COMPARE_WITH_TIMEOUT(a->control<PanelStatusBar>("StatusBar1")->panelText(1),
                                  QStringLiteral("Connected "), kWaitMs);
        // The exchange is over when B's entries have reached A.
        QTRY_VERIFY_WITH_TIMEOUT(a->rows("FileList").size() == 3, kWaitMs);
    }

    Copy b;
    std::unique_ptr<Copy> a;
};

} // namespace

void TestPeerWindows::connectExchangesListsBothWays()
{
    Pair p;
    QCOMPARE(p.a->control<PanelStatusBar>("StatusBar1")->panelText(1),
             QStringLiteral("Listenning..."));
    p.connect();

    // B knows A by the name A sent and the address A came from.
    QCOMPARE(p.b.rows("lstOnline"), QStringList{"kim | 127.0.0.2"});
    // A's own server list (the address it typed) travelled with its block.
    QCOMPARE(p.b.rows("lstServer"), (QStringList{"127.0.0.2", "127.0.0.1"}));
    QCOMPARE(p.b.rows("lstAllPeer"), QStringList{"kim | 127.0.0.2"});
    QCOMPARE(p.b.rows("FileList"),
             (QStringList{"127.0.0.1 | song.mp3 |    2 KB", "127.0.0.1 | notes.txt |    0 KB",
                          "127.0.0.2 | photo.JPG |    4 KB"}));

    // A learns B's name with B's address, and its own address and entry come back.
    QCOMPARE(p.a->rows("lstServer"), (QStringList{"127.0.0.1", "127.0.0.2"}));
    QCOMPARE(p.a->rows("lstAllPeer"), (QStringList{"lee | 127.0.0.1", "kim | 127.0.0.2"}));
    QCOMPARE(p.a->rows("lstOnline"), QStringList());
    QCOMPARE(p.a->rows("FileList"),
             (QStringList{"127.0.0.2 | photo.JPG |    4 KB", "127.0.0.1 | song.mp3 |    2 KB",
                          "127.0.0.1 | notes.txt |    0 KB"}));
    QVERIFY(p.a->display.messages.isEmpty());
    QVERIFY(p.b.display.exceptions.isEmpty());
}

void TestPeerWindows::searchAfterExchange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("results");
    QTest::newRow("name, other case") << "MP3" << QStringList{"127.0.0.1 | song.mp3 |    2 KB"};
    QTest::newRow("address") << "127.0.0.2" << QStringList{"127.0.0.2 | photo.JPG |    4 KB"};
    QTest::newRow("all") << "*"
                         << QStringList{"127.0.0.2 | photo.JPG |    4 KB",
                                        "127.0.0.1 | song.mp3 |    2 KB",
                                        "127.0.0.1 | notes.txt |    0 KB"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("nothing") << "zzz" << QStringList();
}

void TestPeerWindows::searchAfterExchange()
{
    QFETCH(QString, text);
    QFETCH(QStringList, results);
    Pair p;
    p.connect();
    p.a->control<QLineEdit>("edtSearch")->setText(text);
    p.a->click("btnSearch");
    QCOMPARE(p.a->rows("lstSearch"), results);
    QCOMPARE(p.a->control<QLabel>("lblResultCnt")->text(),
             QStringLiteral("Result Count :%1").arg(results.size()));
}

void TestPeerWindows::chatReachesTheOtherEndOnly()
{
    Pair p;
    p.connect();
    auto *send = p.a->control<QLineEdit>("edtSend");
    send->setText(QStringLiteral("안녕 # hello"));
    QTest::keyClick(send, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(send->text(), QString());
    QCOMPARE(p.a->control<QPlainTextEdit>("memoChat")->toPlainText(),
             QStringLiteral("kim : 안녕 # hello"));
    QTRY_COMPARE_WITH_TIMEOUT(p.b.control<QPlainTextEdit>("memoChat")->toPlainText(),
                              QStringLiteral("kim : 안녕 # hello"), kWaitMs);
    QCOMPARE(p.b.control<QTabWidget>("PageControl1")->currentIndex(), 3);

    // B answers the peer selected in its online list.
    p.b.control<QRadioButton>("rdbtnSendPeer")->setChecked(true);
    auto *bSend = p.b.control<QLineEdit>("edtSend");
    bSend->setText(QStringLiteral("hi"));
    QTest::keyClick(bSend, Qt::Key_Return);
    QCOMPARE(bSend->text(), QStringLiteral("hi")); // no peer selected: nothing sent
    QVERIFY(p.b.control<QPlainTextEdit>("memoChat")
                ->toPlainText()
                .endsWith("(not sent: choose a peer on the Peers tab or in the box beside)"));
    auto *online = p.b.control<QListView>("lstOnline");
    online->setCurrentIndex(online->model()->index(0, 0));
    QTest::keyClick(bSend, Qt::Key_Return);
    QCOMPARE(bSend->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(p.a->control<QPlainTextEdit>("memoChat")->toPlainText(),
                              QStringLiteral("kim : 안녕 # hello\nlee : hi"), kWaitMs);
}

void TestPeerWindows::chatWithoutServerGoesToTheOnePeer()
{
    Pair p;
    p.connect();
    // B was connected to, it connected nowhere: Send Server finds its one peer.
    QVERIFY(p.b.control<QRadioButton>("rdbtnSendServer")->isChecked());
    auto *bSend = p.b.control<QLineEdit>("edtSend");
    bSend->setText(QStringLiteral("to you"));
    QTest::keyClick(bSend, Qt::Key_Return);
    QCOMPARE(bSend->text(), QString());
    QCOMPARE(p.b.control<QPlainTextEdit>("memoChat")->toPlainText(),
             QStringLiteral("lee : to you"));
    QTRY_COMPARE_WITH_TIMEOUT(p.a->control<QPlainTextEdit>("memoChat")->toPlainText(),
                              QStringLiteral("lee : to you"), kWaitMs);

    // With no peer left, the line stays and the window says where to choose one.
    p.a->click("btnDisConnect");
    QTRY_COMPARE_WITH_TIMEOUT(p.b.rows("lstOnline"), QStringList(), kWaitMs);
    bSend->setText(QStringLiteral("anyone?"));
    QTest::keyClick(bSend, Qt::Key_Return);
    QCOMPARE(bSend->text(), QStringLiteral("anyone?"));
    QVERIFY(p.b.control<QPlainTextEdit>("memoChat")
                ->toPlainText()
                .endsWith("connect to one on the Servers tab, or choose Send Select Peer and a "
                          "peer on the Peers "
                          "tab)"));
}

void TestPeerWindows::connectWhileConnectedDisconnects()
{
    Pair p;
    p.connect();
    p.a->control<QLineEdit>("edtServerIp")->setText(QStringLiteral("10.203.0.9"));
    p.a->click("btnConnect");
    QCOMPARE(p.a->control<PanelStatusBar>("StatusBar1")->panelText(1),
             QStringLiteral(" Disconnecting.."));
    // The typed text joins the servers even though no attempt is made to it.
    QVERIFY(p.a->rows("lstServer").contains(QStringLiteral("10.203.0.9")));
    QTRY_COMPARE_WITH_TIMEOUT(p.b.rows("lstOnline"), QStringList(), kWaitMs);

    // Disconnect on an established connection: the status bar follows at once.
    p.connect();
    p.a->click("btnDisConnect");
    QCOMPARE(p.a->control<PanelStatusBar>("StatusBar1")->panelText(1),
             QStringLiteral("disconnetctied "));
    QTRY_COMPARE_WITH_TIMEOUT(p.b.rows("lstOnline"), QStringList(), kWaitMs);
}

void TestPeerWindows::refusedConnectionIsReported()
{
    Pair p;
    p.b.end(); // nobody listens on B's port any more
    p.a->control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
    p.a->click("btnConnect");
    QTRY_COMPARE_WITH_TIMEOUT(
        p.a->display.messages,
        QStringList{"선택한 IP 주소로 접속 할수 없습니다. PEER가 실행중이 아닌듯 합니다."},
        kWaitMs);
    QCOMPARE(p.a->rows("lstServer"), QStringList{"127.0.0.1"});
    QCOMPARE(p.a->control<PanelStatusBar>("StatusBar1")->panelText(1),
             QStringLiteral("disconnetctied "));

    p.a->control<QLineEdit>("edtServerIp")->clear();
    p.a->click("btnConnect");
    QCOMPARE(p.a->display.messages.last(), QStringLiteral("서버아이피 주소를 입력하세요"));
    QCOMPARE(p.a->rows("lstServer"), QStringList{"127.0.0.1"});
}

QTEST_MAIN(TestPeerWindows)
#include "tst_peerwindows.moc"
