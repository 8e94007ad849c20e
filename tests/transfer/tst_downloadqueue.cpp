#include "common/headlesssession.h"
#include "common/recorders.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/fakefilepeer.h"
#include "transfer/fileserver.h"

#include <QtTest>

namespace {

constexpr int kWaitMs = FakeFilePeer::kWaitMs;

QByteArray entry(const QByteArray &address, const QByteArray &name)
{
    return address + " | " + name + " |    1 KB";
}

} // namespace

// The Down command, the queue of reserved downloads and the whole path over loopback.

// A queue whose downloads go to a fake file server.
struct QueueRig
{
    explicit QueueRig(MessageDisplay *display) : downloader(display), queue(&downloader, display)
    {
        queue.setPort(peer.port());
    }

    FakeFilePeer peer;
    Downloader downloader;
    DownloadQueue queue;
};

class TestDownloadQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noSelectionDoesNothing();
    void idleStartsAtOnce();
    void busyReservesAndKeepsTheRunningName();
    void reservingWhileConnecting();
    void cannotStart_data();
    void cannotStart();
    void cancelReservation();
    void peerNotRunningMovesOn();
    void serverGoneWaitsAndResumes();
    void noFolderSetGoesToTheDefault();
    void retriesBackOff();
    void threeReservedFilesEndToEnd();
    void nextStartsWhileTheLastIsFlushed();

private:
    void writeShared(const QByteArray &name, qsizetype size);

    std::unique_ptr<QTemporaryDir> m_root;
    RecordingDisplay m_display;
};

void TestDownloadQueue::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(m_root->filePath("down")));
    m_display = RecordingDisplay();
}

void TestDownloadQueue::noSelectionDoesNothing()
{
    Downloader downloader(&m_display);
    DownloadQueue queue(&downloader, &m_display);
    queue.downCommand(std::nullopt);
    QVERIFY(!downloader.isBusy());
    QCOMPARE(queue.reserved()->count(), 0);
    QVERIFY(m_display.messages.isEmpty());
}

void TestDownloadQueue::idleStartsAtOnce()
{
    QueueRig rig(&m_display);
    rig.queue.downCommand(entry("127.0.0.1", "a.txt"));
    QVERIFY(rig.peer.takeFileRequest(1, "a.txt"));
    QCOMPARE(rig.queue.reserved()->count(), 0);
}

void TestDownloadQueue::busyReservesAndKeepsTheRunningName()
{
    QueueRig rig(&m_display);
    rig.queue.downCommand(entry("127.0.0.1", "a.txt"));
    QVERIFY(rig.peer.takeFileRequest(1, "a.txt"));
    rig.queue.downCommand(entry("127.0.0.1", "b.txt"));
    rig.queue.downCommand(entry("127.0.0.1", "B.TXT").toUpper()); // equal but for letter case
    rig.queue.downCommand(entry("127.0.0.1", "a.txt"));           // the running one, again
    QCOMPARE(rig.queue.reserved()->rows(),
             (QList<QByteArray>{entry("127.0.0.1", "b.txt"), entry("127.0.0.1", "a.txt")}));
    QCOMPARE(rig.downloader.fields().ReqFileName, QByteArray("a.txt"));
    QCOMPARE(rig.peer.connections, 1);
}

void TestDownloadQueue::reservingWhileConnecting()
{
    QueueRig rig(&m_display);
    rig.queue.downCommand(entry("127.0.0.1", "first.txt"));
    // No event has run yet: the connection is still being made.
    rig.queue.downCommand(entry("127.0.0.1", "second.txt"));
    QCOMPARE(rig.queue.reserved()->rows(), QList<QByteArray>{entry("127.0.0.1", "second.txt")});
    // The request sent once connected carries the first name.
    QVERIFY(rig.peer.takeFileRequest(1, "first.txt"));
}

void TestDownloadQueue::cannotStart_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("empty address") << QByteArray();
    QTest::newRow("host name") << QByteArray("localhost");
    // Both would parse as some other address: nothing may be started towards them.
    QTest::newRow("three numbers") << QByteArray("127.1.1");
    QTest::newRow("leading zero") << QByteArray("127.0.0.01");
    QTest::newRow("IPv6") << QByteArray("::1");
}

void TestDownloadQueue::cannotStart()
{
    QFETCH(QByteArray, address);
    Downloader downloader(&m_display);
    DownloadQueue queue(&downloader, &m_display);
    const QString cannot = QString::fromUtf8(DownloadQueue::kCannotDownloadText);
    queue.downCommand(entry(address, "a.txt"));
    QCOMPARE(m_display.messages, QStringList{cannot});
    QVERIFY(!downloader.isBusy());
    // From the queue: the entry is taken and lost, and the queue does not move on by itself.
    queue.ReserveDown(entry(address, "b.txt"));
    queue.ReserveDown(entry(address, "c.txt"));
    queue.StartNextDown();
    QCOMPARE(m_display.messages, (QStringList{cannot, cannot}));
    QCOMPARE(queue.reserved()->rows(), QList<QByteArray>{entry(address, "c.txt")});
}

void TestDownloadQueue::cancelReservation()
{
    Downloader downloader(&m_display);
    DownloadQueue queue(&downloader, &m_display);
    for (const QByteArray name : {"a", "b", "c"})
        queue.ReserveDown(entry("1.2.3.4", name));
    queue.cancelReservation(-1);
    QCOMPARE(queue.reserved()->count(), 3);
    queue.cancelReservation(1);
    QCOMPARE(queue.reserved()->rows(),
             (QList<QByteArray>{entry("1.2.3.4", "a"), entry("1.2.3.4", "c")}));
}

void TestDownloadQueue::peerNotRunningMovesOn()
{
    FakeFilePeer peer; // listens on 127.0.0.1 only: 127.0.0.2 refuses the connection
    // The session wires a finished download to the next reservation, as in the program.
    const auto session = headlessSession(m_root->path(), &m_display, "127.0.0.1", 0, peer.port());
    DownloadQueue &queue = *session->queue();
    QSignalSpy log(session->downloader(), &Downloader::logLine);
    queue.ReserveDown(entry("127.0.0.2", "gone.txt"));
    queue.ReserveDown(entry("127.0.0.1", "there.txt"));
    queue.StartNextDown();
    QVERIFY(peer.takeFileRequest(1, "there.txt"));
    // A refused connection may pass (the copy may be restarting): a log line and no box, and
    // the reservation waits for its server while the other server's runs.
    QVERIFY(m_display.messages.isEmpty());
    QVERIFY(log.at(0).at(0).toString().startsWith("gone.txt Down failed: "));
    QCOMPARE(queue.reserved()->rows(), QList<QByteArray>{entry("127.0.0.2", "gone.txt")});
    QVERIFY(queue.reserved()->index(0).data().toString().contains("(waiting: "));
    QVERIFY(!queue.waitingReason("127.0.0.2").isEmpty());
    QVERIFY(queue.waitingReason("127.0.0.1").isEmpty());
}

void TestDownloadQueue::serverGoneWaitsAndResumes()
{
    FakeFilePeer peer;
    const QString down = m_root->filePath("down");
    QVERIFY(QDir().mkpath(down));
    const auto session = headlessSession(m_root->path(), &m_display, "127.0.0.1", 0, peer.port());
    setSessionSettings(*session, "kim", QString(), down);
    session->setRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
    DownloadQueue &queue = *session->queue();
    QSignalSpy log(session->downloader(), &Downloader::logLine);
    QSignalSpy ended(session->downloader(), &Downloader::downloadEnded);
    const QByteArray path = "/srv/share\\big.bin";
    QByteArray content(3 * FileProtocol::kChunkLimit, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 253);

    queue.downCommand(entry("127.0.0.1", "big.bin"));
    QVERIFY(peer.takeFileRequest(1, "big.bin"));
    peer.send(FileProtocol::fileDownStart(content.size(), path));
    QCOMPARE(peer.takeChunkRequest(path), 0);
    const QByteArray first = content.first(FileProtocol::kChunkLimit);
    peer.send(FileProtocol::fileDownloadingHeader(first.size()) + first);
    QCOMPARE(peer.takeChunkRequest(path), FileProtocol::kChunkLimit);
    peer.reset(); // the serving copy goes away midway

    // Tried again by itself after the delay, it resumes: the first chunk asks again for the end
    // of the bytes kept, to compare them, and only the rest follows.
    QVERIFY(peer.takeFileRequest(2, "big.bin"));
    const QList<qint64> offsets = peer.serve(content, path, {});
    QCOMPARE(offsets.value(0), FileProtocol::kChunkLimit - Downloader::kResumeCheckBytes);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, kWaitMs);
    QCOMPARE(ended.at(1).at(0).toBool(), true);
    QFile file(down + "/big.bin");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == content);
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
    QCOMPARE(queue.reserved()->count(), 0);
    QVERIFY(queue.waitingReason("127.0.0.1").isEmpty());
    QStringList lines;
    for (const QList<QVariant> &args : log)
        lines << args.at(0).toString();
    QVERIFY2(lines.filter("big.bin resumed at 100 KByte").size() == 1,
             qPrintable(lines.join('\n')));
}

void TestDownloadQueue::noFolderSetGoesToTheDefault()
{
    FakeFilePeer peer;
    SessionOptions options =
        headlessOptions(m_root->path(), &m_display, "127.0.0.1", 0, peer.port());
    // Not there yet: the first download makes it.
    const QString fallback = m_root->filePath("home/Downloads");
    options.defaultDownloadFolder = fallback;
    MornetSession session(options);
    setSessionSettings(session, "kim", QString(), QString());
    QCOMPARE(session.downloadFolder(), fallback);
    QSignalSpy ended(session.downloader(), &Downloader::downloadEnded);
    session.queue()->downCommand(entry("127.0.0.1", "first.txt"));
    QVERIFY(peer.takeFileRequest(1, "first.txt"));
    peer.serve("hello", "/srv/share\\first.txt", {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QFile file(fallback + "/first.txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("hello"));
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
    // The default is only for downloads: it is not offered to others.
    QCOMPARE(session.settings().downDir, QByteArray());
    // A folder set wins over it.
    setSessionSettings(session, "kim", QString(), m_root->filePath("down"));
    QCOMPARE(session.downloadFolder(), m_root->filePath("down"));
}

void TestDownloadQueue::retriesBackOff()
{
    FakeFilePeer peer; // listens on 127.0.0.1 only: 127.0.0.2 refuses every connection
    const auto session = headlessSession(m_root->path(), &m_display, "127.0.0.1", 0, peer.port());
    // Long enough apart that each delay is read before the next refusal.
    session->setRetryDelays(std::chrono::milliseconds(200), std::chrono::milliseconds(700));
    DownloadQueue &queue = *session->queue();
    QSignalSpy interrupted(session->downloader(), &Downloader::interrupted);
    queue.downCommand(entry("127.0.0.2", "gone.txt"));
    // Each refusal doubles the delay, up to the longest.
    const QList<int> delays{200, 400, 700, 700};
    for (qsizetype i = 0; i < delays.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(interrupted.size(), i + 1, kWaitMs);
        QCOMPARE(queue.retryDelay("127.0.0.2").count(), delays.at(i));
    }
    QVERIFY(m_display.messages.isEmpty());
}

void TestDownloadQueue::writeShared(const QByteArray &name, qsizetype size)
{
    QVERIFY(QDir().mkpath(m_root->filePath("share")));
    QFile file(m_root->filePath("share/" + QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + size) % 251);
    QCOMPARE(file.write(bytes), size);
}

void TestDownloadQueue::threeReservedFilesEndToEnd()
{
    // The serving copy.
    const QList<QPair<QByteArray, qsizetype>> files = {
        {"one.bin", 300000}, {"two.bin", 1}, {"three.bin", 102401}};
    for (const auto &[name, size] : files)
        writeShared(name, size);
    QVERIFY(QDir().mkpath(m_root->filePath("serving")) &&
            QDir().mkpath(m_root->filePath("getting")));
    const auto serving = headlessSession(m_root->filePath("serving"), &m_display, "127.0.0.1");
    setSessionSettings(*serving, "lee", m_root->filePath("share"), m_root->filePath("empty"));
    FileServer &server = *serving->fileServer();
    // The downloading copy: two sessions wired as the program wires them.
    const auto getting = headlessSession(m_root->filePath("getting"), &m_display, "127.0.0.2", 0,
                                         serving->filePort());
    setSessionSettings(*getting, "kim", QString(), m_root->filePath("down"));
    DownloadQueue &queue = *getting->queue();
    QSignalSpy log(getting->downloader(), &Downloader::logLine);
    QSignalSpy ended(getting->downloader(), &Downloader::downloadEnded);

    for (const auto &[name, size] : files)
        queue.downCommand(entry("127.0.0.1", name)); // the first starts, two are reserved
    QCOMPARE(queue.reserved()->count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 3 * kWaitMs);
    QStringList lines;
    for (const QList<QVariant> &line : log)
        lines << line.at(0).toString();
    QCOMPARE(lines,
             (QStringList{"one.bin 292 KByte 292 KByte", " Down OK ", "two.bin 0 KByte 0 KByte",
                          " Down OK ", "three.bin 100 KByte 100 KByte", " Down OK "}));
    for (const auto &[name, size] : files) {
        QFile sent(m_root->filePath("share/" + QString::fromLatin1(name)));
        QFile got(m_root->filePath("down/" + QString::fromLatin1(name)));
        QVERIFY(sent.open(QIODevice::ReadOnly) && got.open(QIODevice::ReadOnly));
        QVERIFY2(sent.readAll() == got.readAll(), name.constData());
    }
    QCOMPARE(queue.reserved()->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.clients()->count(), 0, kWaitMs);
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

// Once every byte of a download is in, the next reservation starts while the writer flushes and
// renames it; the first counts as completed only when it is on the disk, and before the second.
// The same file again waits for that flush, or its new partial file would replace the one being
// renamed.
void TestDownloadQueue::nextStartsWhileTheLastIsFlushed()
{
    QueueRig rig(&m_display);
    const QString down = m_root->filePath("down");
    rig.downloader.setDownloadFolder(down);
    QObject::connect(&rig.downloader, &Downloader::nextDownRequested, &rig.queue,
                     &DownloadQueue::StartNextDown);
    QByteArray content(250000, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 253);
    QStringList events;
    QObject::connect(&rig.downloader, &Downloader::transferred, [&] {
        events << QStringLiteral("transferred, busy %1").arg(rig.downloader.isBusy());
        // The same file asked for again while it is flushed is kept back.
        if (events.size() == 1) {
            rig.queue.downCommand(entry("127.0.0.1", "a.bin"));
            events << QStringLiteral("kept back %1")
                          .arg(rig.queue.reserved()->rows().contains(entry("127.0.0.1", "a.bin")));
        }
    });
    // The downloads end in the order they started, each with its file whole and renamed.
    const QStringList order{"a.bin", "b.bin", "a.bin"};
    int endCount = 0;
    QObject::connect(&rig.downloader, &Downloader::downloadEnded, [&](bool completed) {
        const QString name = order.value(endCount++);
        events << QStringLiteral("%1 ended %2, size %3, partial %4")
                      .arg(name)
                      .arg(completed)
                      .arg(QFileInfo(down + '/' + name).size())
                      .arg(QFileInfo::exists(down + "/." + name + ".mornet-part"));
    });
    rig.queue.downCommand(entry("127.0.0.1", "a.bin"));
    rig.queue.ReserveDown(entry("127.0.0.1", "b.bin"));
    QVERIFY(rig.peer.takeFileRequest(1, "a.bin"));
    rig.peer.serve(content, "a.bin", {});
    // b.bin goes first: a.bin again waited for the flush of the first, and b.bin did not.
    QVERIFY(rig.peer.takeFileRequest(2, "b.bin"));
    QCOMPARE(rig.queue.reserved()->rows(), QList<QByteArray>{entry("127.0.0.1", "a.bin")});
    rig.peer.serve(content.first(10), "b.bin", {});
    QVERIFY(rig.peer.takeFileRequest(3, "a.bin"));
    rig.peer.serve(content, "a.bin", {});
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 7, kWaitMs);
    // The next download could start before the first had ended; the ends come in order.
    QCOMPARE(events.mid(0, 2), (QStringList{"transferred, busy 0", "kept back 1"}));
    QCOMPARE(events.filter("ended"), (QStringList{"a.bin ended 1, size 250000, partial 0",
                                                  "b.bin ended 1, size 10, partial 0",
                                                  "a.bin ended 1, size 250000, partial 0"}));
    QCOMPARE(events.filter("transferred"), QStringList(3, "transferred, busy 0"));
    QCOMPARE(QFileInfo(down + "/b.bin").size(), 10);
    QCOMPARE(QDir(down).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.bin", "b.bin"}));
}

QTEST_GUILESS_MAIN(TestDownloadQueue)
#include "tst_downloadqueue.moc"
