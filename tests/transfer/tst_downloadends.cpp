#include "common/headlesssession.h"
#include "common/recorders.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/downloadfixture.h"
#include "transfer/fullfolder.h"

#include <QtTest>

#include <optional>

namespace {

constexpr int kWaitMs = FakeFilePeer::kWaitMs;
constexpr int kShortStallMs = 300;
// A few pages: the first chunk of a download no longer fits.
constexpr qint64 kTinyTmpfsBytes = 64 * 1024;
const QByteArray kPath = "/srv/share\\data.bin";
const QByteArray kEntry = "127.0.0.1 | data.bin |    244 KB";
const QByteArray kNextEntry = "127.0.0.1 | next.txt |    0 KB";
const QString kPartialName = ".data.bin.mornet-part";
const QString kRecordName = ".data.bin.mornet-part.info";

// The ends that may pass, and how many bytes the partial file then keeps: every byte received,
// those of a chunk cut midway too. An end with no byte received leaves no file at all.
std::optional<qint64> keptBytes(const QString &scenario)
{
    if (scenario == "close midway" || scenario == "reset midway")
        return FileProtocol::kChunkLimit;
    if (scenario == "close mid-chunk")
        return FileProtocol::kChunkLimit + FileProtocol::kChunkLimit / 2 -
               FileProtocol::fileDownloadingHeader(FileProtocol::kChunkLimit).size();
    if (scenario == "stall midway")
        return 5;
    return std::nullopt;
}

// The ends after which the download waits for its server and is tried again.
bool passes(const QString &scenario)
{
    return scenario.startsWith("close") || scenario.startsWith("stall") ||
           scenario == "reset midway";
}

QByteArray chunk(qsizetype size)
{
    return FileProtocol::fileDownloadingHeader(size) + QByteArray(size, 'c');
}

// What the user had in the download folder before the download.
QByteArray oldBytes(const QString &name)
{
    return "the user's own " + name.toUtf8();
}

} // namespace

// Each way a download can end before it is complete: the connection and the partial file are
// closed, the partial file is deleted unless the reason may pass (then it stays with its record,
// holding every byte received, or goes when none came), a file of that name already in the
// download folder stays as it was, the log says why and the next reserved download starts; after a
// reason that may pass, the download and the reservations of its server wait for it instead.
class TestDownloadEnds : public QObject, protected DownloadFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void endsEarly_data();
    void endsEarly();

private:
    static void addEnd(const char *name, const QString &scenario, const QString &folder,
                       const QString &why, const QStringList &messages = {},
                       const QStringList &exceptions = {});
    void play(const QString &scenario, const QSignalSpy &ended);
    void announceOther(const QByteArray &path, const QSignalSpy &ended);
    void failMidway(const QString &scenario);
    void announceAndTakeFirstChunk(qint64 size);
    void verifyNothingLeft(const Downloader &downloader, QStringList expected);
};

void TestDownloadEnds::init()
{
    setUpFixture();
}

void TestDownloadEnds::cleanup()
{
    tearDownFixture();
}

void TestDownloadEnds::announceAndTakeFirstChunk(qint64 size)
{
    m_peer->send(FileProtocol::fileDownStart(size, kPath));
    QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
    m_peer->send(chunk(FileProtocol::kChunkLimit));
    QCOMPARE(m_peer->takeChunkRequest(kPath), FileProtocol::kChunkLimit);
    // The bytes so far reach the partial file (written off the event loop, so a little after the
    // next request); the target is not touched until the end.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(m_downDir + "/.data.bin.mornet-part").size(),
                              FileProtocol::kChunkLimit, kWaitMs);
    const QFileInfo target(m_downDir + "/data.bin");
    QVERIFY(!target.exists() || target.size() == oldBytes("data.bin").size());
}

// Adds the row as named, and where there is a download folder a second one in which a file of
// the requested name is already there.
void TestDownloadEnds::addEnd(const char *name, const QString &scenario, const QString &folder,
                              const QString &why, const QStringList &messages,
                              const QStringList &exceptions)
{
    QTest::newRow(name) << scenario << folder << QStringList() << why << messages << exceptions;
    if (folder == "down" || folder == "tmpfs") {
        QTest::addRow("%s, over an existing file", name)
            << scenario << folder << QStringList{"data.bin"} << why << messages << exceptions;
    }
}

void TestDownloadEnds::endsEarly_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("folder");       // "down", "tmpfs", "" for none, or a missing folder
    QTest::addColumn<QStringList>("existing"); // files in the download folder beforehand
    QTest::addColumn<QString>("why");          // the end of the log line
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("exceptions");
    const QStringList refused{QString::fromUtf8(Downloader::kRefusedText)};
    const QString closed = "the server closed the connection";
    const QString partial = "{root}/down/.data.bin.mornet-part";
    addEnd("refused at once", "refuse", "down", "the server refused the file", refused);
    addEnd("refused midway", "refuse midway", "down",
           "the server stopped sending the file midway: it was changed, replaced or removed there",
           refused);
    addEnd("server closes midway", "close midway", "down", closed);
    addEnd("server closes mid-chunk", "close mid-chunk", "down", closed);
    addEnd("connection reset midway", "reset midway", "down", closed);
    addEnd("size does not convert", "bad size", "down",
           "the server sent a number that does not convert", {},
           {"'12x' is not a valid integer value."});
    addEnd("chunk length does not convert", "bad length", "down",
           "the server sent a number that does not convert", {},
           {"'1x' is not a valid integer value."});
    addEnd("chunk longer than what remains", "long chunk", "down",
           "the file changed size on the server (a chunk of 20 bytes with 10 bytes to come)");
    addEnd("chunk over the limit", "huge chunk", "down",
           "the server broke the protocol (chunk length 102401 outside 0..102400)");
    addEnd("more bytes than announced", "extra bytes", "down",
           "the server sent more bytes than it announced");
    // A whole chunk is read past the socket's buffer, straight from the connection.
    addEnd("more bytes behind a whole chunk", "extra bytes after a full chunk", "down",
           "the server sent more bytes than it announced");
    addEnd("file shrank on the server", "shrank", "down", "the file changed size on the server");
    addEnd("garbage answer", "garbage", "down",
           "the server broke the protocol (unexpected bytes from the server)");
    addEnd("path ends in ..", "path ..", "down",
           "the server announced '/s\\..' of 5 bytes, which cannot be a file", refused);
    addEnd("empty path", "empty path", "down",
           "the server announced '' of 5 bytes, which cannot be a file", refused);
    addEnd("negative size", "negative size", "down",
           "the server announced '/srv/share\\data.bin' of -5 bytes, which cannot be a file",
           refused);
    addEnd("silence before the answer", "stall", "down", "no byte from the server for 0.3 s");
    addEnd("silence midway", "stall midway", "down", "no byte from the server for 0.3 s");
    addEnd("small file, closed before a byte", "close small", "down", closed);
    addEnd("small file, silence before a byte", "stall small", "down",
           "no byte from the server for 0.3 s");
    addEnd("no download folder", "announce", "",
           "the target file cannot be created: no download folder", {},
           {"Cannot create file /data.bin."});
    addEnd("download folder missing", "announce", "missing",
           "the target file cannot be created: No such file or directory", {},
           {"Cannot create file {root}/missing/data.bin."});
    // The writer thread and its wake-up are made when the first download starts writing.
    addEnd("no descriptor left for the writer", "no descriptor", "down",
           "the target file cannot be created: Too many open files", {},
           {"Cannot create file {root}/down/data.bin."});
    QTest::newRow("target is a folder")
        << "announce"
        << "down" << QStringList{"data.bin/"} << "the target file cannot be created: Is a directory"
        << QStringList() << QStringList{"Cannot create file {root}/down/data.bin."};
    QTest::newRow("target turns into a folder before the end")
        << "becomes a folder"
        << "down" << QStringList() << "saving {root}/down/data.bin failed: Is a directory"
        << QStringList() << QStringList();
    addEnd("file size limit", "disk full", "down",
           "writing " + partial + " failed: File too large");
    addEnd("full disk", "fill", "tmpfs", "writing " + partial + " failed: No space left on device");
    // The name part of the announced path is not the one asked for: nothing is written.
    QTest::newRow("another name announced")
        << "other name"
        << "down" << QStringList{"data.bin", "other.bin"}
        << "the server announced 'other.bin' instead of 'data.bin'" << refused << QStringList();
    QTest::newRow("the name in other letter case")
        << "other case"
        << "down" << QStringList{"DATA.BIN", "data.bin"}
        << "the server announced 'DATA.BIN' instead of 'data.bin'" << refused << QStringList();
}

void TestDownloadEnds::endsEarly()
{
    QFETCH(QString, scenario);
    QFETCH(QString, folder);
    QFETCH(QStringList, existing);
    QFETCH(QString, why);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, exceptions);
    why.replace("{root}", m_root->path());
    exceptions.replaceInStrings("{root}", m_root->path());
    std::optional<TinyTmpfs> tmpfs;
    if (folder == "tmpfs") {
        tmpfs.emplace(m_downDir, kTinyTmpfsBytes);
        if (!tmpfs->mounted())
            QSKIP(qPrintable("a full disk needs a tmpfs of its own: " + tmpfs->why()));
    }
    for (const QString &name : existing) {
        if (name.endsWith('/')) {
            QVERIFY(QDir(m_downDir).mkdir(name));
            continue;
        }
        QFile file(m_downDir + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(oldBytes(name)) > 0);
    }
    const QString folderText = folder.isEmpty()    ? QString()
                               : folder == "tmpfs" ? m_downDir
                                                   : m_root->filePath(folder);
    // The session wires a finished download to the next reservation, as in the program.
    const auto session =
        headlessSession(m_root->filePath("program"), &m_display, "127.0.0.1", 0, m_peer->port());
    setSessionSettings(*session, "kim", QString(), folderText);
    Downloader &downloader = *session->downloader();
    DownloadQueue &queue = *session->queue();
    // Only the rows about silence wait for the stall time-out; the others must not be cut by it.
    if (scenario.startsWith("stall"))
        downloader.setStallTimeout(kShortStallMs);
    // A server that went away is tried again only when the test says it is seen.
    session->setRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
    QSignalSpy log(&downloader, &Downloader::logLine);
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    std::optional<FileSizeLimit> limit;
    if (scenario == "disk full")
        limit.emplace(3 * FileProtocol::kChunkLimit / 2);
    std::optional<NoDescriptorLeft> noDescriptor;

    queue.downCommand(kEntry);
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    queue.downCommand(kNextEntry); // reserved: a download is under way
    QCOMPARE(queue.reserved()->rows(), QList<QByteArray>{kNextEntry});
    if (scenario == "no descriptor")
        noDescriptor.emplace();
    play(scenario, ended);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    limit.reset();
    noDescriptor.reset();

    QCOMPARE(ended.at(0).at(0).toBool(), false);
    QVERIFY2(log.last().at(0).toString().startsWith("data.bin Down failed: " + why),
             qPrintable(log.last().at(0).toString()));
    if (scenario == "becomes a folder")
        existing << "data.bin/";
    if (const std::optional<qint64> kept = keptBytes(scenario)) {
        QCOMPARE(QFileInfo(m_downDir + '/' + kPartialName).size(), *kept);
        QVERIFY2(log.last().at(0).toString().endsWith(
                     QString(" (%1 KByte kept for the next Down)").arg(*kept / 1024)),
                 qPrintable(log.last().at(0).toString()));
        // The record vouches for every byte kept.
        QVERIFY(QFileInfo(m_downDir + '/' + kRecordName).size() > 0);
        existing << kPartialName << kRecordName;
    } else {
        QVERIFY2(!log.last().at(0).toString().contains("kept"),
                 qPrintable(log.last().at(0).toString()));
    }
    verifyNothingLeft(downloader, existing);
    if (passes(scenario)) {
        // The download goes back to the head of the list, shown waiting with the reason, and the
        // reservation of the same server waits behind it; both go on, the stopped one first,
        // when the server is seen again.
        QCOMPARE(queue.reserved()->rows(), (QList<QByteArray>{kEntry, kNextEntry}));
        for (int row : {0, 1}) {
            const QString shown = queue.reserved()->index(row).data().toString();
            QVERIFY2(shown.endsWith("(waiting: " + why + ")"), qPrintable(shown));
        }
        QTest::qWait(50);
        QCOMPARE(m_peer->connections, 1);
        session->serverSeen("127.0.0.1");
        QVERIFY(m_peer->takeFileRequest(2, "data.bin"));
        QCOMPARE(queue.reserved()->rows(), QList<QByteArray>{kNextEntry});
        QVERIFY(!queue.reserved()->index(0).data().toString().contains("waiting"));
    } else {
        // The next reserved download starts on a new connection.
        QVERIFY(m_peer->takeFileRequest(2, "next.txt"));
        QCOMPARE(queue.reserved()->count(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_display.messages, messages, kWaitMs);
    QCOMPARE(m_display.exceptions, exceptions);
}

void TestDownloadEnds::play(const QString &scenario, const QSignalSpy &ended)
{
    if (scenario == "refuse") {
        m_peer->send("#FILENOTFOUND#");
    } else if (scenario == "bad size") {
        m_peer->send("#FILEDOWNSTART#12x#" + kPath + "#");
    } else if (scenario == "path ..") {
        m_peer->send("#FILEDOWNSTART#5#/s\\..#");
    } else if (scenario == "empty path") {
        m_peer->send("#FILEDOWNSTART#5##");
    } else if (scenario == "negative size") {
        m_peer->send("#FILEDOWNSTART#-5#" + kPath + "#");
    } else if (scenario == "garbage") {
        m_peer->send("HTTP/1.1 400 Bad Request\r\n\r\n");
    } else if (scenario == "announce" || scenario == "no descriptor") {
        m_peer->send(FileProtocol::fileDownStart(5, kPath));
    } else if (scenario == "other name") {
        announceOther("/srv/share\\other.bin", ended);
    } else if (scenario == "other case") {
        announceOther("/srv/share\\DATA.BIN", ended);
    } else if (scenario == "long chunk" || scenario == "extra bytes") {
        m_peer->send(FileProtocol::fileDownStart(10, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        m_peer->send(scenario == "long chunk" ? chunk(20) : chunk(10) + "xyz");
    } else if (scenario == "extra bytes after a full chunk") {
        m_peer->send(FileProtocol::fileDownStart(2 * FileProtocol::kChunkLimit, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        m_peer->send(chunk(FileProtocol::kChunkLimit) + "xyz");
    } else if (scenario == "close small" || scenario == "stall small") {
        m_peer->send(FileProtocol::fileDownStart(10, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        if (scenario == "close small")
            m_peer->socket()->disconnectFromHost();
    } else if (scenario == "stall midway") {
        m_peer->send(FileProtocol::fileDownStart(10, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        m_peer->send(chunk(10).chopped(5));
    } else if (scenario == "becomes a folder") {
        m_peer->send(FileProtocol::fileDownStart(10, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        QVERIFY(QDir(m_downDir).mkdir("data.bin"));
        m_peer->send(chunk(10));
    } else if (scenario == "fill") {
        m_peer->send(FileProtocol::fileDownStart(250000, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        m_peer->send(chunk(FileProtocol::kChunkLimit));
    } else if (scenario != "stall") {
        announceAndTakeFirstChunk(250000);
        failMidway(scenario);
    }
}

void TestDownloadEnds::announceOther(const QByteArray &path, const QSignalSpy &ended)
{
    m_peer->send(FileProtocol::fileDownStart(10, path));
    // A client that took the other name would ask for its bytes: they are given, so that where
    // they would have gone shows.
    QVERIFY(
        QTest::qWaitFor([&] { return !m_peer->received.isEmpty() || !ended.isEmpty(); }, kWaitMs));
    if (ended.isEmpty() && m_peer->takeChunkRequest(path) == 0)
        m_peer->send(chunk(10));
}

void TestDownloadEnds::failMidway(const QString &scenario)
{
    if (scenario == "refuse midway") {
        m_peer->send("#FILENOTFOUND#");
    } else if (scenario == "close midway") {
        m_peer->socket()->disconnectFromHost();
    } else if (scenario == "close mid-chunk") {
        m_peer->send(chunk(FileProtocol::kChunkLimit).first(FileProtocol::kChunkLimit / 2));
        m_peer->socket()->disconnectFromHost();
    } else if (scenario == "reset midway") {
        m_peer->reset();
    } else if (scenario == "bad length") {
        m_peer->send("#FILEDOWNLOADING#1x#");
    } else if (scenario == "huge chunk") {
        m_peer->send("#FILEDOWNLOADING#102401#");
    } else if (scenario == "shrank") {
        m_peer->send(chunk(0));
    } else if (scenario == "disk full") {
        m_peer->send(chunk(FileProtocol::kChunkLimit));
    } else {
        QFAIL(qPrintable("unknown scenario " + scenario));
    }
}

// The download folder holds exactly the expected entries ("name/" for a folder), files with the
// bytes they had before; nothing was written beside the folder; the fields are empty.
void TestDownloadEnds::verifyNothingLeft(const Downloader &downloader, QStringList expected)
{
    const QDir down(m_downDir);
    QStringList left;
    for (const QFileInfo &info :
         down.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System))
        left << info.fileName() + (info.isDir() ? "/" : "");
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
    for (const QString &name : expected) {
        if (name.endsWith('/') || name == kPartialName || name == kRecordName)
            continue;
        QFile file(down.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), oldBytes(name));
    }
    QCOMPARE(QDir(m_root->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{"down"});
    QVERIFY(downloader.fields().RemotePath.isEmpty() && downloader.fields().LocalPath.isEmpty());
    QVERIFY(!downloader.fields().DownStream && downloader.fields().FileSize == 0);
}

QTEST_GUILESS_MAIN(TestDownloadEnds)
#include "tst_downloadends.moc"
