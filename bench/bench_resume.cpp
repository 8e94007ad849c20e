// What resuming saves: a download over loopback is cut off once 90 % has come (the serving side
// goes away), and the time to finish it by resuming the kept bytes is set against the time to
// finish it by starting over from zero, as a copy without partial files would.
//
//   bench_resume              a 1 GiB file, three rounds, medians and their ratio
//   bench_resume --size N     N bytes instead of 1 GiB
//   bench_resume --rounds N   N rounds of each
//   bench_resume --at P       cut off once P percent has come instead of 90
//
// Both ways run through the real file server and downloader, in the same process, from the same
// cut-off state, and the source stays in the page cache for both. The resumed file is checked
// by hash against the source in the first round.

#include "bench/benchsupport.h"
#include "transfer/downloader.h"
#include "transfer/fileserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kDefaultSize = qint64(1) << 30;
constexpr int kDefaultRounds = 3;
constexpr int kDefaultCutPercent = 90;
constexpr int kPercent = 100;
constexpr qint64 kBlock = 1 << 20;
constexpr int kGiveUpMs = 30 * 60 * 1000;
constexpr double kBytesPerMB = 1e6;
const QByteArray kName = "data.bin";

bool makeSource(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += kBlock) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                              block.size() / qsizetype(sizeof(quint32)));
        const qint64 n = std::min(kBlock, size - at);
        if (file.write(block.constData(), n) != n)
            return false;
    }
    return true;
}

QByteArray hashFile(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How one download went.
struct Outcome
{
    bool completed = false;
    double seconds = -1;
    qint64 startedAt = -1; // where the bar stood at the announcement: the bytes resumed
};

// One downloader kept for every download, as the program keeps it, and a file server that can be
// taken away mid-download and brought back.
class Pair
{
public:
    Pair(const QString &shareDir, const QString &downDir)
        : m_shareDir(shareDir), m_downDir(downDir), m_downloader(&m_display)
    {
        m_downloader.setDownloadFolder(downDir);
        m_downloader.setReqFileName(kName);
    }

    bool serve()
    {
        m_server = std::make_unique<FileServer>(&m_display);
        m_server->setFolders(m_shareDir, QString());
        return m_server->listen(0, QHostAddress::LocalHost);
    }

    // Downloads the file; with cutAt >= 0 the server goes away once the bar has passed it.
    Outcome download(qint64 cutAt)
    {
        QEventLoop loop;
        Outcome outcome;
        const auto progress = QObject::connect(
            &m_downloader, &Downloader::progressChanged, &loop, [&](int, int position) {
                if (outcome.startedAt < 0)
                    outcome.startedAt = position;
                else if (cutAt >= 0 && position >= cutAt && m_server)
                    m_server.reset();
            });
        QObject::connect(&m_downloader, &Downloader::downloadEnded, &loop, [&](bool completed) {
            outcome.completed = completed;
            loop.quit();
        });
        QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        if (!m_downloader.start("127.0.0.1", m_server->port()))
            return outcome;
        loop.exec();
        outcome.seconds = clock.nsecsElapsed() / 1e9;
        QObject::disconnect(progress);
        return outcome;
    }

    QString partialPath() const { return m_downDir + "/." + kName + ".mornet-part"; }
    QString recordPath() const { return partialPath() + ".info"; }
    QString targetPath() const { return m_downDir + '/' + kName; }

private:
    QString m_shareDir;
    QString m_downDir;
    PrintingDisplay m_display;
    Downloader m_downloader;
    std::unique_ptr<FileServer> m_server;
};

struct Options
{
    qint64 size = kDefaultSize;
    int rounds = kDefaultRounds;
    int cutPercent = kDefaultCutPercent;
};

Options parse(const QStringList &args)
{
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == "--size")
            options.size = std::max<qint64>(1, args.at(++i).toLongLong());
        else if (args.at(i) == "--rounds")
            options.rounds = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == "--at")
            options.cutPercent = std::clamp(args.at(++i).toInt(), 1, kPercent - 1);
    }
    return options;
}

// Cuts a download off past cutAt; returns the bytes the partial file kept, or -1.
qint64 cutOff(Pair &pair, qint64 cutAt)
{
    QFile::remove(pair.targetPath());
    if (!pair.serve())
        return -1;
    const Outcome cut = pair.download(cutAt);
    if (cut.completed)
        return -1;
    return QFileInfo(pair.partialPath()).size();
}

// Finishes the cut-off download; returns its time, or a negative number when it did not complete
// or did not start where expected.
double finish(Pair &pair, qint64 expectedStart)
{
    if (!pair.serve())
        return -1;
    const Outcome outcome = pair.download(-1);
    if (!outcome.completed || outcome.startedAt != expectedStart) {
        std::printf("FAILED: completed %d, started at %lld instead of %lld\n",
                    int(outcome.completed), static_cast<long long>(outcome.startedAt),
                    static_cast<long long>(expectedStart));
        return -1;
    }
    return outcome.seconds;
}

// One round: the time to finish a cut-off download by resuming it, then by starting over.
struct Round
{
    qint64 kept = -1;
    double resumed = -1;
    double over = -1;
};

Round runRound(Pair &pair, qint64 cutAt, const QByteArray &checkHash)
{
    Round round;
    round.kept = cutOff(pair, cutAt);
    if (round.kept < 0) {
        std::printf("FAILED: the download was not cut off\n");
        return {};
    }
    round.resumed = finish(pair, round.kept);
    if (round.resumed < 0)
        return {};
    if (!checkHash.isEmpty() && hashFile(pair.targetPath()) != checkHash) {
        std::printf("FAILED: the resumed file differs from the source\n");
        return {};
    }
    // Starting over: the bytes of the cut-off download are not used.
    if (cutOff(pair, cutAt) < 0 || !QFile::remove(pair.partialPath()) ||
        !QFile::remove(pair.recordPath())) {
        std::printf("FAILED: the download was not cut off\n");
        return {};
    }
    round.over = finish(pair, 0);
    return round.over < 0 ? Round{} : round;
}

int run(const QString &source, Pair &pair, const Options &options)
{
    const QByteArray sourceHash = hashFile(source);
    // Positions on the bar are bytes for files under 2 GiB.
    const qint64 cutAt = options.size * options.cutPercent / kPercent;
    std::vector<double> resumed, over;
    for (int i = 1; i <= options.rounds; ++i) {
        const Round round = runRound(pair, cutAt, i == 1 ? sourceHash : QByteArray());
        if (round.over < 0)
            return 1;
        resumed.push_back(round.resumed);
        over.push_back(round.over);
        std::printf("round %d: cut off with %.1f %% kept; resumed in %.2f s, started over in "
                    "%.2f s (%.1f MB/s)\n",
                    i, kPercent * double(round.kept) / options.size, round.resumed, round.over,
                    options.size / kBytesPerMB / round.over);
        std::fflush(stdout);
    }
    const double resumedMedian = median(resumed);
    const double overMedian = median(over);
    std::printf("finish after a cut at %d %%: resumed median %.2f s, started over median %.2f s\n",
                options.cutPercent, resumedMedian, overMedian);
    std::printf("ratio started over / resumed: %.1f\n", overMedian / resumedMedian);
    std::printf("peak RSS (VmHWM): %lld kB\n", static_cast<long long>(processStatusKb("VmHWM")));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkpath("share") || !QDir(dir.path()).mkpath("down"))
        return 1;
    const QString source = dir.filePath("share/" + QString::fromLatin1(kName));
    std::printf("making a random file of %lld bytes in %s\n", static_cast<long long>(options.size),
                qPrintable(dir.path()));
    if (!makeSource(source, options.size))
        return 1;
    std::fflush(stdout);
    Pair pair(dir.filePath("share"), dir.filePath("down"));
    return run(source, pair, options);
}
