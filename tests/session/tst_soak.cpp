// Long runs between whole copies: a thousand downloads in a row, and thousands of control
// connections opened and reset. Every file comes out byte-identical, and descriptors and
// resident memory stay flat once the copies are warm.
#include "common/testfiles.h"
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "net/controlserver.h"
#include "net/peernetwork.h"
#include "net/resetpeer.h"
#include "share/fileentry.h"
#include "sock/portlistener.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kDownloads = 1000;
constexpr int kWarmDownloads = 100;
constexpr int kSharedFiles = 10;
constexpr int kResetRounds = 3;
constexpr int kConnectionsPerRound = 2000;
constexpr int kConnectionsAtOnce = 100;
// Resident memory may move this much once warm: allocator caches, not a leak.
constexpr qint64 kRssSlackKb = 16 * 1024;
// Descriptors may be briefly held by connections still closing.
constexpr int kFdSlack = 4;
// AddressSanitizer keeps freed memory in quarantine (hundreds of MB), so resident memory says
// nothing there; its leak check at exit stands in for the memory bound in that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray contentOf(int index)
{
    // Sizes around the chunk limit and far below it; bytes that differ per file.
    const qsizetype size = 1 + qsizetype(index) * 23456;
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + index * 7) & 0xff);
    return bytes;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void thousandDownloadsInARow();
    void controlConnectionsResetInRounds();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    RecordingDisplay m_display;
};

void TestSoak::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char *folder : {"share", "down", "serving", "getting"})
        QVERIFY(QDir().mkpath(m_root->filePath(QString::fromLatin1(folder))));
    m_display = RecordingDisplay();
}

void TestSoak::thousandDownloadsInARow()
{
    QList<QByteArray> contents;
    for (int i = 0; i < kSharedFiles; ++i) {
        contents.append(contentOf(i));
        QFile file(m_root->filePath(QStringLiteral("share/f%1.bin").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly) &&
                file.write(contents.last()) == contents.last().size());
    }
    const auto serving = headlessSession(m_root->filePath("serving"), &m_display, "127.0.0.1");
    setSessionSettings(*serving, "lee", m_root->filePath("share"), QString());
    const auto getting = headlessSession(m_root->filePath("getting"), &m_display, "127.0.0.2", 0,
                                         serving->filePort());
    setSessionSettings(*getting, "kim", QString(), m_root->filePath("down"));
    QSignalSpy ended(getting->downloader(), &Downloader::downloadEnded);

    int warmFds = 0;
    qint64 warmRss = 0;
    for (int n = 1; n <= kDownloads; ++n) {
        const int index = n % kSharedFiles;
        const QByteArray name = "f" + QByteArray::number(index) + ".bin";
        getting->queue()->downCommand(fileEntry("127.0.0.1", name, contents.at(index).size()));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), n, kWaitMs);
        QVERIFY2(ended.last().at(0).toBool(), qPrintable(QStringLiteral("download %1").arg(n)));
        QVERIFY2(readFile(m_root->filePath("down/" + QString::fromLatin1(name))) ==
                     contents.at(index),
                 qPrintable(QStringLiteral("download %1 is not byte-identical").arg(n)));
        if (n == kWarmDownloads) {
            warmFds = openDescriptors();
            warmRss = residentKb();
        }
    }
    const int fds = openDescriptors();
    const qint64 rss = residentKb();
    qInfo("after %d downloads: %d descriptors, %lld KB resident; after %d: %d, %lld KB",
          kWarmDownloads, warmFds, warmRss, kDownloads, fds, rss);
    QVERIFY2(fds <= warmFds + kFdSlack,
             qPrintable(QStringLiteral("%1 -> %2").arg(warmFds).arg(fds)));
    if (kResidentMemoryTells)
        QVERIFY2(rss <= warmRss + kRssSlackKb,
                 qPrintable(QStringLiteral("%1 -> %2 KB").arg(warmRss).arg(rss)));
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
    // No partial file is left beside the downloaded ones.
    QCOMPARE(QDir(m_root->filePath("down")).entryList(QDir::Files | QDir::Hidden).size(),
             kSharedFiles);
}

void TestSoak::controlConnectionsResetInRounds()
{
    const auto copy = headlessSession(m_root->filePath("serving"), &m_display, "127.0.0.1");
    setSessionSettings(*copy, "lee", QString(), QString());
    const quint16 port = copy->controlPort();
    // The rounds play many machines from the one loopback address.
    PortListener &listener = copy->network()->controlServer()->listener();
    PortListener::Budget budget = listener.budget();
    budget.total = std::max(budget.total, kConnectionsAtOnce);
    budget.perAddress = budget.total;
    listener.setBudget(budget);
    RowListModel *online = copy->network()->online();
    const int startFds = openDescriptors();
    qint64 firstRoundRss = 0;
    for (int round = 0; round < kResetRounds; ++round) {
        for (int done = 0; done < kConnectionsPerRound; done += kConnectionsAtOnce) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (int i = 0; i < kConnectionsAtOnce; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->connectToHost(QHostAddress::LocalHost, port);
            }
            // More connections than the listen queue holds: they complete as the copy accepts.
            QTRY_COMPARE_WITH_TIMEOUT(online->count(), kConnectionsAtOnce, kWaitMs);
            for (auto &socket : sockets)
                QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::ConnectedState,
                                          kWaitMs);
            // Half go with a reset, half with an ordinary close.
            for (size_t i = 0; i < sockets.size(); ++i) {
                if (i % 2 == 0)
                    resetConnection(*sockets[i]);
                else
                    sockets[i]->disconnectFromHost();
            }
            QTRY_COMPARE_WITH_TIMEOUT(online->count(), 0, kWaitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(openDescriptors() <= startFds + kFdSlack, kWaitMs);
        if (round == 0)
            firstRoundRss = residentKb();
    }
    const qint64 rss = residentKb();
    qInfo(
        "descriptors %d at start, %d at the end; %lld KB resident after round 1, %lld KB after %d",
        startFds, openDescriptors(), firstRoundRss, rss, kResetRounds);
    if (kResidentMemoryTells)
        QVERIFY2(rss <= firstRoundRss + kRssSlackKb,
                 qPrintable(QStringLiteral("%1 -> %2 KB").arg(firstRoundRss).arg(rss)));
    // The copy still answers.
    QTcpSocket newcomer;
    newcomer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(newcomer.waitForConnected(kWaitMs));
    newcomer.write("#PEERNAME#kim#REQUESTINFO#");
    QTRY_VERIFY_WITH_TIMEOUT(newcomer.bytesAvailable() > 0 || newcomer.waitForReadyRead(100),
                             kWaitMs);
    QVERIFY(newcomer.readAll().startsWith("#PEERNAME#lee"));
}

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
