// What the window tells the desktop, through a recorder in place of the notification service:
// chat lines that come while the window is not in front, and downloads that finished or failed
// for good. A download that waits for its server to come back tells nothing.
#include "common/twocopies.h"
#include "core/rowlistmodel.h"

#include <QPlainTextEdit>
#include <QTcpSocket>

namespace {

constexpr int kWaitMs = 30000;

int searchRowOf(const Copy &copy, const QByteArray &name)
{
    const RowListModel *rows = copy.session->searchRows();
    for (int i = 0; i < rows->count(); ++i) {
        if (rows->row(i).contains(name))
            return i;
    }
    return -1;
}

QString logOf(const Copy &copy)
{
    return copy.control<QPlainTextEdit>("memoLog")->toPlainText();
}

} // namespace

class TestDesktopNotices : public QObject
{
    Q_OBJECT

private slots:
    void chatLineWhileTheWindowIsNotInFront();
    void downloadsThatEnd();
};

void TestDesktopNotices::chatLineWhileTheWindowIsNotInFront()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    b.start();
    QTcpSocket peer;
    peer.bind(QHostAddress(QStringLiteral("127.0.0.5")));
    peer.connectToHost(QHostAddress::LocalHost, b.session->controlPort());
    QVERIFY(peer.waitForConnected(kWaitMs));
    peer.write("#PEERNAME#kim#SERVER#10.0.0.1#REQUESTINFO#");
    // Each message in a read of its own, as a copy sends them.
    QTRY_COMPARE_WITH_TIMEOUT(b.session->onlineRows()->count(), 1, kWaitMs);
    auto *memoChat = b.control<QPlainTextEdit>("memoChat");

    // Not shown, so not in front: the desktop is told, once per line.
    QVERIFY(!b.window->isActiveWindow());
    peer.write("#MSG#kim : <hello> & more");
    QTRY_COMPARE_WITH_TIMEOUT(b.notices.notices.size(), 1, kWaitMs);
    QCOMPARE(b.notices.notices.first(),
             (DesktopNotice{QStringLiteral("Chat"), QStringLiteral("kim : <hello> & more")}));
    QCOMPARE(memoChat->toPlainText(), QStringLiteral("kim : <hello> & more"));

    // In front: the window shows the line, and the desktop is not told.
    b.window->show();
    b.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(b.window.get()));
    peer.write("#MSG#kim : seen");
    QTRY_VERIFY_WITH_TIMEOUT(memoChat->toPlainText().endsWith(QStringLiteral("kim : seen")),
                             kWaitMs);
    QCOMPARE(b.notices.notices.size(), 1);
    QVERIFY(b.display.exceptions.isEmpty());
}

void TestDesktopNotices::downloadsThatEnd()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    b.share(QStringLiteral("gone.txt"), "soon gone");
    b.share(QStringLiteral("kept.txt"), "still here");
    b.share(QStringLiteral("later.txt"), "asked for when the server is away");
    b.start();
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.start();
    a.control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
    a.click("btnConnect");
    QTRY_COMPARE_WITH_TIMEOUT(a.rows("FileList").size(), 3, kWaitMs);
    a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("*"));
    a.click("btnSearch");
    QVERIFY(QFile::remove(QDir(b.sharePath()).filePath(QStringLiteral("gone.txt"))));

    // Refused for good, then completed: one notice each, in that order.
    a.session->downSearchRow(searchRowOf(a, "gone.txt"));
    a.session->downSearchRow(searchRowOf(a, "kept.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(logOf(a).contains(QStringLiteral(" Down OK ")), kWaitMs);
    QCOMPARE(a.notices.notices.size(), 2);
    QCOMPARE(a.notices.notices.at(0).summary, QStringLiteral("Download failed"));
    QCOMPARE(a.notices.notices.at(0).body, QStringLiteral("gone.txt: the server refused the file"));
    QCOMPARE(a.notices.notices.at(1),
             (DesktopNotice{QStringLiteral("Download finished"), QStringLiteral("kept.txt")}));

    // The server goes away: the download waits for it and the desktop hears nothing.
    const int later = searchRowOf(a, "later.txt");
    QVERIFY(later >= 0);
    b.end();
    a.session->downSearchRow(later);
    QTRY_VERIFY_WITH_TIMEOUT(logOf(a).contains(QStringLiteral("later.txt Down failed")), kWaitMs);
    QCOMPARE(a.notices.notices.size(), 2);
}

QTEST_MAIN(TestDesktopNotices)
#include "tst_desktopnotices.moc"
