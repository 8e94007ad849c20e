// A running copy's own files follow its folders: files added, grown, removed, put in new
// subfolders or in a newly chosen shared folder are in its catalogue and in the blocks it sends
// within seconds, with no restart; and another copy downloads a file from a subfolder.
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "net/controlmessage.h"
#include "net/peernetwork.h"
#include "transfer/downloader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Bounds only: the watcher folds changes for well under a second before it scans.
constexpr int kWaitMs = 10 * 1000;
const QByteArray kShown = "10.203.23.77";

bool writeFile(const QString &path, qint64 size, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(QByteArray(size, 'm')) == size;
}

bool writeSettings(const QString &folder, const QString &shareDir, const QString &downDir)
{
    QFile ini(folder + QStringLiteral("/mornet.INI"));
    return ini.open(QIODevice::WriteOnly) &&
           ini.write("[PEER]\r\nID=kim\r\nShareDir=" + shareDir.toLocal8Bit() +
                     "\r\nDownDir=" + downDir.toLocal8Bit() + "\r\n") > 0;
}

QByteArray row(const QByteArray &name, int kbytes, const QByteArray &address = kShown)
{
    return address + " | " + name + " |    " + QByteArray::number(kbytes) + " KB";
}

} // namespace

class TestLiveShare : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filesFollowTheFolder_data();
    void filesFollowTheFolder();
    void anotherSharedFolderAtOnce();
    void peerRowsStay();
    void blocksCarryTheAddressThePeerReached();
    void downloadFromASubfolder();

private:
    QString path(const QString &name) const { return m_root->filePath(name); }
    bool catalogueHas(const QByteArray &entry) const
    {
        return m_copy->fileRows()->rows().contains(entry);
    }

    std::unique_ptr<QTemporaryDir> m_root;
    RecordingDisplay m_display;
    std::unique_ptr<MornetSession> m_copy;
};

void TestLiveShare::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir(m_root->path()).mkpath("copy") && QDir(m_root->path()).mkpath("share/old"));
    QVERIFY(QDir(m_root->path()).mkpath("down"));
    QVERIFY(writeFile(path("share/start.txt"), 1024));
    QVERIFY(writeFile(path("share/old/inner.txt"), 2048));
    QVERIFY(writeSettings(path("copy"), path("share"), path("down")));
    SessionOptions options = headlessOptions(path("copy"), &m_display, "127.0.0.1");
    options.hostAddress = kShown;
    m_copy = std::make_unique<MornetSession>(options);
    m_copy->start();
}

void TestLiveShare::cleanup()
{
    m_copy.reset();
    m_root.reset();
}

void TestLiveShare::filesFollowTheFolder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("comes");
    QTest::addColumn<QByteArray>("goes");
    QTest::newRow("added") << "add" << row("new.txt", 3) << QByteArray();
    // The watcher pauses after the events it read; what comes after must still be seen.
    QTest::newRow("added after another was seen")
        << "add twice" << row("next.txt", 4) << QByteArray();
    QTest::newRow("grown") << "grow" << row("start.txt", 4) << row("start.txt", 1);
    QTest::newRow("removed") << "remove" << QByteArray() << row("start.txt", 1);
    QTest::newRow("in a new subfolder")
        << "subfolder" << row("fresh\\deep\\f.bin", 5) << QByteArray();
    QTest::newRow("into an existing subfolder")
        << "into" << row("old\\second.txt", 2) << QByteArray();
    QTest::newRow("subfolder renamed")
        << "rename" << row("renamed\\inner.txt", 2) << row("old\\inner.txt", 2);
    QTest::newRow("into the download folder") << "down" << row("got.bin", 6) << QByteArray();
}

void TestLiveShare::filesFollowTheFolder()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, comes);
    QFETCH(QByteArray, goes);
    QVERIFY(catalogueHas(row("start.txt", 1)));
    QVERIFY(catalogueHas(row("old\\inner.txt", 2)));
    QSignalSpy changed(m_copy.get(), &MornetSession::ownFilesChanged);
    if (change == "add") {
        QVERIFY(writeFile(path("share/new.txt"), 3 * 1024));
    } else if (change == "add twice") {
        QVERIFY(writeFile(path("share/new.txt"), 3 * 1024));
        QTRY_VERIFY_WITH_TIMEOUT(catalogueHas(row("new.txt", 3)), kWaitMs);
        QVERIFY(writeFile(path("share/next.txt"), 4 * 1024));
    } else if (change == "grow") {
        QVERIFY(writeFile(path("share/start.txt"), 3 * 1024, QIODevice::Append));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path("share/start.txt")));
    } else if (change == "subfolder") {
        QVERIFY(QDir(m_root->path()).mkpath("share/fresh/deep"));
        // The new folders must be watched before this file lands, or be found by a later scan.
        QVERIFY(writeFile(path("share/fresh/deep/f.bin"), 5 * 1024));
    } else if (change == "into") {
        QVERIFY(writeFile(path("share/old/second.txt"), 2 * 1024));
    } else if (change == "rename") {
        QVERIFY(QDir(m_root->path()).rename("share/old", "share/renamed"));
    } else if (change == "down") {
        QVERIFY(writeFile(path("down/got.bin"), 6 * 1024));
    }
    if (!comes.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(catalogueHas(comes), kWaitMs);
    if (!goes.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!catalogueHas(goes), kWaitMs);
    QVERIFY(changed.count() >= 1);
    // What the catalogue holds goes out in the next block.
    const QByteArrayList sent =
        parseBlock(m_copy->network()->infoBlock(InfoBlockEnd::WithRequest)).files;
    if (!comes.isEmpty())
        QVERIFY(sent.contains(comes));
    if (!goes.isEmpty())
        QVERIFY(!sent.contains(goes));
}

void TestLiveShare::anotherSharedFolderAtOnce()
{
    QVERIFY(QDir(m_root->path()).mkpath("other"));
    QVERIFY(writeFile(path("other/elsewhere.txt"), 7 * 1024));
    QSignalSpy changed(m_copy.get(), &MornetSession::ownFilesChanged);
    setSessionSettings(*m_copy, "kim", path("other"), path("down"));
    QTRY_VERIFY_WITH_TIMEOUT(catalogueHas(row("elsewhere.txt", 7)), kWaitMs);
    QVERIFY(!catalogueHas(row("start.txt", 1)));
    QVERIFY(!catalogueHas(row("old\\inner.txt", 2)));
    QVERIFY(changed.count() >= 1);
    // The new folder is watched, the old one no more.
    QVERIFY(writeFile(path("share/ignored.txt"), 1024));
    QVERIFY(writeFile(path("other/later.txt"), 1024));
    QTRY_VERIFY_WITH_TIMEOUT(catalogueHas(row("later.txt", 1)), kWaitMs);
    QVERIFY(!catalogueHas(row("ignored.txt", 1)));
    // No folder at all: no own file left.
    setSessionSettings(*m_copy, "kim", QString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!catalogueHas(row("elsewhere.txt", 7)), kWaitMs);
    QCOMPARE(m_copy->fileRows()->count(), 0);
}

void TestLiveShare::peerRowsStay()
{
    const QByteArray fromPeer = row("theirs.txt", 9, "127.0.0.9");
    m_copy->network()->AddFile(fromPeer);
    QVERIFY(QFile::remove(path("share/start.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(!catalogueHas(row("start.txt", 1)), kWaitMs);
    QVERIFY(catalogueHas(fromPeer));
}

void TestLiveShare::blocksCarryTheAddressThePeerReached()
{
    const QByteArray fromPeer = row("theirs.txt", 9, "127.0.0.9");
    m_copy->network()->AddFile(fromPeer);
    const QByteArrayList sent =
        parseBlock(m_copy->network()->infoBlock(InfoBlockEnd::WithoutRequest, "127.0.0.4")).files;
    QCOMPARE(sent.size(), 3);
    QVERIFY(sent.contains(row("start.txt", 1, "127.0.0.4")));
    QVERIFY(sent.contains(row("old\\inner.txt", 2, "127.0.0.4")));
    // A peer's row is sent on as it came.
    QVERIFY(sent.contains(fromPeer));
}

// Two whole copies: each sees the other's files under the address it dialled, whatever address
// the other shows for itself, and downloads a file in a subfolder by that name.
void TestLiveShare::downloadFromASubfolder()
{
    RecordingDisplay display;
    QVERIFY(QDir(m_root->path()).mkpath("getter") && QDir(m_root->path()).mkpath("got"));
    QVERIFY(writeSettings(path("getter"), path("nothing"), path("got")));
    auto getter = headlessSession(path("getter"), &display, "127.0.0.3", m_copy->controlPort(),
                                  m_copy->filePort());
    getter->start();
    for (const QByteArray &address : {QByteArray("127.0.0.2"), QByteArray("127.0.0.5")}) {
        QVERIFY(getter->connectClick(address));
        QTRY_VERIFY_WITH_TIMEOUT(
            getter->fileRows()->rows().contains(row("old\\inner.txt", 2, address)), kWaitMs);
        getter->disconnectClick();
    }
    QVERIFY(!getter->fileRows()->rows().contains(row("old\\inner.txt", 2)));
    QCOMPARE(getter->search(QStringLiteral("127.0.0.5 | old")), 1);
    QSignalSpy ended(getter->downloader(), &Downloader::downloadEnded);
    getter->downSearchRow(0);
    QVERIFY(ended.wait(kWaitMs));
    QCOMPARE(ended.constFirst().constFirst().toBool(), true);
    // Saved under the name as announced, with no folder: nothing lands outside the folder.
    QFile got(path("got/old\\inner.txt"));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), QByteArray(2048, 'm'));
    QCOMPARE(display.exceptions, QStringList());
}

QTEST_GUILESS_MAIN(TestLiveShare)
#include "tst_liveshare.moc"
