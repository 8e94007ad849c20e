// A large download between two whole copies survives the serving copy going away: the copy that
// serves is stopped with its own stop sequence about half-way through and started again on the
// same folder and ports, and Down again on the other copy goes on from the bytes it kept
// to a file equal byte for byte to the shared one.
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/mornerror.h"
#include "core/rowlistmodel.h"
#include "net/peernetwork.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/fileprotocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// About 200 MB, and not a whole number of chunks: the last chunk is a short one.
constexpr qint64 kFileSize = 200 * 1024 * 1024 + 12345;
constexpr qint64 kChunk = FileProtocol::kChunkLimit;
constexpr qint64 kBlock = 1024 * 1024;
constexpr qint64 kBytesPerKByte = 1024;
// Bounds only: a loaded two-core machine running the sanitizer build moves 200 MB slowly.
constexpr int kWaitMs = 120 * 1000;
constexpr quint32 kSeed = 4242;
const QString kName = QStringLiteral("big.bin");

// Writes size bytes to path, every block drawn from a generator seeded by its index, so bytes
// put at the wrong offset never match; returns their SHA-256, or nothing on failure.
QByteArray writeContent(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(kBlock, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += kBlock) {
        QRandomGenerator generator(kSeed + quint32(at / kBlock));
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()),
                            block.size() / qsizetype(sizeof(quint32)));
        const qint64 n = std::min(kBlock, size - at);
        if (file.write(block.constData(), n) != n)
            return {};
        hash.addData(QByteArrayView(block.constData(), n));
    }
    return hash.result();
}

QByteArray hashFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) ? hash.result() : QByteArray();
}

QString kbyteText(qint64 bytes)
{
    return QString::number(bytes / kBytesPerKByte) + QStringLiteral(" KByte");
}

// The settings file a copy starts from, as the user left it.
bool writeSettings(const QString &folder, const QByteArray &name, const QString &shareDir,
                   const QString &downDir)
{
    QFile ini(folder + QStringLiteral("/mornet.INI"));
    return ini.open(QIODevice::WriteOnly) &&
           ini.write("[PEER]\r\nID=" + name + "\r\nShareDir=" + shareDir.toLocal8Bit() +
                     "\r\nDownDir=" + downDir.toLocal8Bit() + "\r\n") > 0;
}

} // namespace

class TestResumeBetweenCopies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void servingCopyRestartedMidDownload();

private:
    QString path(const QString &name) const { return m_root->filePath(name); }
    void startServing(quint16 controlPort, quint16 filePort);
    void stopServing();
    void cutOffAtHalf(const QByteArray &entry, qint64 &kept);
    QByteArray servedEntry() const;

    std::unique_ptr<QTemporaryDir> m_root;
    RecordingDisplay m_servingDisplay;
    RecordingDisplay m_gettingDisplay;
    std::unique_ptr<MornetSession> m_serving;
    std::unique_ptr<MornetSession> m_getting;
};

void TestResumeBetweenCopies::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char *folder :
         {"serving", "serving/share", "serving/down", "getting", "getting/down"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    QVERIFY(writeSettings(path("serving"), "lee", path("serving/share"), path("serving/down")));
    QVERIFY(writeSettings(path("getting"), "kim", QString(), path("getting/down")));
}

void TestResumeBetweenCopies::cleanup()
{
    m_getting.reset();
    m_serving.reset();
    m_root.reset();
}

// The serving copy's start sequence, as the window runs it: its settings, then the scan.
void TestResumeBetweenCopies::startServing(quint16 controlPort, quint16 filePort)
{
    SessionOptions options = headlessOptions(path("serving"), &m_servingDisplay, "127.0.0.1");
    options.controlPort = controlPort;
    options.filePort = filePort;
    try {
        m_serving = std::make_unique<MornetSession>(options);
        m_serving->start();
    } catch (const MornetError &e) {
        QFAIL(qPrintable("the serving copy did not start: " + e.message()));
    }
    if (filePort != 0)
        QCOMPARE(m_serving->filePort(), filePort);
}

// The serving copy's stop sequence, as the window runs it when it closes; its sockets close with
// it. Runs inside a timer's slot, so a failure is recorded, not thrown.
void TestResumeBetweenCopies::stopServing()
{
    try {
        m_serving->stop();
    } catch (const MornetError &e) {
        m_servingDisplay.exceptions << e.message();
    }
    m_serving.reset();
}

// The catalogue row the serving copy's scan made for the shared file.
QByteArray TestResumeBetweenCopies::servedEntry() const
{
    for (const QByteArray &row : m_serving->network()->files()->rows()) {
        if (row.contains(" | " + kName.toLatin1() + " | "))
            return row;
    }
    return {};
}

void TestResumeBetweenCopies::servingCopyRestartedMidDownload()
{
    const QByteArray sourceHash = writeContent(path("serving/share/" + kName), kFileSize);
    QVERIFY(!sourceHash.isEmpty());
    startServing(0, 0);
    const quint16 controlPort = m_serving->controlPort();
    const quint16 filePort = m_serving->filePort();
    const QByteArray entry = servedEntry();
    QVERIFY2(!entry.isEmpty(), "the serving copy's scan did not list the file");
    m_getting = std::make_unique<MornetSession>(
        headlessOptions(path("getting"), &m_gettingDisplay, "127.0.0.2", controlPort, filePort));
    m_getting->start();

    qint64 kept = -1;
    cutOffAtHalf(entry, kept);
    if (QTest::currentTestFailed())
        return;
    // Its ports are closed.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, filePort);
    QVERIFY(!probe.waitForConnected(kWaitMs));

    // It comes back on the same folder and ports, its settings read back from what its stop
    // saved, and Down again goes on from the kept bytes.
    startServing(controlPort, filePort);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(servedEntry(), entry);
    Downloader *downloader = m_getting->downloader();
    QSignalSpy log(downloader, &Downloader::logLine);
    QSignalSpy progress(downloader, &Downloader::progressChanged);
    QSignalSpy ended(downloader, &Downloader::downloadEnded);
    m_getting->queue()->downCommand(entry);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QVERIFY2(ended.at(0).at(0).toBool(), qPrintable(log.last().at(0).toString()));
    QCOMPARE(log.first().at(0).toString(), kName + " resumed at " + kbyteText(kept));
    // The bar starts where the kept bytes end.
    QCOMPARE(progress.first(), (QVariantList{int(kFileSize), int(kept)}));
    QVERIFY(hashFile(path("getting/down/" + kName)) == sourceHash);
    QCOMPARE(QDir(path("getting/down")).entryList(QDir::Files | QDir::Hidden), QStringList{kName});
    QVERIFY(m_gettingDisplay.exceptions.isEmpty());
}

// Down on the getting copy; the serving copy stops once, as soon as half the file has come,
// while the bytes are still coming. kept is what the partial file then holds.
// The bar is drawn at most every 100 ms, and a fast machine moves the whole file in fewer, so
// the cut watches the bytes received on every pass of the event loop. Both copies share this
// thread: each chunk needs a pass to be asked for and answered, so the cut lands within a chunk
// or two of half.
void TestResumeBetweenCopies::cutOffAtHalf(const QByteArray &entry, qint64 &kept)
{
    Downloader *downloader = m_getting->downloader();
    QSignalSpy log(downloader, &Downloader::logLine);
    QSignalSpy ended(downloader, &Downloader::downloadEnded);
    qint64 stoppedAt = -1;
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, &watcher, [&] {
        const DownloadFields &fields = downloader->fields();
        if (fields.FileSize > 0 && fields.RecvSize >= fields.FileSize / 2) {
            stoppedAt = fields.RecvSize;
            watcher.stop();
            stopServing();
        }
    });
    watcher.start();
    m_getting->queue()->downCommand(entry);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    QVERIFY(stoppedAt >= kFileSize / 2);
    QVERIFY(m_servingDisplay.exceptions.isEmpty());

    // Every byte that had come when the copy went, those of a chunk cut midway too, and no
    // more than the one chunk that was asked for then.
    kept = QFileInfo(path("getting/down/." + kName + ".mornet-part")).size();
    qInfo("stopped at %lld bytes received, %lld bytes kept of %lld",
          static_cast<long long>(stoppedAt), static_cast<long long>(kept),
          static_cast<long long>(kFileSize));
    QVERIFY(kept >= stoppedAt);
    QVERIFY(kept <= stoppedAt + kChunk);
    QVERIFY(kept < kFileSize);
    QVERIFY2(
        log.last().at(0).toString().endsWith("(" + kbyteText(kept) + " kept for the next Down)"),
        qPrintable(log.last().at(0).toString()));
    QVERIFY(!QFileInfo::exists(path("getting/down/" + kName)));
}

QTEST_GUILESS_MAIN(TestResumeBetweenCopies)
#include "tst_resumebetweencopies.moc"
