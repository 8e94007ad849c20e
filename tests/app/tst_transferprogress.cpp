// Following transfers through the window: each download asked for shows its state (queued,
// running with percent and time left, waiting, failed with the reason, done) and stays listed
// when finished; a finished one opens the download folder; a lasting failure shows one box with
// the reason beside the system's text; the serving copy lists what peers download from it.
#include "common/twocopies.h"
#include "transfer/fakefilepeer.h"
#include "transfer/rawfileclient.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeView>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kFileCol = 0;
constexpr int kStateCol = 1;
constexpr int kTimeLeftCol = 2;

QStringList columnOf(Copy &copy, const char *view, int column)
{
    QAbstractItemModel *model = copy.control<QTreeView>(view)->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

void downRow(Copy &copy, const char *name)
{
    copy.select("lstSearch", copy.rowOf("lstSearch", QString::fromLatin1(name)));
    copy.click("btnDown");
}

void connectAndSearch(Copy &a, Copy &b)
{
    a.control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
    a.click("btnConnect");
    const int expected = int(QDir(b.sharePath()).entryList(QDir::Files).size());
    QTRY_COMPARE_WITH_TIMEOUT(a.rows("FileList").size(), expected, kWaitMs);
    a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("*"));
    a.click("btnSearch");
    QCOMPARE(a.rows("lstSearch").size(), expected);
}

QPoint centreOf(QTreeView *view, int row)
{
    return view->visualRect(view->model()->index(row, 0)).center();
}

} // namespace

class TestTransferProgress : public QObject
{
    Q_OBJECT

private slots:
    void finishedAndFailedDownloadsStayListed();
    void runningDownloadShowsPercentAndTimeLeft();
    void unwritableFolderShowsTheReasonInItsBox();
    void uploadsShowPeerFileProgressAndSpeed();
};

void TestTransferProgress::finishedAndFailedDownloadsStayListed()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    b.share(QStringLiteral("gone.txt"), "soon gone");
    b.share(QStringLiteral("kept.txt"), "still here");
    b.start();
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.start();
    connectAndSearch(a, b);
    QVERIFY(QFile::remove(QDir(b.sharePath()).filePath(QStringLiteral("gone.txt"))));

    downRow(a, "gone.txt");
    downRow(a, "kept.txt");
    QTRY_VERIFY_WITH_TIMEOUT(
        a.control<QPlainTextEdit>("memoLog")->toPlainText().contains(" Down OK "), kWaitMs);
    QCOMPARE(columnOf(a, "lstDownItems", kFileCol),
             (QStringList{"127.0.0.1 | gone.txt |    0 KB", "127.0.0.1 | kept.txt |    0 KB"}));
    QCOMPARE(columnOf(a, "lstDownItems", kStateCol),
             (QStringList{"failed: the server refused the file", "done"}));
    QCOMPARE(columnOf(a, "lstDownItems", kTimeLeftCol), (QStringList{QString(), QString()}));
    // The system's list of reservations is as it always was: empty once all have run.
    QCOMPARE(a.rows("lstDown"), QStringList());
    // One box for the refusal, with the reason beside the system's text.
    QCOMPARE(a.display.messages, QStringList{"파일을 다운로드 할수 없습니다."});
    QCOMPARE(a.display.reasons, QStringList{"the server refused the file"});

    // A finished row opens the download folder, by double-click, Return or the menu; a failed
    // row opens nothing.
    auto *items = a.control<QTreeView>("lstDownItems");
    auto *tabs = a.control<QTabWidget>("PageControl1");
    tabs->setCurrentWidget(a.control<QWidget>("TabSheet5"));
    a.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.window.get()));
    items->window()->activateWindow();
    items->setFocus();
    const QUrl folder = QUrl::fromLocalFile(a.downPath());
    const auto doubleClick = [items](int row) {
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, centreOf(items, row));
        QTest::mouseDClick(items->viewport(), Qt::LeftButton, {}, centreOf(items, row));
    };
    doubleClick(0);
    QCOMPARE(a.urls.urls, QList<QUrl>());
    doubleClick(1);
    QCOMPARE(a.urls.urls, QList<QUrl>{folder});
    items->setCurrentIndex(items->model()->index(0, 0));
    QTest::keyClick(items, Qt::Key_Return);
    QCOMPARE(a.urls.urls, QList<QUrl>{folder});
    auto *open = a.control<QAction>("mnuOpenFolder");
    QVERIFY(!open->isEnabled());
    items->setCurrentIndex(items->model()->index(1, 0));
    QVERIFY(open->isEnabled());
    QTest::keyClick(items, Qt::Key_Return);
    QCOMPARE(a.urls.urls, (QList<QUrl>{folder, folder}));
    open->trigger();
    QCOMPARE(a.urls.urls, (QList<QUrl>{folder, folder, folder}));

    // Finished rows stay until the user removes them: one, then the rest.
    items->setCurrentIndex(items->model()->index(0, 0));
    a.control<QAction>("mnuRemoveDownItem")->trigger();
    QCOMPARE(columnOf(a, "lstDownItems", kStateCol), QStringList{"done"});
    a.control<QAction>("mnuClearFinished")->trigger();
    QCOMPARE(columnOf(a, "lstDownItems", kStateCol), QStringList());
}

// A server that sends the first chunk of a file and then waits: the row runs with the percent
// of what came and a time left from the rate; a reservation behind it is queued; when the
// server goes, both wait with the reason and no box is raised.
void TestTransferProgress::runningDownloadShowsPercentAndTimeLeft()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    const QByteArray content(4 * FileProtocol::kChunkLimit, 'x');
    b.share(QStringLiteral("slow.bin"), content);
    b.share(QStringLiteral("next.bin"), "next");
    b.start();
    FakeFilePeer server;
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), server.port());
    a.start();
    connectAndSearch(a, b);

    downRow(a, "slow.bin");
    QVERIFY(server.takeFileRequest(1, "slow.bin"));
    const QByteArray path = "C:\\share\\slow.bin";
    server.send(FileProtocol::fileDownStart(content.size(), path));
    QCOMPARE(server.takeChunkRequest(path), 0);
    downRow(a, "next.bin");
    QTRY_COMPARE_WITH_TIMEOUT(columnOf(a, "lstDownItems", kStateCol),
                              (QStringList{"running 0%", "queued"}), kWaitMs);
    QCOMPARE(columnOf(a, "lstDownItems", kTimeLeftCol), (QStringList{"-", QString()}));
    // Past the window's refresh interval, so the figures are shown as the chunk arrives.
    QTest::qWait(DownloadFigures::kRefreshMs + 50);
    server.send(chunkMessage(content, 0));
    QTRY_COMPARE_WITH_TIMEOUT(columnOf(a, "lstDownItems", kStateCol).value(0),
                              QStringLiteral("running 25%"), kWaitMs);
    const QString left = columnOf(a, "lstDownItems", kTimeLeftCol).value(0);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+ s$|^\\d+ min \\d\\d s$")).match(left).hasMatch(),
        qPrintable(left));

    server.reset();
    QTRY_VERIFY_WITH_TIMEOUT(
        columnOf(a, "lstDownItems", kStateCol).value(0).startsWith(QStringLiteral("waiting: ")),
        kWaitMs);
    QCOMPARE(columnOf(a, "lstDownItems", kStateCol).value(1),
             columnOf(a, "lstDownItems", kStateCol).value(0));
    QCOMPARE(columnOf(a, "lstDownItems", kTimeLeftCol), (QStringList{QString(), QString()}));
    QVERIFY(a.display.messages.isEmpty());
    QVERIFY(a.display.exceptions.isEmpty());
}

void TestTransferProgress::unwritableFolderShowsTheReasonInItsBox()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    b.share(QStringLiteral("plan.docx"), "the plan");
    b.start();
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.start();
    connectAndSearch(a, b);
    // A download folder that cannot be: a plain file stands in the way.
    const QString blocker = a.dir.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString folder = blocker + QStringLiteral("/down");
    a.control<QLineEdit>("edtDownDir")->setText(folder);

    downRow(a, "plan.docx");
    QTRY_COMPARE_WITH_TIMEOUT(a.display.exceptions.size(), 1, kWaitMs);
    QCOMPARE(a.display.exceptions,
             QStringList{QStringLiteral("Cannot create file %1/plan.docx.").arg(folder)});
    QCOMPARE(a.display.reasons.size(), 1);
    QVERIFY2(
        a.display.reasons.at(0).startsWith(QStringLiteral("the target file cannot be created")),
        qPrintable(a.display.reasons.at(0)));
    QCOMPARE(columnOf(a, "lstDownItems", kStateCol),
             QStringList{QStringLiteral("failed: ") + a.display.reasons.at(0)});
    QVERIFY(a.display.messages.isEmpty());
}

void TestTransferProgress::uploadsShowPeerFileProgressAndSpeed()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    const QByteArray content(3 * FileProtocol::kChunkLimit, 'u');
    b.share(QStringLiteral("film.mkv"), content);
    b.start();
    QCOMPARE(columnOf(b, "lstUploads", 0), QStringList());

    RawClient client(b.session->filePort());
    QVERIFY(client.connected());
    client.send(FileProtocol::requestFile("film.mkv"));
    const QString start = client.answer();
    QVERIFY2(start.startsWith(QStringLiteral("start:%1:").arg(content.size())), qPrintable(start));
    const QByteArray path = start.section(u':', 2).toLocal8Bit();
    // Announced, nothing sent yet.
    QTRY_COMPARE_WITH_TIMEOUT(columnOf(b, "lstUploads", 0), QStringList{"127.0.0.1"}, kWaitMs);
    QCOMPARE(columnOf(b, "lstUploads", 1), QStringList{"film.mkv"});
    QCOMPARE(columnOf(b, "lstUploads", 2), QStringList{"0% of 300 KByte"});
    client.send(FileProtocol::fileDownloaded(path, FileProtocol::kChunkLimit));
    QByteArray chunk;
    QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
    QCOMPARE(chunk.size(), FileProtocol::kChunkLimit);
    QTRY_COMPARE_WITH_TIMEOUT(columnOf(b, "lstUploads", 2), QStringList{"66% of 300 KByte"},
                              kWaitMs);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+ Kbyte/sec$"))
                .match(columnOf(b, "lstUploads", 3).value(0))
                .hasMatch());

    // The peer goes: so does its row.
    client.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(columnOf(b, "lstUploads", 0), QStringList(), kWaitMs);
    QVERIFY(b.display.exceptions.isEmpty());
}

QTEST_MAIN(TestTransferProgress)
#include "tst_transferprogress.moc"
