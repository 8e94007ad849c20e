// A hundred downloaders fetch from one copy at once: the copy's file server takes every
// connection on its one thread, every file comes out byte-identical and no downloader is starved
// (each finishes within a generous bound; the finishing times are printed, not judged).
#include "common/testfiles.h"
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "transfer/downloader.h"
#include "transfer/fileprotocol.h"
#include "transfer/fileserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kDownloaders = 100;
// Long enough that every download takes several chunk requests, so the connections interleave.
constexpr qsizetype kLargeBytes = 5 * FileProtocol::kChunkLimit + 777;
constexpr qsizetype kSmallBytes = FileProtocol::kChunkLimit / 3;
// Generous: the sanitizer build on a shared machine is many times slower than the plain one.
constexpr int kAllFinishMs = 240000;

struct Fetch
{
    std::unique_ptr<Downloader> downloader;
    QString folder;
    QByteArray name;
    qint64 finishedMs = -1;
    bool completed = false;
};

} // namespace

class TestManyDownloaders : public QObject
{
    Q_OBJECT

private slots:
    void hundredAtOnceFromOneCopy();
};

void TestManyDownloaders::hundredAtOnceFromOneCopy()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("share") && QDir(root.path()).mkpath("serving"));
    const QByteArray large = patterned(kLargeBytes, 1);
    const QByteArray small = patterned(kSmallBytes, 2);
    for (const auto &[name, bytes] :
         {std::pair{"large.bin", large}, std::pair{"small.bin", small}}) {
        QFile file(root.filePath(QStringLiteral("share/") + QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    RecordingDisplay display;
    const auto serving = headlessSession(root.filePath("serving"), &display, "127.0.0.1");
    setSessionSettings(*serving, "lee", root.filePath("share"), QString());
    FileServer &server = *serving->fileServer();
    // Every downloader comes from the one loopback address here.
    PortListener &listener = server.listener();
    listener.setBudget({std::max(kDownloaders, listener.budget().total), kDownloaders,
                        listener.budget().firstRequestMs});

    std::vector<Fetch> fetches(kDownloaders);
    QElapsedTimer clock;
    int finished = 0;
    for (int i = 0; i < kDownloaders; ++i) {
        Fetch &fetch = fetches[size_t(i)];
        fetch.folder = root.filePath(QStringLiteral("down%1").arg(i));
        QVERIFY(QDir().mkpath(fetch.folder));
        // Most fetch the large file; every fifth the small one, finishing among the others.
        fetch.name = i % 5 == 4 ? "small.bin" : "large.bin";
        fetch.downloader = std::make_unique<Downloader>(&display);
        fetch.downloader->setDownloadFolder(fetch.folder);
        fetch.downloader->setReqFileName(fetch.name);
        connect(fetch.downloader.get(), &Downloader::downloadEnded, this,
                [&fetch, &clock, &finished](bool completed) {
                    fetch.completed = completed;
                    fetch.finishedMs = clock.elapsed();
                    ++finished;
                });
    }
    clock.start();
    for (Fetch &fetch : fetches)
        QVERIFY(fetch.downloader->start(QStringLiteral("127.0.0.1"), server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(finished, kDownloaders, kAllFinishMs);

    std::vector<qint64> times;
    for (int i = 0; i < kDownloaders; ++i) {
        const Fetch &fetch = fetches[size_t(i)];
        QVERIFY2(fetch.completed, qPrintable(QStringLiteral("downloader %1 failed").arg(i)));
        const QByteArray got = readFile(fetch.folder + '/' + QString::fromLatin1(fetch.name));
        QVERIFY2(got == (fetch.name == "small.bin" ? small : large),
                 qPrintable(QStringLiteral("downloader %1 is not byte-identical").arg(i)));
        // Nothing but the file itself: no partial file or record was left behind.
        QCOMPARE(QDir(fetch.folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
        times.push_back(fetch.finishedMs);
    }
    std::sort(times.begin(), times.end());
    qInfo("%d downloaders at once: finished after %lld ms (first), %lld ms (median), %lld ms "
          "(last)",
          kDownloaders, times.front(), times[times.size() / 2], times.back());
    QVERIFY(display.messages.isEmpty() && display.exceptions.isEmpty());
    // The server let every connection go once its downloader closed it.
    QTRY_COMPARE_WITH_TIMEOUT(server.clients()->count(), 0, kAllFinishMs);
}

QTEST_GUILESS_MAIN(TestManyDownloaders)
#include "tst_manydownloaders.moc"
