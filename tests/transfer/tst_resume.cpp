#include "common/testfiles.h"
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "net/peernetwork.h"
#include "transfer/downloader.h"
#include "transfer/downloadfixture.h"
#include "transfer/downloadqueue.h"

#include <QtTest>

#include <unistd.h>

namespace {

constexpr int kWaitMs = FakeFilePeer::kWaitMs;
constexpr qint64 kChunk = FileProtocol::kChunkLimit;
constexpr qint64 kFileSize = 250000;
const QByteArray kPath = "/srv/share\\data.bin";
const QByteArray kOtherServer = "127.0.0.2";
const QString kPartialName = ".data.bin.mornet-part";
const QString kRecordName = ".data.bin.mornet-part.info";
// Past the age at which partial files are removed at start.
constexpr int kStaleDays = 31;
constexpr qint64 kSpeedChunks = 10;
constexpr int kHoldMs = 500;
constexpr qint64 kCheck = Downloader::kResumeCheckBytes;

// Where the first chunk request of a download that resumes kept bytes asks from: a stretch
// before their end comes again, to be compared with them.
qint64 firstOffset(qint64 kept)
{
    return kept - std::min(kept, kCheck);
}

} // namespace

// A download cut off before its end keeps every byte received, and the next Down of the same
// file from the same server goes on where it stopped, once the last bytes kept match the
// server's again, to a file equal byte for byte to the server's. A partial file of another size,
// path or server is never resumed, nor one whose bytes no longer match the server's file.
class TestResume : public QObject, protected DownloadFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void interruptedThenResumed_data();
    void interruptedThenResumed();
    void otherOriginStartsFromZero_data();
    void otherOriginStartsFromZero();
    void changedOnServerStartsOver_data();
    void changedOnServerStartsOver();
    void cutWhileComparing_data();
    void cutWhileComparing();
    void foreignPartialIsNeverResumed();
    void refusal_data();
    void refusal();
    void sessionStoppedMidDownloadResumesNextTime();
    void speedCountsOnlyThisConnection();

private:
    std::unique_ptr<Downloader> makeDownloader();
    void interrupt(Downloader &downloader, const QByteArray &content, int wholeChunks,
                   bool midChunk);
};

void TestResume::init()
{
    setUpFixture();
}

void TestResume::cleanup()
{
    tearDownFixture();
}

std::unique_ptr<Downloader> TestResume::makeDownloader()
{
    auto downloader = std::make_unique<Downloader>(&m_display);
    downloader->setDownloadFolder(m_downDir);
    downloader->setReqFileName("data.bin");
    return downloader;
}

// Lets the fake server give wholeChunks chunks (and half of the next one when midChunk), then
// close the connection.
void TestResume::interrupt(Downloader &downloader, const QByteArray &content, int wholeChunks,
                           bool midChunk)
{
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    QVERIFY(downloader.start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(m_peer->connections == 0 ? 1 : m_peer->connections + 1,
                                    "data.bin"));
    m_peer->send(FileProtocol::fileDownStart(content.size(), kPath));
    for (int i = 0; i < wholeChunks; ++i) {
        QCOMPARE(m_peer->takeChunkRequest(kPath), i * kChunk);
        m_peer->send(chunkMessage(content, i * kChunk));
    }
    QCOMPARE(m_peer->takeChunkRequest(kPath), wholeChunks * kChunk);
    if (midChunk)
        m_peer->send(chunkMessage(content, wholeChunks * kChunk).first(kChunk / 2));
    m_peer->socket()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), false);
}

void TestResume::interruptedThenResumed_data()
{
    QTest::addColumn<int>("wholeChunks");
    QTest::addColumn<bool>("midChunk");
    QTest::newRow("at a chunk boundary") << 2 << false;
    QTest::newRow("in the middle of a chunk") << 1 << true;
    QTest::newRow("before the first chunk") << 0 << false;
}

void TestResume::interruptedThenResumed()
{
    QFETCH(int, wholeChunks);
    QFETCH(bool, midChunk);
    const QByteArray content = patterned(kFileSize, 7);
    auto downloader = makeDownloader();
    interrupt(*downloader, content, wholeChunks, midChunk);
    // Every byte that came, those of the half chunk too; nothing at all when none came.
    const qint64 header = FileProtocol::fileDownloadingHeader(kChunk).size();
    const qint64 kept = wholeChunks * kChunk + (midChunk ? kChunk / 2 - header : 0);
    if (kept > 0)
        QCOMPARE(readFile(m_downDir + '/' + kPartialName), content.first(kept));
    QCOMPARE(QFileInfo::exists(m_downDir + '/' + kPartialName), kept > 0);
    QCOMPARE(QFileInfo::exists(m_downDir + '/' + kRecordName), kept > 0);
    QVERIFY(!QFileInfo::exists(m_downDir + "/data.bin"));

    QSignalSpy labels(downloader.get(), &Downloader::figuresChanged);
    QSignalSpy progress(downloader.get(), &Downloader::progressChanged);
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, "data.bin"));
    const QList<qint64> offsets = m_peer->serve(content, kPath, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QVERIFY(!offsets.isEmpty());
    QCOMPARE(offsets.first(), firstOffset(kept));
    QVERIFY(readFile(m_downDir + "/data.bin") == content);
    QCOMPARE(QDir(m_downDir).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    // The user sees where it went on from: the log, the received label and the bar.
    const QString kb = QString::number(kept / 1024) + " KByte";
    QCOMPARE(labelTexts(labels.first()),
             (QVariantList{"data.bin", "244 KByte", kb, "0 Kbyte/sec"}));
    QCOMPARE(progress.first(), (QVariantList{int(kFileSize), int(kept)}));
    QStringList lines;
    for (const QVariantList &line : log)
        lines << line.at(0).toString();
    const QStringList resumedLine{"data.bin resumed at " + kb};
    QCOMPARE(lines.first(lines.size() - 2), kept > 0 ? resumedLine : QStringList());
}

void TestResume::otherOriginStartsFromZero_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("the file grew") << kFileSize + 1 << kPath << QByteArray("127.0.0.1");
    QTest::newRow("the file shrank") << kChunk / 2 << kPath << QByteArray("127.0.0.1");
    QTest::newRow("another path") << kFileSize << QByteArray("/srv/other\\data.bin")
                                  << QByteArray("127.0.0.1");
    QTest::newRow("another server, same path and size") << kFileSize << kPath << kOtherServer;
}

void TestResume::otherOriginStartsFromZero()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, address);
    auto downloader = makeDownloader();
    interrupt(*downloader, patterned(kFileSize, 7), 2, false);
    QCOMPARE(QFileInfo(m_downDir + '/' + kPartialName).size(), 2 * kChunk);

    // Other bytes: a client that mixed them with the partial file would not get them whole.
    const QByteArray content = patterned(size, 91);
    FakeFilePeer other{QHostAddress(QString::fromLatin1(address))};
    FakeFilePeer &server = address == kOtherServer ? other : *m_peer;
    const int connection = address == kOtherServer ? 1 : 2;
    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QVERIFY(downloader->start(QString::fromLatin1(address), server.port()));
    QVERIFY(server.takeFileRequest(connection, "data.bin"));
    const QList<qint64> offsets = server.serve(content, path, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QVERIFY(!offsets.isEmpty());
    QCOMPARE(offsets.first(), 0);
    QVERIFY(readFile(m_downDir + "/data.bin") == content);
    QCOMPARE(QDir(m_downDir).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    for (const QVariantList &line : log)
        QVERIFY(!line.at(0).toString().contains("resumed"));
}

// A second name of a file outside the download folder put in place of the kept bytes: the next
// Down neither reads nor writes that file, starts from zero, and says why.
void TestResume::foreignPartialIsNeverResumed()
{
    auto downloader = makeDownloader();
    const QByteArray content = patterned(kFileSize, 7);
    interrupt(*downloader, content, 2, false);
    const QString partial = m_downDir + '/' + kPartialName;
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString outside = elsewhere.filePath("precious");
    QVERIFY(QFile::rename(partial, outside));
    QCOMPARE(::link(QFile::encodeName(outside).constData(), QFile::encodeName(partial).constData()),
             0);
    const QByteArray outsideBytes = readFile(outside);

    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, "data.bin"));
    const QList<qint64> offsets = m_peer->serve(content, kPath, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(offsets.value(0, -1), 0);
    QVERIFY(readFile(m_downDir + "/data.bin") == content);
    QVERIFY(readFile(outside) == outsideBytes);
    QVERIFY2(log.at(0).at(0).toString().startsWith("data.bin starts anew: " + partial +
                                                   " or its record was not a plain file"),
             qPrintable(log.at(0).at(0).toString()));
}

void TestResume::refusal_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("kept");
    QTest::newRow("by the server the bytes came from") << QByteArray("127.0.0.1") << false;
    QTest::newRow("by another server") << kOtherServer << true;
}

void TestResume::refusal()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, kept);
    auto downloader = makeDownloader();
    interrupt(*downloader, patterned(kFileSize, 7), 1, false);
    FakeFilePeer other{QHostAddress(QString::fromLatin1(address))};
    FakeFilePeer &server = address == kOtherServer ? other : *m_peer;
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QVERIFY(downloader->start(QString::fromLatin1(address), server.port()));
    QVERIFY(server.takeFileRequest(address == kOtherServer ? 1 : 2, "data.bin"));
    server.send("#FILENOTFOUND#");
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    const QStringList left = QDir(m_downDir).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, kept ? (QStringList{kPartialName, kRecordName}) : QStringList());
}

// Closing the window runs the stop sequence and ends the session with a download under way: its
// bytes stay. The next start clears out partial files left for a month but not these, its scan
// does not list them, and Down of the same entry goes on from them.
void TestResume::sessionStoppedMidDownloadResumesNextTime()
{
    const QByteArray content = patterned(kFileSize, 7);
    const QByteArray entry = "127.0.0.1 | data.bin |    244 KB";
    const QString program = m_root->filePath("program");
    QVERIFY(QDir().mkpath(program));
    QVERIFY(writeFile(program + "/mornet.INI",
                      "[PEER]\r\nID=kim\r\nDownDir=" + m_downDir.toLocal8Bit() + "\r\n"));
    auto session = headlessSession(program, &m_display, "127.0.0.1", 0, m_peer->port());
    session->start();
    session->queue()->downCommand(entry);
    QVERIFY(m_peer->takeFileRequest(1, "data.bin"));
    m_peer->send(FileProtocol::fileDownStart(content.size(), kPath));
    QCOMPARE(m_peer->takeChunkRequest(kPath), 0);
    m_peer->send(chunkMessage(content, 0));
    QCOMPARE(m_peer->takeChunkRequest(kPath), kChunk);
    session->stop();
    session.reset();
    QCOMPARE(readFile(m_downDir + '/' + kPartialName), content.first(kChunk));
    // What a download abandoned long ago left beside it.
    const QStringList stale{".old.bin.mornet-part", ".old.bin.mornet-part.info"};
    for (const QString &name : stale) {
        QFile file(m_downDir + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-kStaleDays),
                                 QFileDevice::FileModificationTime));
    }

    session = headlessSession(program, &m_display, "127.0.0.1", 0, m_peer->port());
    session->start();
    QCOMPARE(QDir(m_downDir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{kPartialName, kRecordName}));
    QCOMPARE(session->network()->files()->rows(), QList<QByteArray>());
    QSignalSpy log(session->downloader(), &Downloader::logLine);
    QSignalSpy ended(session->downloader(), &Downloader::downloadEnded);
    session->queue()->downCommand(entry);
    QVERIFY(m_peer->takeFileRequest(2, "data.bin"));
    const QList<qint64> offsets = m_peer->serve(content, kPath, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(offsets.value(0, -1), firstOffset(kChunk));
    QVERIFY(readFile(m_downDir + "/data.bin") == content);
    QCOMPARE(log.first().at(0).toString(), QString("data.bin resumed at 100 KByte"));
}

// The speed shown counts the bytes that came over this connection, not those resumed: nine
// chunks of ten were kept and the server holds its answer back for a while, so the true speed
// is at most what came over this connection over that while.
void TestResume::speedCountsOnlyThisConnection()
{
    const QByteArray content = patterned(kSpeedChunks * kChunk, 3);
    auto downloader = makeDownloader();
    interrupt(*downloader, content, kSpeedChunks - 1, false);
    QSignalSpy labels(downloader.get(), &Downloader::figuresChanged);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, "data.bin"));
    m_peer->send(FileProtocol::fileDownStart(content.size(), kPath));
    qint64 offset = m_peer->takeChunkRequest(kPath);
    const qint64 first = firstOffset((kSpeedChunks - 1) * kChunk);
    QCOMPARE(offset, first);
    // The slow server of this case, not a wait for something to happen.
    QTest::qWait(kHoldMs);
    for (;;) {
        m_peer->send(chunkMessage(content, offset));
        if (offset + kChunk >= content.size())
            break;
        offset = m_peer->takeChunkRequest(kPath);
        QVERIFY(offset > 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    // The labels at the end of the download, before the idle ones.
    QVERIFY(labels.size() >= 2);
    const QString fast = labelTexts(labels.at(labels.size() - 2)).at(3).toString();
    QVERIFY2(fast.endsWith(" KByte/sec"), qPrintable(fast));
    const qint64 shown = fast.split(' ').first().toLongLong();
    const qint64 atMost = (content.size() - first) / 1024 * 1000 / kHoldMs;
    QVERIFY2(shown <= atMost, qPrintable(QString("%1 > %2").arg(fast).arg(atMost)));
}

void TestResume::changedOnServerStartsOver_data()
{
    QTest::addColumn<qint64>("changedAt"); // the byte that differs now
    const qint64 kept = 2 * kChunk;
    QTest::newRow("the last byte kept") << kept - 1;
    QTest::newRow("the first byte compared") << firstOffset(kept);
}

// The server's file took other bytes of the same size between two Downs: the bytes kept would
// make a mix of old and new, so the download starts over on the same connection, and says why.
void TestResume::changedOnServerStartsOver()
{
    QFETCH(qint64, changedAt);
    const QByteArray old = patterned(kFileSize, 7);
    auto downloader = makeDownloader();
    interrupt(*downloader, old, 2, false);
    QByteArray now = old;
    now[changedAt] = char(now[changedAt] ^ 0x5A);

    QSignalSpy log(downloader.get(), &Downloader::logLine);
    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, "data.bin"));
    const QList<qint64> offsets = m_peer->serve(now, kPath, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(offsets, (QList<qint64>{firstOffset(2 * kChunk), 0, kChunk, 2 * kChunk}));
    QVERIFY(readFile(m_downDir + "/data.bin") == now);
    QCOMPARE(QDir(m_downDir).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    QStringList lines;
    for (const QVariantList &line : log)
        lines << line.at(0).toString();
    QCOMPARE(lines.first(2), (QStringList{"data.bin resumed at 200 KByte",
                                          "data.bin starts over: the 200 KByte kept from before "
                                          "differ from the file on the server"}));
}

void TestResume::cutWhileComparing_data()
{
    QTest::addColumn<bool>("same"); // the bytes that came match those kept
    QTest::newRow("matching so far: the bytes stay") << true;
    QTest::newRow("differing: the bytes go") << false;
}

// The server goes away while the stretch to compare comes again: what it sent decides whether
// the bytes kept are worth keeping.
void TestResume::cutWhileComparing()
{
    QFETCH(bool, same);
    const QByteArray content = patterned(kFileSize, 7);
    auto downloader = makeDownloader();
    interrupt(*downloader, content, 2, false);
    QByteArray now = content;
    if (!same)
        now[firstOffset(2 * kChunk) + 10] = 'x';

    QSignalSpy ended(downloader.get(), &Downloader::downloadEnded);
    QVERIFY(downloader->start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, "data.bin"));
    m_peer->send(FileProtocol::fileDownStart(content.size(), kPath));
    QCOMPARE(m_peer->takeChunkRequest(kPath), firstOffset(2 * kChunk));
    m_peer->send(chunkMessage(now, firstOffset(2 * kChunk)).first(kCheck / 2));
    m_peer->socket()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    if (same) {
        QCOMPARE(readFile(m_downDir + '/' + kPartialName), content.first(2 * kChunk));
        QCOMPARE(QDir(m_downDir).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{kPartialName, kRecordName}));
    } else {
        QCOMPARE(QDir(m_downDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestResume)
#include "tst_resume.moc"
