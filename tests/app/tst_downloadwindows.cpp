// Downloading between two complete copies over loopback: search, Down, progress, the log lines,
// a byte-identical file, and reserved downloads that complete one after another in order.
#include "app/panelstatusbar.h"
#include "common/twocopies.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTcpServer>

namespace {

// This is an upper bound only: the QTRY macros poll and go on as soon as their condition holds, so
// a passing run does not sit out the 30 seconds.
constexpr int kWaitMs = 30000;

// Contents that hold the protocol's own tags, so a client that searched chunk bytes for tags
// would misread them.
QByteArray contents(int size, char seed)
{
    // Byte i of the cycle is seed + i % 251, and the tags go in after i = 0, 997, 1994 and so on.
    // The loop may overshoot by a whole tag string, so truncate() sets the exact length:
    // contents(1, '3') builds "3" plus the tags and returns just "3".
    QByteArray bytes;
    bytes.reserve(size);
    const QByteArray tags = "#FILENOTFOUND##FILEDOWNSTART#12#x##FILEDOWNLOADING#5#";
    for (int i = 0; bytes.size() < size; ++i) {
        bytes.append(char(seed + i % 251));
        if (i % 997 == 0)
            bytes.append(tags);
    }
    bytes.truncate(size);
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened yields a marker instead of an empty array, so a comparison can
    // tell it from a file that exists but is empty.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A port the system has just handed out: a copy that must dial itself needs to know its file
// port before it starts.
quint16 freePort()
{
    // The probe closes when it goes out of scope, which frees the port for the copy to listen on.
    // A result of 0 means listening failed, so the caller has to check for it.
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, 0) ? probe.serverPort() : 0;
}

} // namespace

// Each test prepares files, starts the copies, makes the files appear in lstSearch and then
// presses Down or double-clicks. Completion is read from memoLog, since transfers run in the event
// loop after the click; file bytes and reserved rows are checked against that. Sharing comes
// before start(), and B starts before A because A is built with B's port numbers.
class TestDownloadWindows : public QObject
{
    Q_OBJECT

private:
    // B shares; A connects to B, learns its files and lists them all in its search results.
    void connectAndSearch(Copy &a, Copy &b)
    {
        a.control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
        a.click("btnConnect");
        // The count comes from B's folder on disk, so the helper fits however many files a test
        // shared. A test that deletes a shared file must do so after this call.
        const int expected = int(QDir(b.sharePath()).entryList(QDir::Files).size());
        QTRY_COMPARE_WITH_TIMEOUT(a.rows("FileList").size(), expected, kWaitMs);
        a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("*"));
        a.click("btnSearch");
        // There is no waiting here: the results must be there when the click returns. That is why
        // FileList has to be complete before the search starts.
        QCOMPARE(a.rows("lstSearch").size(), expected);
    }

private slots:
    void downloadOneFile();
    void reservedDownloadsCompleteInOrder();
    void refusedDownloadMovesOn();
    void ownFileFromTheDownloadFolder();
};

void TestDownloadWindows::downloadOneFile()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    const QByteArray song = contents(250000, 'a');
    b.share(QStringLiteral("song.mp3"), song);
    b.start();
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.start();
    connectAndSearch(a, b);

    // A double click on a result does what Down does.
    a.window->show();
    // Tab 0 holds the search list. It must be the current page of a shown window for the row to
    // have a usable position for the mouse events.
    a.control<QTabWidget>("PageControl1")->setCurrentIndex(0);
    QVERIFY(QTest::qWaitForWindowExposed(a.window.get()));
    auto *results = a.control<QAbstractItemView>("lstSearch");
    a.select("lstSearch", 0);
    const QPoint row0 = results->visualRect(results->model()->index(0, 0)).center();
    // An item view treats a double click as a plain press unless the row under it was the one last
    // pressed, so a single click at the same point goes first.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, row0);
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, row0);
    // Sizes are in whole KByte, rounded down: 250000 / 1024 = 244.1, shown as 244. The spaces
    // around "Down OK" are part of the expected text.
    QTRY_COMPARE_WITH_TIMEOUT(a.control<QPlainTextEdit>("memoLog")->toPlainText(),
                              QStringLiteral("song.mp3 244 KByte 244 KByte\n Down OK "), kWaitMs);
    QCOMPARE(fileBytes(QDir(a.downPath()).filePath(QStringLiteral("song.mp3"))), song);
    QCOMPARE(a.control<QLabel>("lb_filename")->text(), QString());
    QCOMPARE(a.control<QLabel>("lb_size")->text(), QStringLiteral("0 KByte"));
    QCOMPARE(a.control<QLabel>("lb_receive")->text(), QStringLiteral("0 KByte"));
    QCOMPARE(a.control<QLabel>("lb_fast")->text(), QStringLiteral("0 Kbyte/sec"));
    auto *progress = a.control<QProgressBar>("pbDown");
    QCOMPARE(progress->value(), 0);
    // Only the bar's value goes back to 0 after a download; its maximum stays at the last file's
    // size in bytes, here 250000.
    QCOMPARE(progress->maximum(), song.size());
    QVERIFY(a.display.messages.isEmpty());
    QVERIFY(a.display.exceptions.isEmpty());
    QVERIFY(b.display.exceptions.isEmpty());
    // The server forgets the connection once the client has closed it.
    QTRY_COMPARE_WITH_TIMEOUT(b.rows("lstFClients"), QStringList(), kWaitMs);
}

void TestDownloadWindows::reservedDownloadsCompleteInOrder()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    // The first file is 8 MiB so that its transfer is still running while the loop below reserves
    // the others.
    const QByteArray big = contents(8 * 1024 * 1024, 'q');
    b.share(QStringLiteral("big.iso"), big);
    // These sizes sit at rounding edges: 102400 bytes is exactly 100 KB, 102401 still shows as 100
    // KB, and a single byte shows as 0 KB.
    const QByteArray one = contents(102400, '1'), two = contents(102401, '2'),
                     three = contents(1, '3');
    b.share(QStringLiteral("one.bin"), one);
    b.share(QStringLiteral("two.bin"), two);
    b.share(QStringLiteral("three.bin"), three);
    b.start();
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.start();
    connectAndSearch(a, b);

    a.select("lstSearch", a.rowOf("lstSearch", "big.iso"));
    a.click("btnDown");
    // The file client is busy now: further Downs are reserved, each once.
    for (const char *name : {"two.bin", "one.bin", "three.bin", "one.bin"}) {
        a.select("lstSearch", a.rowOf("lstSearch", QString::fromLatin1(name)));
        a.click("btnDown");
    }
    // Rows stand in the order of the clicks, not by name, and the second one.bin added nothing.
    // big.iso is missing because it is already being fetched, not reserved.
    QCOMPARE(a.rows("lstDown"),
             (QStringList{"127.0.0.1 | two.bin |    100 KB", "127.0.0.1 | one.bin |    100 KB",
                          "127.0.0.1 | three.bin |    0 KB"}));

    QTRY_VERIFY_WITH_TIMEOUT(
        a.control<QPlainTextEdit>("memoLog")->toPlainText().count(QStringLiteral(" Down OK ")) == 4,
        kWaitMs);
    // Comparing the whole log proves the order and that one.bin was fetched once.
    QCOMPARE(a.control<QPlainTextEdit>("memoLog")->toPlainText(),
             QStringLiteral("big.iso 8192 KByte 8192 KByte\n Down OK \n"
                            "two.bin 100 KByte 100 KByte\n Down OK \n"
                            "one.bin 100 KByte 100 KByte\n Down OK \n"
                            "three.bin 0 KByte 0 KByte\n Down OK "));
    QCOMPARE(a.rows("lstDown"), QStringList());
    QCOMPARE(fileBytes(QDir(a.downPath()).filePath(QStringLiteral("big.iso"))), big);
    QCOMPARE(fileBytes(QDir(a.downPath()).filePath(QStringLiteral("one.bin"))), one);
    QCOMPARE(fileBytes(QDir(a.downPath()).filePath(QStringLiteral("two.bin"))), two);
    QCOMPARE(fileBytes(QDir(a.downPath()).filePath(QStringLiteral("three.bin"))), three);
    QVERIFY(a.display.messages.isEmpty());
}

void TestDownloadWindows::refusedDownloadMovesOn()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    b.share(QStringLiteral("gone.txt"), "soon gone");
    b.share(QStringLiteral("kept.txt"), "still here");
    b.start();
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.start();
    connectAndSearch(a, b);
    // The file goes only after the search, so A still lists it and asks for it, and the refusal
    // comes from B.
    QVERIFY(QFile::remove(QDir(b.sharePath()).filePath(QStringLiteral("gone.txt"))));

    a.select("lstSearch", a.rowOf("lstSearch", "gone.txt"));
    a.click("btnDown");
    a.select("lstSearch", a.rowOf("lstSearch", "kept.txt"));
    a.click("btnDown");
    // Only kept.txt can produce this line, so it also shows that the refusal did not stop the next
    // download.
    QTRY_VERIFY_WITH_TIMEOUT(
        a.control<QPlainTextEdit>("memoLog")->toPlainText().contains(" Down OK "), kWaitMs);
    QCOMPARE(a.display.messages, QStringList{"파일을 다운로드 할수 없습니다."});
    QVERIFY(!QFile::exists(QDir(a.downPath()).filePath(QStringLiteral("gone.txt"))));
    QCOMPARE(fileBytes(QDir(a.downPath()).filePath(QStringLiteral("kept.txt"))),
             QByteArray("still here"));
}

// A copy finds its own file, which it downloaded earlier, among its search results and presses
// Down: it serves the file to itself, and the file is the same afterwards.
void TestDownloadWindows::ownFileFromTheDownloadFolder()
{
    Copy a("kim", QStringLiteral("127.0.0.1"));
    const QByteArray song = contents(250000, 's');
    // This one path is both the source the copy serves and the target it downloads to.
    const QString path = QDir(a.downPath()).filePath(QStringLiteral("song.mp3"));
    {
        // The inner scope closes the file, and so flushes it, before the copy starts and reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(song) == song.size());
    }
    const quint16 port = freePort();
    QVERIFY(port != 0);
    // Both ports must be the same and set before start(): the copy listens on one and dials the
    // other, and here it has to reach itself.
    a.options.filePort = port;
    a.options.dialFilePort = port;
    a.start();
    a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("song"));
    a.click("btnSearch");
    QCOMPARE(a.rows("lstSearch"), QStringList{"127.0.0.1 | song.mp3 |    244 KB"});

    a.select("lstSearch", 0);
    a.click("btnDown");
    QTRY_COMPARE_WITH_TIMEOUT(a.control<QPlainTextEdit>("memoLog")->toPlainText(),
                              QStringLiteral("song.mp3 244 KByte 244 KByte\n Down OK "), kWaitMs);
    QCOMPARE(fileBytes(path), song);
    // Hidden entries are listed too, so a leftover partial file or a second copy under another
    // name would fail the test.
    QCOMPARE(QDir(a.downPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{"song.mp3"});
    QVERIFY(a.display.messages.isEmpty());
    QVERIFY(a.display.exceptions.isEmpty());
}

QTEST_MAIN(TestDownloadWindows)
#include "tst_downloadwindows.moc"
