// Long text in the window: what a peer sends and what the list files hold is shown cut, while
// the lists, the files and the wire keep every byte.
#include "core/showntext.h"
#include "common/twocopies.h"
#include "core/rowlistmodel.h"

#include "core/fileaccess_helper.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTextBlock>

namespace {

// Milliseconds. It bounds each network wait, and the longest one has about 15 MB to carry over
// loopback.
constexpr int kWaitMs = 20000;
const QString kEllipsis = QString(QChar(0x2026));

// The model gives a row's bytes through row() and its display text through data(), so a test can
// compare the two.
RowListModel *rowsOf(const Copy &copy, const char *list)
{
    return qobject_cast<RowListModel *>(copy.control<QListView>(list)->model());
}

// The text comes without its line break, and is empty while the memo is empty.
QString lastLine(const QPlainTextEdit *memo)
{
    return memo->document()->lastBlock().text();
}

} // namespace

class TestWindowBounds : public QObject
{
    Q_OBJECT

private slots:
    void peerTextIsShownCut();
    void listFileWithHugeRow();
};

void TestWindowBounds::peerTextIsShownCut()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    b.start();
    b.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.window.get()));

    const QByteArray name(3000, 'n');
    // The pattern is 9 bytes and the division rounds down: 1,666,666 copies make 14,999,994 bytes.
    // The trailing space belongs to the row and must survive too.
    const QByteArray server = QByteArray("10.0.0.1 ").repeated(15 * 1000 * 1000 / 9);
    QTcpSocket peer;
    peer.bind(QHostAddress(QStringLiteral("127.0.0.5")));
    peer.connectToHost(QHostAddress::LocalHost, b.session->controlPort());
    QVERIFY(peer.waitForConnected(kWaitMs));
    peer.write("#PEERNAME#" + name + "#SERVER#" + server + "#REQUESTINFO#");
    RowListModel *servers = rowsOf(b, "lstServer");
    // Waiting runs the event loop, which sends what write() only buffered and lets the window read
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(servers->count(), 2, kWaitMs);

    // The list keeps the row whole and shows its front.
    QCOMPARE(servers->row(1), server);
    QCOMPARE(servers->index(1).data().toString(),
             QString::fromLatin1(server.first(kMaxShownRowChars)) + kEllipsis);

    // A chat line is cut as it is shown.
    const QByteArray line = "big : " + QByteArray(5000, 'c');
    // These 5006 bytes must stay longer than kMaxShownLineChars, or first() would be out of range
    // and no ellipsis would be due.
    peer.write("#MSG#" + line);
    auto *memoChat = b.control<QPlainTextEdit>("memoChat");
    QTRY_VERIFY_WITH_TIMEOUT(!memoChat->toPlainText().isEmpty(), kWaitMs);
    QCOMPARE(lastLine(memoChat), QString::fromLatin1(line.first(kMaxShownLineChars)) + kEllipsis);

    // So is the peer's entry where the chat partner is picked.
    auto *online = b.control<QListView>("lstOnline");
    // The list's tab has to be current before the click, since the row's position is taken from
    // the view as laid out.
    b.control<QTabWidget>("PageControl1")->setCurrentIndex(2);
    const QPoint row0 = online->visualRect(online->model()->index(0, 0)).center();
    QTest::mouseClick(online->viewport(), Qt::LeftButton, {}, row0);
    auto *cbxPeer = b.control<QComboBox>("cbxPeer");
    QCOMPARE(cbxPeer->count(), 1);
    QCOMPARE(cbxPeer->itemText(0), QString::fromLatin1(name.first(kMaxShownRowChars)) + kEllipsis);
    QCOMPARE(rowsOf(b, "lstOnline")->row(0), name + " | 127.0.0.5");
    QVERIFY(b.display.exceptions.isEmpty());
}

void TestWindowBounds::listFileWithHugeRow()
{
    Copy a("kim", QStringLiteral("127.0.0.1"));
    // 6,250,000 copies of 8 bytes make exactly 50,000,000.
    const QByteArray huge = QByteArray("abcdefg ").repeated(50 * 1000 * 1000 / 8);
    const QByteArray serverList = "10.0.0.1\r\n" + huge + "\r\n10.0.0.2\r\n";
    const QString serverListPath = a.dir.filePath(QStringLiteral("SERVER.LST"));
    // The file has to be there before start(), as the rows checked below come from it. Its closing
    // line break adds no fourth row.
    QVERIFY(writeFileBytes(serverListPath, serverList));
    a.start();
    a.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.window.get()));

    RowListModel *servers = rowsOf(a, "lstServer");
    QCOMPARE(servers->count(), 3);
    QCOMPARE(servers->row(1), huge);
    QCOMPARE(
        a.rows("lstServer"),
        (QStringList{"10.0.0.1", QString::fromLatin1(huge.first(kMaxShownRowChars)) + kEllipsis,
                     "10.0.0.2"}));
    a.window->hide();
    // Comparing the file only after this call would reveal a list saved in its cut form on
    // closing.
    a.window->FormDestroy();
    QCOMPARE(fileBytes(serverListPath), serverList);
}

QTEST_MAIN(TestWindowBounds)
#include "tst_windowbounds.moc"
