// Faults injected between two whole copies over real sockets and files: a peer that resets
// mid-chunk, a server that stops answering, the shared file deleted, truncated or grown between
// two chunks, a download folder that fills up, and list files replaced by folders. Each ends
// with a clear line in the log and the box the user sees (if any); no partial file stands in
// place of the complete one; both copies answer on both ports afterwards; the download then
// succeeds; and what could be saved at exit is saved.
#include "common/testfiles.h"
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/exceptionguard.h"
#include "core/rowlistmodel.h"
#include "net/peernetwork.h"
#include "session/faultyrelay.h"
#include "share/fileentry.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/fileanswer.h"
#include "transfer/fileprotocol.h"
#include "transfer/fileserver.h"
#include "transfer/fullfolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <cstdio>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kShortStallMs = 300;
// A few pages: the first chunk of the download no longer fits.
constexpr qint64 kTinyTmpfsBytes = 64 * 1024;
// Three chunks: a fault between the first and the second leaves one more to come.
constexpr qsizetype kFileBytes = 250000;
constexpr qsizetype kTruncatedBytes = 1000;
constexpr qsizetype kGrownBytes = 300000;
// Enough of an answer to tell it: "#FILENOTFOUND#", or "#PEERNAME#" and a short name.
constexpr qsizetype kAnswerBytes = 14;
const QByteArray kName = "data.bin";
const QByteArray kOldServers = "10.203.1.1\r\n";
const QByteArray kNewServers = "10.203.2.2\r\n";
const QByteArray kOldPeers = "lee | 10.203.1.1\r\n";
const QByteArray kOldSettings = "[PEER]\r\nID=lee\r\n";
const QString kPartialName = ".data.bin.mornet-part";

QByteArray original()
{
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < kFileBytes; ++i)
        bytes[i] = char((i * 29 + i / 4099) & 0xff);
    return bytes;
}

// The bytes from the server up to the middle of the second chunk's bytes.
qint64 midSecondChunk(const QString &shareDir)
{
    const QByteArray announcement =
        FileProtocol::fileDownStart(kFileBytes, FileAnswer::announcedPath(shareDir, kName));
    const QByteArray header = FileProtocol::fileDownloadingHeader(FileProtocol::kChunkLimit);
    return announcement.size() + 2 * header.size() + FileProtocol::kChunkLimit +
           FileProtocol::kChunkLimit / 2;
}

// Whether a copy answers a newcomer on that port: the first bytes of its answer to request. The
// copies run on this thread, so the wait keeps the event loop turning.
QByteArray answerOn(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                         kWaitMs))
        return "no connection: " + socket.errorString().toUtf8();
    socket.write(request);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.size() >= kAnswerBytes;
        },
        kWaitMs);
    return answer;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void downloadFaults_data();
    void downloadFaults();
    void listFileReplacedByAFolder_data();
    void listFileReplacedByAFolder();

private:
    std::unique_ptr<MornetSession> startCopy(const char *folder, const QByteArray &name,
                                             const QString &address, quint16 dialFile,
                                             const QString &shareDir, const QString &downDir);
    void inject(const QString &fault, FaultyRelay &relay, const Downloader &downloader);
    void verifyBothPortsAnswer(const MornetSession &copy, const QByteArray &name);

    std::unique_ptr<QTemporaryDir> m_root;
    RecordingDisplay m_display;
};

void TestFaults::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char *folder : {"share", "down", "serving", "getting"})
        QVERIFY(QDir().mkpath(m_root->filePath(QString::fromLatin1(folder))));
    m_display = RecordingDisplay();
}

// A copy as the program runs it: started (its files read), then set up as the user would.
std::unique_ptr<MornetSession> TestFaults::startCopy(const char *folder, const QByteArray &name,
                                                     const QString &address, quint16 dialFile,
                                                     const QString &shareDir,
                                                     const QString &downDir)
{
    auto copy = headlessSession(m_root->filePath(QString::fromLatin1(folder)), &m_display, address,
                                0, dialFile);
    copy->start();
    setSessionSettings(*copy, name, shareDir, downDir);
    return copy;
}

void TestFaults::verifyBothPortsAnswer(const MornetSession &copy, const QByteArray &name)
{
    const QByteArray info = answerOn(copy.controlPort(), "#PEERNAME#probe#REQUESTINFO#");
    QVERIFY2(info.startsWith("#PEERNAME#" + name + "#"), info.constData());
    const QByteArray refusal = answerOn(copy.filePort(), "#REQUESTFILE#missing.bin#");
    QVERIFY2(refusal.startsWith("#FILENOTFOUND#"), refusal.constData());
}

void TestFaults::downloadFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("why");          // the end of the log line
    QTest::addColumn<QStringList>("messages"); // the boxes shown
    QTest::addColumn<qint64>("kept");          // bytes in the partial file, -1 when discarded
    const QStringList refused{QString::fromUtf8(Downloader::kRefusedText)};
    const qint64 chunk = FileProtocol::kChunkLimit;
    // Every byte that came is kept: the first chunk and half of the second.
    const qint64 cut = chunk + chunk / 2;
    QTest::newRow("peer resets mid-chunk")
        << "reset"
        << "the server closed the connection" << QStringList() << cut;
    QTest::newRow("server stops answering mid-download")
        << "silence"
        << "no byte from the server for 0.3 s" << QStringList() << cut;
    // However the shared file changes during the download, the server sends nothing of it as it
    // is now: the bytes so far belong to the file as it was.
    const QString changed =
        "the server stopped sending the file midway: it was changed, replaced or removed there";
    QTest::newRow("shared file deleted") << "delete" << changed << refused << qint64(-1);
    QTest::newRow("shared file truncated") << "truncate" << changed << refused << qint64(-1);
    QTest::newRow("shared file grown") << "grow" << changed << refused << qint64(-1);
    QTest::newRow("another file of the same size put in its place")
        << "replace" << changed << refused << qint64(-1);
    QTest::newRow("download folder fills up")
        << "fill"
        << "writing {down}/" + kPartialName + " failed: No space left on device" << QStringList()
        << qint64(-1);
}

void TestFaults::downloadFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, why);
    QFETCH(QStringList, messages);
    QFETCH(qint64, kept);
    const QString downDir = m_root->filePath("down");
    const QString sharedFile = m_root->filePath("share/" + QString::fromLatin1(kName));
    why.replace("{down}", downDir);
    QVERIFY(writeFile(sharedFile, original()));
    std::optional<TinyTmpfs> tmpfs;
    if (fault == "fill") {
        tmpfs.emplace(downDir, kTinyTmpfsBytes);
        if (!tmpfs->mounted())
            QSKIP(qPrintable("a full disk needs a tmpfs of its own: " + tmpfs->why()));
    }
    const auto serving =
        startCopy("serving", "lee", "127.0.0.1", 0, m_root->filePath("share"), QString());
    FaultyRelay relay(serving->filePort());
    const auto getting = startCopy("getting", "kim", "127.0.0.2", relay.port(), QString(), downDir);
    getting->network()->servers()->setRows({"127.0.0.1"});
    Downloader &downloader = *getting->downloader();
    downloader.setStallTimeout(fault == "silence" ? kShortStallMs : kWaitMs);
    // What a fault left is measured before any retry: the test asks for the download again.
    getting->setRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
    QSignalSpy log(&downloader, &Downloader::logLine);
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    const QByteArray entry = fileEntry("127.0.0.1", kName, kFileBytes);

    if (fault == "reset" || fault == "silence")
        relay.stopAfter(midSecondChunk(m_root->filePath("share")));
    else if (fault != "fill")
        relay.holdFrom(2);
    getting->queue()->downCommand(entry);
    inject(fault, relay, downloader);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    const QString line = log.last().at(0).toString();
    QVERIFY2(line.startsWith("data.bin Down failed: " + why), qPrintable(line));
    // Never a partial file in place of the complete one: the target is not there at all.
    QVERIFY(!QFileInfo::exists(downDir + '/' + QString::fromLatin1(kName)));
    if (kept >= 0)
        QCOMPARE(QFileInfo(downDir + '/' + kPartialName).size(), kept);
    else
        QCOMPARE(QDir(downDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(m_display.messages, messages, kWaitMs);
    QCOMPARE(m_display.exceptions, QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(serving->fileServer()->clients()->count(), 0, kWaitMs);
    verifyBothPortsAnswer(*serving, "lee");
    verifyBothPortsAnswer(*getting, "kim");

    // Once the fault is gone the same Down succeeds, resuming what was kept.
    tmpfs.reset();
    QVERIFY(writeFile(sharedFile, original()));
    getting->queue()->downCommand(entry);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, kWaitMs);
    QVERIFY2(ended.at(1).at(0).toBool(), qPrintable(log.last().at(0).toString()));
    QVERIFY(readFile(downDir + '/' + QString::fromLatin1(kName)) == original());
    QCOMPARE(QDir(downDir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromLatin1(kName)});

    // Nothing of the settings or lists is lost at exit.
    QVERIFY(getting->stop());
    QVERIFY(serving->stop());
    QVERIFY(readFile(m_root->filePath("getting/mornet.INI")).contains("\r\nID=kim\r\n"));
    QCOMPARE(readFile(m_root->filePath("getting/SERVER.LST")), QByteArray("127.0.0.1\r\n"));
}

void TestFaults::inject(const QString &fault, FaultyRelay &relay, const Downloader &downloader)
{
    const QString sharedFile = m_root->filePath("share/" + QString::fromLatin1(kName));
    const QString partial = m_root->filePath("down/" + kPartialName);
    if (fault == "reset") {
        // The first chunk is written; half of the second is on its way when the reset comes.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), FileProtocol::kChunkLimit, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(relay.forwardedDown(), midSecondChunk(m_root->filePath("share")),
                                  kWaitMs);
        // A reset throws away what the receiving side has not read yet: it comes only once the
        // downloader holds the half chunk, which it must then keep.
        QTRY_COMPARE_WITH_TIMEOUT(downloader.fields().RecvSize,
                                  FileProtocol::kChunkLimit + FileProtocol::kChunkLimit / 2,
                                  kWaitMs);
        relay.reset();
        return;
    }
    if (fault == "silence" || fault == "fill")
        return;
    // The second chunk request waits in the relay while the file changes on the serving copy.
    QTRY_VERIFY_WITH_TIMEOUT(relay.holding(), kWaitMs);
    QFile file(sharedFile);
    if (fault == "delete") {
        QVERIFY(file.remove());
    } else if (fault == "truncate") {
        QVERIFY(file.resize(kTruncatedBytes));
    } else if (fault == "replace") {
        const QString other = sharedFile + ".new";
        QVERIFY(writeFile(other, QByteArray(original().size(), 'x')));
        QCOMPARE(::rename(QFile::encodeName(other).constData(),
                          QFile::encodeName(sharedFile).constData()),
                 0);
    } else if (fault == "grow") {
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(QByteArray(kGrownBytes, 'g')), kGrownBytes);
    }
    file.close();
    relay.release();
}

void TestFaults::listFileReplacedByAFolder_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("atStart"); // replaced before the start, or while the copy runs
    QTest::newRow("server list, at start") << "SERVER.LST" << true;
    QTest::newRow("peer list, at start") << "PEER.LST" << true;
    QTest::newRow("server list, before exit") << "SERVER.LST" << false;
    QTest::newRow("peer list, before exit") << "PEER.LST" << false;
}

// A folder is no list file: at start the list is empty, as without a file. At exit the list
// cannot be saved there, which is shown with the file's path; the folder stays, and the other
// list and the settings are still saved.
void TestFaults::listFileReplacedByAFolder()
{
    QFETCH(QString, list);
    QFETCH(bool, atStart);
    const QDir program(m_root->filePath("getting"));
    QVERIFY(writeFile(program.filePath("SERVER.LST"), kOldServers));
    QVERIFY(writeFile(program.filePath("PEER.LST"), kOldPeers));
    QVERIFY(writeFile(program.filePath("mornet.INI"), kOldSettings));
    const QString path = program.filePath(list);
    if (atStart)
        QVERIFY(QFile::remove(path) && program.mkdir(list));
    const auto copy = headlessSession(program.path(), &m_display, "127.0.0.2");
    guarded(m_display, [&] { copy->start(); });
    QCOMPARE(m_display.exceptions, QStringList());
    RowListModel *servers = copy->network()->servers();
    RowListModel *peers = copy->network()->allPeers();
    QCOMPARE(servers->count(), atStart && list == "SERVER.LST" ? 0 : 1);
    QCOMPARE(peers->count(), atStart && list == "PEER.LST" ? 0 : 1);
    PeerSettings settings = copy->settings();
    settings.id = "kim";
    copy->setSettings(settings);
    servers->setRows({kNewServers.trimmed()});
    if (!atStart)
        QVERIFY(QFile::remove(path) && program.mkdir(list));
    QCOMPARE(copy->stop(), false);

    QCOMPARE(m_display.exceptions, QStringList{"Cannot create file " + path + "."});
    QVERIFY(QFileInfo(path).isDir());
    if (list != "SERVER.LST")
        QCOMPARE(readFile(program.filePath("SERVER.LST")), kNewServers);
    if (list != "PEER.LST")
        QCOMPARE(readFile(program.filePath("PEER.LST")), kOldPeers);
    const QByteArray ini = readFile(program.filePath("mornet.INI"));
    QVERIFY2(ini.startsWith("[PEER]\r\nID=kim\r\n"), ini.constData());
    verifyBothPortsAnswer(*copy, "kim");
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
