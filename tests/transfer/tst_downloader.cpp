/*
 * Drives a Downloader over the loopback address and checks the written files, signals, label texts
 * and log lines. In the usual course a test starts a download, takes the file request from the
 * scripted peer, answers with an announcement of size and path, then answers requests for chunks
 * by offset until downloadEnded arrives. Some tests let the peer's serve() do the answering,
 * others send message by message so that they can look at the state in between. One test puts a
 * real FileServer in the peer's place, and the speed arithmetic is tested with no connection at
 * all. The peer, the display and the folders come from the fixture, which is set up and torn down
 * around each test run.
 */
#include "common/testfiles.h"
#include "common/recorders.h"
#include "transfer/downloader.h"
#include "transfer/downloadfixture.h"
#include "transfer/fileserver.h"

#include <QtTest>

using Cuts = QList<int>;

namespace {

constexpr int kWaitMs = FakeFilePeer::kWaitMs;
// Announced with Windows separators although the file lands under a Unix folder. The chunk
// requests have to carry this same path back, which is why tests pass it to takeChunkRequest()
// too.
const QByteArray kServerPath = "C:\\share\\data.bin";

// Whether the system still holds the connection from localPort to remotePort after this side
// ended it (FIN_WAIT1, FIN_WAIT2, TIME_WAIT). Both ports name it: other tests running at the
// same time may have used the same server port number a moment ago and left their own.
bool heldAfterItsEnd(quint16 localPort, quint16 remotePort)
{
    // The kernel's list of IPv4 TCP sockets. If it can't be read the answer is true, so the
    // caller's check fails instead of passing without having looked.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    table.readLine(); // the heading
    // Files under /proc report a size of 0, so the end is found by an empty read. A blank line
    // would still hold its newline and not end the loop.
    for (QByteArray line; !(line = table.readLine()).isEmpty();) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        // An address column reads like "0100007F:1F90", with the port in hex after the colon: 1F90
        // is 8080. A column without a colon gives port 0, which matches no real connection.
        const uint local = fields.at(1).split(':').value(1).toUInt(nullptr, 16);
        const uint remote = fields.at(2).split(':').value(1).toUInt(nullptr, 16);
        const int state = fields.at(3).toInt(nullptr, 16);
        // With both ends on one machine the connection has two rows with the ports swapped. Only
        // the row whose local port is localPort counts, so the server's own end is not mistaken
        // for this side's.
        if (local == localPort && remote == remotePort && state >= 4 && state <= 6)
            return true;
    }
    return false;
}

} // namespace

// Complete downloads: framing by length, labels, progress and the log.
class TestDownloader : public QObject, protected DownloadFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function, and again for each data
    // row. It also pairs a slot with its rows by name: speed() gets them from speed_data().
    void init();
    void cleanup();
    void downloadInPieces_data();
    void downloadInPieces();
    void labelsAndLog();
    void emptyFile();
    void announcedAgain_data();
    void announcedAgain();
    void uiRefreshIsThrottled();
    void sizesOver2GiB();
    void existingFileIsReplacedNotWrittenThrough();
    void hostilePathStaysInTheFolder();
    void ownPartialNamesAreNeverDownloaded_data();
    void ownPartialNamesAreNeverDownloaded();
    void ownFileFromOwnServer_data();
    void ownFileFromOwnServer();
    void speed_data();
    void speed();

private:
    std::unique_ptr<Downloader> makeDownloader();
};

void TestDownloader::init()
{
    setUpFixture();
}

void TestDownloader::cleanup()
{
    tearDownFixture();
}

// The downloader reports to the fixture's display and writes to the fixture's download folder. A
// test holds it in a local variable, so it is gone before cleanup() takes the fixture down.
std::unique_ptr<Downloader> TestDownloader::makeDownloader()
{
    const QString folder = m_downDir;
    auto downloader = std::make_unique<Downloader>(&m_display);
    downloader->setDownloadFolder(folder);
    return downloader;
}

void TestDownloader::downloadInPieces_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Cuts>("cuts"); // where every answer of the server is cut into reads
    QTest::addColumn<int>("requests");
    // File contents that look like protocol messages, 54 bytes long and 2160 when repeated 40
    // times. Only a reader that goes by the announced length, and does not search for tags, gets
    // them through unchanged.
    const QByteArray tags = "#FILENOTFOUND#x#FILEDOWNSTART#12#p##FILEDOWNLOADING#5#";
    QTest::newRow("whole answers") << patterned(1000) << Cuts{} << 1;
    // "#FILEDOWNLOADING#1000#" is 22 bytes: 3 bytes, then 500, then the rest.
    QTest::newRow("a chunk over three reads") << patterned(1000) << Cuts{25, 525} << 1;
    // Nine bytes end after "#FILEDOWN", a beginning that the announcement and the chunk header
    // share, so at that point the two can't be told apart.
    QTest::newRow("header split inside its tag") << patterned(1000) << Cuts{9} << 1;
    // The tag "#FILEDOWNLOADING#" takes 17 bytes, so the reads end after "1" and after "10" of
    // "1000". Taking the number before its closing "#" has come would give a length of 1 or 10.
    QTest::newRow("header split inside its number") << patterned(1000) << Cuts{18, 19} << 1;
    // The tag "#FILEDOWNSTART#" takes 15 bytes and "1000#" five more: the cuts fall inside the
    // tag, after the first digit and after the first character of the path.
    QTest::newRow("announcement split in tag, size and path")
        << patterned(1000) << Cuts{3, 16, 21} << 1;
    QTest::newRow("contents holding the tags") << tags.repeated(40) << Cuts{} << 1;
    // The header is 22 bytes, so the first cut separates it from the contents. The next ones fall
    // after the "#FILENOTFOUND#" in the contents (22 + 14), three bytes into the following tag,
    // and just before "#FILEDOWNLOADING#" (22 + 35).
    QTest::newRow("contents holding the tags, cut at them")
        << tags.repeated(40) << Cuts{22, 36, 40, 57} << 1;
    // The chunk answer is 20 bytes of header and 14 of contents, so cuts at 1 to 63 reach past its
    // end.
    QTest::newRow("every byte on its own") << QByteArray("#FILENOTFOUND#") << Cuts([] {
        Cuts all;
        for (int i = 1; i < 64; ++i)
            all << i;
        return all;
    }()) << 1;
    QTest::newRow("102400 bytes: one request") << patterned(102400) << Cuts{} << 1;
    // One byte over the limit: the second request has to ask for offset 102400 and gets a single
    // byte.
    QTest::newRow("102401 bytes: two requests") << patterned(102401) << Cuts{} << 2;
    QTest::newRow("three chunks, cut") << patterned(250000) << Cuts{30, 40000, 90000} << 3;
}

void TestDownloader::downloadInPieces()
{
    QFETCH(QByteArray, content);
    QFETCH(Cuts, cuts);
    QFETCH(int, requests);
    auto downloader = makeDownloader();
    // The spies are attached before start(), so no signal of the download can be missed.
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QSignalSpy next(downloader.get(), &Downloader::nextDownRequested);
    downloader->setReqFileName("data.bin");
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    // Read while the connection is up, because a socket that is no longer connected reports port
    // 0. With 0 the search in the connection table below would find nothing and prove nothing.
    const quint16 ownPort = m_peer->socket()->peerPort();
    QVERIFY(ownPort != 0);
    const QList<qint64> offsets = m_peer->serve(content, kServerPath, cuts);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(offsets.size(), requests);
    // The requests must follow each other without gap or overlap: 250000 bytes are asked for at 0,
    // 102400 and 204800.
    for (int i = 0; i < offsets.size(); ++i)
        QCOMPARE(offsets.at(i), qint64(i) * FileProtocol::kChunkLimit);
    QVERIFY(readFile(m_downDir + "/data.bin") == content);
    // The downloader ends every connection itself; a done one must not hold its port for the
    // next minute, or a queue of small files runs out of ports towards that server.
    QVERIFY(!heldAfterItsEnd(ownPort, m_peer->port()));
    // The request for the next download gets a wait of its own, as it need not have come by the
    // time downloadEnded is seen. The checks for an idle downloader with cleared fields follow
    // only after it.
    QTRY_COMPARE_WITH_TIMEOUT(next.size(), 1, kWaitMs);
    QVERIFY(!downloader->isBusy());
    QVERIFY(downloader->fields().RemotePath.isEmpty());
    QVERIFY(!downloader->fields().DownStream);
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

void TestDownloader::labelsAndLog()
{
    auto downloader = makeDownloader();
    QSignalSpy labels(downloader.get(), &Downloader::figuresChanged);
    QSignalSpy progress(downloader.get(), &Downloader::progressChanged);
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QCOMPARE(DownloadLabels::of(downloader->figures()), DownloadLabels::initial());
    // Before the first download the name label is a single space; after a download it rests as an
    // empty text, as the end of this test shows.
    QCOMPARE(DownloadLabels::of(downloader->figures()).filename, QString(" "));
    downloader->setReqFileName("data.bin");
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    m_peer->send(FileProtocol::fileDownStart(250000, kServerPath));
    QTRY_VERIFY_WITH_TIMEOUT(!labels.isEmpty(), kWaitMs);
    // No chunk has been sent yet, so the received size must be 0. The announced 250000 / 1024 is
    // 244.1, shown as 244.
    QCOMPARE(labelTexts(labels.first()),
             (QVariantList{"data.bin", "244 KByte", "0 KByte", "0 Kbyte/sec"}));
    QCOMPARE(progress.first(), (QVariantList{250000, 0}));
    QCOMPARE(downloader->fields().LocalPath, m_downDir + "/data.bin");
    const QByteArray content = patterned(250000);
    QCOMPARE(m_peer->takeChunkRequest(kServerPath), 0);
    m_peer->send(FileProtocol::fileDownloadingHeader(FileProtocol::kChunkLimit) +
                 content.first(FileProtocol::kChunkLimit));
    // The rest as the real server would send it.
    for (qint64 offset; (offset = m_peer->takeChunkRequest(kServerPath)) >= 0;) {
        const QByteArray chunk = content.mid(offset, FileProtocol::kChunkLimit);
        m_peer->send(FileProtocol::fileDownloadingHeader(chunk.size()) + chunk);
        if (offset + chunk.size() == content.size())
            break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).at(0).toString(), QString("data.bin 244 KByte 244 KByte"));
    QCOMPARE(log.at(1).at(0).toString(), QString(" Down OK "));
    // Last the labels rest; the progress bar keeps its maximum with the position back at 0.
    QCOMPARE(labelTexts(labels.last()), (QVariantList{"", "0 KByte", "0 KByte", "0 Kbyte/sec"}));
    QCOMPARE(progress.last(), (QVariantList{250000, 0}));
    QCOMPARE(progress.at(progress.size() - 2), (QVariantList{250000, 250000}));
    QCOMPARE(downloader->fields().LocalPath, QString());
}

void TestDownloader::emptyFile()
{
    auto downloader = makeDownloader();
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    downloader->setReqFileName("empty.bin");
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "empty.bin"));
    // An empty file is still asked for once, at offset 0, and its answer holds no bytes. The
    // checks below make sure that a file of size 0 is really created.
    QCOMPARE(m_peer->serve({}, "/s\\empty.bin", {}), QList<qint64>{0});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(log.at(0).at(0).toString(), QString("empty.bin 0 KByte 0 KByte"));
    QVERIFY(QFileInfo(m_downDir + "/empty.bin").isFile());
    QCOMPARE(QFileInfo(m_downDir + "/empty.bin").size(), 0);
}

void TestDownloader::announcedAgain_data()
{
    QTest::addColumn<bool>("withChunk"); // the announcement comes in one read with a chunk
    QTest::newRow("on its own, between chunks") << false;
    QTest::newRow("in front of the next chunk") << true;
}

// A server that says its announcement again during a download: like every announcement it shows
// both sizes as 0, and the download goes on to its end.
void TestDownloader::announcedAgain()
{
    QFETCH(bool, withChunk);
    const QByteArray content = patterned(250000);
    auto downloader = makeDownloader();
    QSignalSpy labels(downloader.get(), &Downloader::figuresChanged);
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    downloader->setReqFileName("data.bin");
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    const QByteArray again = FileProtocol::fileDownStart(content.size(), kServerPath);
    m_peer->send(again);
    QCOMPARE(m_peer->takeChunkRequest(kServerPath), 0);
    m_peer->send(chunkMessage(content, 0));
    const qint64 offset = m_peer->takeChunkRequest(kServerPath);
    QCOMPARE(offset, FileProtocol::kChunkLimit);
    // Taken after the second request has arrived and before the announcement is repeated, so
    // labels.at(before) is the first refresh after the repetition.
    const qsizetype before = labels.size();
    if (withChunk) {
        m_peer->send(again + chunkMessage(content, offset));
    } else {
        m_peer->send(again);
        // Waits until the repeated announcement has been handled. Otherwise the chunk could arrive
        // in the same read, and this row would test the same as the other one.
        QTRY_VERIFY_WITH_TIMEOUT(labels.size() > before, kWaitMs);
        m_peer->send(chunkMessage(content, offset));
    }
    // The download goes on at 204800: the repeated announcement neither sends it back to 0 nor
    // loses the chunk that came with it.
    QCOMPARE(m_peer->takeChunkRequest(kServerPath), 2 * FileProtocol::kChunkLimit);
    m_peer->send(chunkMessage(content, 2 * FileProtocol::kChunkLimit));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QVERIFY(readFile(m_downDir + "/data.bin") == content);
    QCOMPARE(labelTexts(labels.at(before)).at(1).toString(), QString("0 KByte"));
    // The first figure is the announced size, shown as 0 since the repetition; the second is what
    // was received, counted on to the end.
    QCOMPARE(log.at(0).at(0).toString(), QString("data.bin 0 KByte 244 KByte"));
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

void TestDownloader::uiRefreshIsThrottled()
{
    auto downloader = makeDownloader();
    QSignalSpy labels(downloader.get(), &Downloader::figuresChanged);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    downloader->setReqFileName("data.bin");
    QElapsedTimer clock;
    // Started before the download and read after its end, so the measured time covers every
    // refresh.
    clock.start();
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    // Two thousand reads of 50 bytes each.
    Cuts cuts;
    for (int i = 50; i < 100000; i += 50)
        cuts << i;
    m_peer->serve(patterned(100000), kServerPath, cuts);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    // The announcement, the final figures and the resting texts, plus one per refresh interval.
    const qint64 allowed = 3 + clock.elapsed() / Downloader::kUiRefreshMs + 1;
    QVERIFY2(labels.size() <= allowed, qPrintable(QString::number(labels.size())));
}

void TestDownloader::sizesOver2GiB()
{
    // More than 32 bits can hold, and only announced: the peer sends a single chunk, so no large
    // file is written.
    constexpr qint64 kSize = 5000000000LL;
    auto downloader = makeDownloader();
    QSignalSpy progress(downloader.get(), &Downloader::progressChanged);
    QSignalSpy labels(downloader.get(), &Downloader::figuresChanged);
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    downloader->setReqFileName("big.bin");
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "big.bin"));
    m_peer->send(FileProtocol::fileDownStart(kSize, "/s\\big.bin"));
    QCOMPARE(m_peer->takeChunkRequest("/s\\big.bin"), 0);
    QCOMPARE(downloader->fields().FileSize, kSize);
    QCOMPARE(labelTexts(labels.first()).at(1).toString(), QString("4882812 KByte"));
    // The bar gets values that fit an int, in proportion.
    QCOMPARE(progress.first(), (QVariantList{int(kSize / 3), 0}));
    m_peer->send(FileProtocol::fileDownloadingHeader(FileProtocol::kChunkLimit) +
                 patterned(FileProtocol::kChunkLimit));
    QCOMPARE(m_peer->takeChunkRequest("/s\\big.bin"), FileProtocol::kChunkLimit);
    // The server goes away: the partial file stays for the next Down and the log says why.
    m_peer->socket()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    QVERIFY(!QFileInfo::exists(m_downDir + "/big.bin"));
    // What was received stays under a hidden name of its own, so big.bin does not appear until it
    // is complete.
    QCOMPARE(QFileInfo(m_downDir + "/.big.bin.mornet-part").size(), FileProtocol::kChunkLimit);
    QCOMPARE(log.last().at(0).toString(),
             QString("big.bin Down failed: the server closed the connection"
                     " (100 KByte kept for the next Down)"));
    // The size over 2 GiB is recorded whole: the next Down resumes, not starts over.
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, "big.bin"));
    m_peer->send(FileProtocol::fileDownStart(kSize, "/s\\big.bin"));
    // The resumed download starts before the end of the kept 102400 bytes and asks for the last
    // kResumeCheckBytes of them again. Had the recorded size been cut to 32 bits, it would read
    // 705032704 and not match the announced one.
    QCOMPARE(m_peer->takeChunkRequest("/s\\big.bin"),
             FileProtocol::kChunkLimit - Downloader::kResumeCheckBytes);
}

void TestDownloader::existingFileIsReplacedNotWrittenThrough()
{
    const QString elsewhere = m_root->filePath("elsewhere.txt");
    QFile keep(elsewhere);
    QVERIFY(keep.open(QIODevice::WriteOnly) && keep.write("keep me") == 7);
    keep.close();
    // data.bin in the download folder is now a symbolic link to the file outside it. Opening it
    // for writing would change that file.
    QVERIFY(QFile::link(elsewhere, m_downDir + "/data.bin"));
    auto downloader = makeDownloader();
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    downloader->setReqFileName("data.bin");
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    m_peer->serve("fresh", kServerPath, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(readFile(elsewhere), QByteArray("keep me"));
    // The link itself must have given way to a regular file, while its former target keeps its
    // contents.
    QVERIFY(!QFileInfo(m_downDir + "/data.bin").isSymLink());
    QCOMPARE(readFile(m_downDir + "/data.bin"), QByteArray("fresh"));
}

void TestDownloader::ownPartialNamesAreNeverDownloaded_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("partial") << QByteArray(".data.bin.mornet-part");
    QTest::newRow("record") << QByteArray(".data.bin.mornet-part.info");
}

// A peer offering a file under the name of this copy's own partial download (or its record)
// must not replace it: the next Down of the real file would resume on the peer's bytes.
void TestDownloader::ownPartialNamesAreNeverDownloaded()
{
    QFETCH(QByteArray, name);
    const QString local = m_downDir + "/" + QString::fromUtf8(name);
    QFile kept(local);
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("ours") == 4);
    kept.close();
    auto downloader = makeDownloader();
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    downloader->setReqFileName(name);
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, name));
    // The name is refused only after the file request has gone out, which the line above has
    // taken. How many chunks are asked for before that is left open, so the returned offsets are
    // not compared.
    m_peer->serve("poison", "C:\\share\\" + name, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    QCOMPARE(readFile(local), QByteArray("ours"));
    QVERIFY2(log.last().at(0).toString().contains("a name this copy keeps its unfinished"),
             qPrintable(log.last().at(0).toString()));
}

void TestDownloader::hostilePathStaysInTheFolder()
{
    auto downloader = makeDownloader();
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    downloader->setReqFileName("evil.txt");
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "evil.txt"));
    // Both separators are mixed on purpose. Cutting only at the last backslash would leave
    // "../../evil.txt", which leads out of the download folder.
    m_peer->serve("evil", "share\\..\\../../evil.txt", {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(readFile(m_downDir + "/evil.txt"), QByteArray("evil"));
    // The download folder must still be the only entry in the fixture's root, so nothing was
    // written beside it.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{"down"});
}

void TestDownloader::ownFileFromOwnServer_data()
{
    QTest::addColumn<bool>("sameFolder"); // the download folder is the shared folder as well
    QTest::newRow("file in the download folder") << false;
    QTest::newRow("download folder shared as well") << true;
}

// Down on one's own entry: this copy's server announces the file in the download folder and
// this copy's downloader fetches it into the same place. The file comes out as it was.
void TestDownloader::ownFileFromOwnServer()
{
    QFETCH(bool, sameFolder);
    const QByteArray content = patterned(250000);
    QFile own(m_downDir + "/own.bin");
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write(content) == content.size());
    own.close();
    // With a separate share that folder stays empty, and the server can find own.bin only in the
    // download folder, its second one.
    const QString share = sameFolder ? m_downDir : m_root->filePath("share");
    QVERIFY(QDir().mkpath(share));
    auto downloader = makeDownloader();
    FileServer server(&m_display);
    server.setFolders(share, m_downDir);
    // Port 0 lets the system choose a free port, so tests running at the same time don't collide;
    // port() then tells which one it was.
    QVERIFY(server.listen(0, QHostAddress::LocalHost));
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    downloader->setReqFileName("own.bin");
    QVERIFY(downloader->start("127.0.0.1", server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QVERIFY2(ended.at(0).at(0).toBool(), qPrintable(log.last().at(0).toString()));
    QCOMPARE(log.last().at(0).toString(), QString(" Down OK "));
    QVERIFY(readFile(m_downDir + "/own.bin") == content);
    // Hidden entries are listed too, because the names of a partial file and its record begin with
    // a dot and leftovers would go unnoticed.
    QCOMPARE(QDir(m_downDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{"own.bin"});
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

void TestDownloader::speed_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("speed");
    // Bytes are cut to whole KiB before anything else: 1023 gives 0 KiB and so 0. Multiplying by
    // 1000 first would give 199 here.
    QTest::newRow("under one KiB shows 0") << qint64(1023) << qint64(5) << qint64(0);
    QTest::newRow("elapsed 0 counts as 1") << qint64(1024) << qint64(0) << qint64(1000);
    QTest::newRow("one KiB in a millisecond") << qint64(1024) << qint64(1) << qint64(1000);
    // 10 KiB * 1000 / 3000 ms is 3.33, shown as 3.
    QTest::newRow("remainder dropped") << qint64(10 * 1024) << qint64(3000) << qint64(3);
    // Both the byte count and the product 3145728 * 1000 are beyond a signed 32-bit number.
    QTest::newRow("past 32 bits") << qint64(3) * 1024 * 1024 * 1024 << qint64(1000)
                                  << qint64(3145728);
    QTest::newRow("a terabyte in a millisecond")
        << (qint64(1) << 40) << qint64(1) << (qint64(1) << 30) * 1000;
}

void TestDownloader::speed()
{
    QFETCH(qint64, received);
    QFETCH(qint64, elapsed);
    QFETCH(qint64, speed);
    QCOMPARE(DownloadFigures::speedOf(received, elapsed), speed);
    QCOMPARE(DownloadLabels::speedText(received, elapsed), QString::number(speed) + " KByte/sec");
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDownloader)
#include "tst_downloader.moc"
