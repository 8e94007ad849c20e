#include "common/headlesssession.h"
#include "common/recorders.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/downloadfixture.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

constexpr int kWaitMs = FakeFilePeer::kWaitMs;
constexpr int kShortStallMs = 300;
const QByteArray kPath = "/srv/share\\data.bin";
const QByteArray kEntry = "127.0.0.1 | data.bin |    244 KB";
const QByteArray kNextEntry = "127.0.0.1 | next.txt |    0 KB";

QByteArray chunk(qsizetype size)
{
    return FileProtocol::fileDownloadingHeader(size) + QByteArray(size, 'c');
}

// While it lives, files this process writes cannot grow past the limit: writes beyond it fail
// as on a full disk, also for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// Each way a download can end before it is complete: the connection and the target are closed,
// the partial file is deleted, the log says why and the next reserved download starts.
class TestDownloadEnds : public QObject, protected DownloadFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void endsEarly_data();
    void endsEarly();

private:
    void play(const QString &scenario);
    void failMidway(const QString &scenario);
    void announceAndTakeFirstChunk(qint64 size);
    void verifyNothingLeft(const Downloader &downloader);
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
    QVERIFY(QFileInfo::exists(m_downDir + "/data.bin"));
}

void TestDownloadEnds::endsEarly_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("folder"); // "down", "" for none, or a missing folder
    QTest::addColumn<QString>("why");    // the end of the log line
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("exceptions");
    const QStringList none;
    const QStringList refused{QString::fromUtf8(Downloader::kRefusedText)};
    const QString closed = "the server closed the connection";
    QTest::newRow("refused at once") << "refuse" << "down" << "the server refused the file"
                                     << refused << none;
    QTest::newRow("refused midway") << "refuse midway" << "down"
                                    << "the server refused the file" << refused << none;
    QTest::newRow("server closes midway") << "close midway" << "down" << closed << none << none;
    QTest::newRow("connection reset midway") << "reset midway" << "down" << closed << none
                                             << none;
    QTest::newRow("size does not convert")
        << "bad size" << "down" << "the server sent a number that does not convert" << none
        << QStringList{"'12x' is not a valid integer value."};
    QTest::newRow("chunk length does not convert")
        << "bad length" << "down" << "the server sent a number that does not convert" << none
        << QStringList{"'1x' is not a valid integer value."};
    QTest::newRow("chunk longer than what remains")
        << "long chunk" << "down" << "the server sent a chunk of 20 bytes with 10 bytes to come"
        << none << none;
    QTest::newRow("chunk over the limit")
        << "huge chunk" << "down"
        << "the server broke the protocol (chunk length 102401 outside 0..102400)" << none << none;
    QTest::newRow("more bytes than announced") << "extra bytes" << "down"
                                               << "the server sent more bytes than it announced"
                                               << none << none;
    QTest::newRow("file shrank on the server") << "shrank" << "down"
                                               << "the file changed size on the server" << none
                                               << none;
    QTest::newRow("second announcement") << "announce again" << "down"
                                         << "the server announced a file while one was downloading"
                                         << none << none;
    QTest::newRow("garbage answer") << "garbage" << "down"
                                    << "the server broke the protocol (unexpected bytes from the server)"
                                    << none << none;
    QTest::newRow("path ends in ..") << "path .." << "down"
                                     << "the server announced '/s\\..' of 5 bytes, which cannot be a file"
                                     << refused << none;
    QTest::newRow("empty path") << "empty path" << "down"
                                << "the server announced '' of 5 bytes, which cannot be a file"
                                << refused << none;
    QTest::newRow("negative size") << "negative size" << "down"
                                   << "the server announced '/srv/share\\data.bin' of -5 bytes, "
                                      "which cannot be a file"
                                   << refused << none;
    QTest::newRow("silence before the answer") << "stall" << "down"
                                               << "no byte from the server for 0.3 s" << none
                                               << none;
    QTest::newRow("silence midway") << "stall midway" << "down"
                                    << "no byte from the server for 0.3 s" << none << none;
    QTest::newRow("no download folder") << "announce" << "" << "the target file cannot be created"
                                        << none << QStringList{"Cannot create file /data.bin."};
    QTest::newRow("download folder missing")
        << "announce" << "missing" << "the target file cannot be created" << none
        << QStringList{"Cannot create file {root}/missing/data.bin."};
    QTest::newRow("disk full") << "disk full" << "down" << "writing {root}/down/data.bin failed: "
                               << none << none;
}

void TestDownloadEnds::endsEarly()
{
    QFETCH(QString, scenario);
    QFETCH(QString, folder);
    QFETCH(QString, why);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, exceptions);
    why.replace("{root}", m_root->path());
    exceptions.replaceInStrings("{root}", m_root->path());
    const QString folderText = folder.isEmpty() ? QString() : m_root->filePath(folder);
    // The session wires a finished download to the next reservation, as in the program.
    const auto session = headlessSession(m_root->filePath("program"), &m_display, "127.0.0.1", 0,
                                         m_peer->port());
    setSessionSettings(*session, "kim", QString(), folderText);
    Downloader &downloader = *session->downloader();
    DownloadQueue &queue = *session->queue();
    // Only the rows about silence wait for the stall time-out; the others must not be cut by it.
    if (scenario.startsWith("stall"))
        downloader.setStallTimeout(kShortStallMs);
    QSignalSpy log(&downloader, &Downloader::logLine);
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    std::optional<FileSizeLimit> limit;
    if (scenario == "disk full")
        limit.emplace(3 * FileProtocol::kChunkLimit / 2);

    queue.downCommand(kEntry);
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    queue.downCommand(kNextEntry); // reserved: a download is under way
    QCOMPARE(queue.reserved()->rows(), QList<QByteArray>{kNextEntry});
    play(scenario);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    limit.reset();

    QCOMPARE(ended.at(0).at(0).toBool(), false);
    QVERIFY2(log.last().at(0).toString().startsWith("data.bin Down failed: " + why),
             qPrintable(log.last().at(0).toString()));
    verifyNothingLeft(downloader);
    // The next reserved download starts on a new connection.
    QVERIFY(m_peer->takeFileRequest(2, "next.txt"));
    QCOMPARE(queue.reserved()->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_display.messages, messages, kWaitMs);
    QCOMPARE(m_display.exceptions, exceptions);
}

void TestDownloadEnds::play(const QString &scenario)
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
    } else if (scenario == "announce") {
        m_peer->send(FileProtocol::fileDownStart(5, kPath));
    } else if (scenario == "long chunk" || scenario == "extra bytes") {
        m_peer->send(FileProtocol::fileDownStart(10, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        m_peer->send(scenario == "long chunk" ? chunk(20) : chunk(10) + "xyz");
    } else if (scenario == "stall midway") {
        m_peer->send(FileProtocol::fileDownStart(10, kPath));
        QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
        m_peer->send(chunk(10).chopped(5));
    } else if (scenario != "stall") {
        announceAndTakeFirstChunk(250000);
        failMidway(scenario);
    }
}

void TestDownloadEnds::failMidway(const QString &scenario)
{
    if (scenario == "refuse midway")
        m_peer->send("#FILENOTFOUND#");
    else if (scenario == "close midway")
        m_peer->socket()->disconnectFromHost();
    else if (scenario == "reset midway")
        m_peer->reset();
    else if (scenario == "bad length")
        m_peer->send("#FILEDOWNLOADING#1x#");
    else if (scenario == "huge chunk")
        m_peer->send("#FILEDOWNLOADING#102401#");
    else if (scenario == "shrank")
        m_peer->send(chunk(0));
    else if (scenario == "announce again")
        m_peer->send(FileProtocol::fileDownStart(250000, kPath));
    else if (scenario == "disk full")
        m_peer->send(chunk(FileProtocol::kChunkLimit));
    else
        QFAIL(qPrintable("unknown scenario " + scenario));
}

void TestDownloadEnds::verifyNothingLeft(const Downloader &downloader)
{
    // Nothing left behind, neither in the download folder nor beside it.
    QCOMPARE(QDir(m_downDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(QDir(m_root->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{"down"});
    QVERIFY(downloader.fields().RemotePath.isEmpty() && downloader.fields().LocalPath.isEmpty());
    QVERIFY(!downloader.fields().DownStream && downloader.fields().FileSize == 0);
}

QTEST_GUILESS_MAIN(TestDownloadEnds)
#include "tst_downloadends.moc"
