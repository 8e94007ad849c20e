// Throughput of the file protocol on loopback against a plain TCP copy of the same file, with
// the peak resident memory to show that neither side holds the file in memory.
//
//   bench_transfer            transfer a 1 GiB file both ways and print MB/s and their ratio
//   bench_transfer --big      transfer a sparse file over 2 GiB and check it byte-identical
//   bench_transfer --size N   transfer N bytes instead of 1 GiB
//   bench_transfer --rounds N download the file N times in a row with the same file server and
//                             downloader (a later download must not be slower than the first)
//
// Every round also counts the heap allocations (malloc, calloc, realloc, aligned) both sides
// make between the first progress report and the end of the download, per chunk moved meanwhile:
// the per-chunk path must allocate nothing, or the allocator's give-back to the system slows
// every download after the first.

#include "bench/benchsupport.h"
#include "transfer/downloader.h"
#include "transfer/fileserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The bench binary interposes the allocator's entry points to count calls; the allocation
// itself is still glibc's, so its trimming behaviour is what the program sees.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<long long> g_allocations{0};
} // namespace

extern "C" {
void *malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void *realloc(void *pointer, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
void *memalign(size_t alignment, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
void *aligned_alloc(size_t alignment, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
}

namespace {

constexpr qint64 kDefaultSize = qint64(1) << 30;
// Over 2 GiB, so sizes and offsets must be 64-bit all the way.
constexpr qint64 kBigSize = (qint64(2) << 30) + 3 * 1024 * 1024 + 12345;
constexpr qint64 kBlock = 1 << 20;
// The plain copy keeps at most this much queued on its socket.
constexpr qint64 kPlainInFlight = 4 * kBlock;
constexpr int kGiveUpMs = 30 * 60 * 1000;
constexpr double kBytesPerMB = 1e6;

// A file of size bytes: random blocks throughout, or (sparse) a hole with a few written regions.
bool makeSource(const QString &path, qint64 size, bool sparse)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return false;
    QByteArray block(kBlock, Qt::Uninitialized);
    auto writeAt = [&](qint64 at) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                              block.size() / qsizetype(sizeof(quint32)));
        const qint64 n = std::min<qint64>(kBlock, size - at);
        return file.seek(at) && file.write(block.constData(), n) == n;
    };
    if (sparse) {
        const qint64 twoGiB = qint64(2) << 30;
        for (qint64 at : {qint64(0), twoGiB - kBlock / 2, twoGiB + 100, size - kBlock / 3})
            if (!writeAt(at))
                return false;
        return true;
    }
    for (qint64 at = 0; at < size; at += kBlock)
        if (!writeAt(at))
            return false;
    return true;
}

QByteArray hashFile(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd())
        hash.addData(file.read(kBlock));
    return hash.result().toHex();
}

bool waitFor(QEventLoop &loop)
{
    bool timedOut = false;
    QTimer::singleShot(kGiveUpMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    return !timedOut;
}

// One download through the real file server and downloader.
struct Round
{
    double seconds = -1;       // negative on failure
    long long allocations = 0; // between the first progress report and the end
    qint64 chunks = 0;         // chunks moved over the same span
};

// The real file server and downloader, kept for every round as the program keeps them.
class ProtocolPair
{
public:
    ProtocolPair(const QString &shareDir, const QString &downDir) : m_downloader(&m_display)
    {
        m_downloader.setDownloadFolder(downDir);
        m_server = new FileServer(&m_display);
        m_server->setFolders(shareDir, QString());
        QObject::connect(&m_downloader, &Downloader::logLine,
                         [](const QString &line) { std::printf("  log: %s\n", qPrintable(line)); });
    }
    ~ProtocolPair() { delete m_server; }

    bool listen() { return m_server->listen(0, QHostAddress::LocalHost); }

    Round download(const QByteArray &name, qint64 size)
    {
        QEventLoop loop;
        bool completed = false;
        Round round;
        long long allocationsAtStart = -1;
        qint64 positionAtStart = 0;
        // A progress position is bytes scaled down for files over 2 GiB; those are not counted.
        const auto progress = QObject::connect(&m_downloader, &Downloader::progressChanged, &loop,
                                               [&](int, int position) {
                                                   if (allocationsAtStart < 0 && position > 0) {
                                                       allocationsAtStart = g_allocations.load();
                                                       positionAtStart = position;
                                                   }
                                               });
        const auto ended =
            QObject::connect(&m_downloader, &Downloader::downloadEnded, &loop, [&](bool ok) {
                round.allocations = g_allocations.load();
                completed = ok;
                loop.quit();
            });
        QElapsedTimer clock;
        clock.start();
        m_downloader.setReqFileName(name);
        const bool ran = m_downloader.start("127.0.0.1", m_server->port()) && waitFor(loop);
        QObject::disconnect(progress);
        QObject::disconnect(ended);
        if (!ran || !completed)
            return round;
        round.seconds = clock.nsecsElapsed() / 1e9;
        if (allocationsAtStart >= 0) {
            round.allocations -= allocationsAtStart;
            const qint64 chunkBytes =
                size - (positionAtStart / FileProtocol::kChunkLimit) * FileProtocol::kChunkLimit;
            round.chunks = (chunkBytes + FileProtocol::kChunkLimit - 1) / FileProtocol::kChunkLimit;
        } else {
            round.allocations = 0;
        }
        return round;
    }

private:
    PrintingDisplay m_display;
    Downloader m_downloader;
    FileServer *m_server = nullptr;
};

double viaFileProtocol(const QString &shareDir, const QString &downDir, const QByteArray &name,
                       qint64 size)
{
    ProtocolPair pair(shareDir, downDir);
    if (!pair.listen())
        return -1;
    return pair.download(name, size).seconds;
}

// Serves one connection: streams the file, keeping at most kPlainInFlight queued.
void streamFile(QTcpSocket *socket, QFile *file)
{
    auto pump = [socket, file] {
        while (socket->bytesToWrite() < kPlainInFlight && !file->atEnd())
            socket->write(file->read(kBlock));
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

// Seconds for a plain TCP copy of the file into target; negative on failure.
double viaPlainCopy(const QString &source, const QString &target, qint64 size)
{
    QFile in(source), out(target);
    QTcpServer server;
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        !server.listen(QHostAddress::LocalHost, 0))
        return -1;
    QObject::connect(&server, &QTcpServer::newConnection, &server,
                     [&] { streamFile(server.nextPendingConnection(), &in); });
    QTcpSocket client;
    QEventLoop loop;
    qint64 received = 0;
    bool writeFailed = false;
    QObject::connect(&client, &QTcpSocket::readyRead, &loop, [&] {
        const QByteArray bytes = client.readAll();
        writeFailed |= out.write(bytes) != bytes.size();
        received += bytes.size();
        if (received >= size || writeFailed)
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!waitFor(loop) || writeFailed || !out.flush())
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

struct Options
{
    qint64 size = kDefaultSize;
    bool big = false;
    int rounds = 1;
};

Options parse(const QStringList &args)
{
    Options options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == "--big") {
            options.big = true;
            options.size = kBigSize;
        } else if (args.at(i) == "--size" && i + 1 < args.size()) {
            options.size = args.at(++i).toLongLong();
        } else if (args.at(i) == "--rounds" && i + 1 < args.size()) {
            options.rounds = std::max(1, args.at(++i).toInt());
        }
    }
    return options;
}

int runBig(const QTemporaryDir &dir, const QString &source, qint64 size)
{
    const double seconds =
        viaFileProtocol(dir.filePath("share"), dir.filePath("down"), "data.bin", size);
    if (seconds < 0) {
        std::printf("FAILED: the download did not complete\n");
        return 1;
    }
    const QString target = dir.filePath("down/data.bin");
    const bool same = QFile(target).size() == size && hashFile(source) == hashFile(target);
    std::printf("file protocol: %.1f MB/s (%.2f s), %lld bytes, copy %s\n",
                size / kBytesPerMB / seconds, seconds, static_cast<long long>(size),
                same ? "byte-identical (SHA-256)" : "DIFFERS");
    std::printf("peak RSS (VmHWM): %s\n",
                qPrintable(QString::number(processStatusKb("VmHWM")) + QStringLiteral(" kB")));
    return same ? 0 : 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int runCompare(const QTemporaryDir &dir, const QString &source, qint64 size, int rounds)
{
    std::vector<double> rates;
    {
        ProtocolPair pair(dir.filePath("share"), dir.filePath("down"));
        if (!pair.listen()) {
            std::printf("FAILED: the file server cannot listen\n");
            return 1;
        }
        for (int i = 1; i <= rounds; ++i) {
            const Round round = pair.download("data.bin", size);
            if (round.seconds < 0) {
                std::printf("FAILED: download %d did not complete\n", i);
                return 1;
            }
            rates.push_back(size / kBytesPerMB / round.seconds);
            std::printf("file protocol round %d: %.1f MB/s (%.2f s), %lld allocations over %lld "
                        "chunks after the first progress report (%.3f per chunk)\n",
                        i, rates.back(), round.seconds, round.allocations,
                        static_cast<long long>(round.chunks),
                        round.chunks ? double(round.allocations) / round.chunks : 0.0);
            std::fflush(stdout);
        }
    }
    std::printf("peak RSS after the file protocol: %s\n",
                qPrintable(QString::number(processStatusKb("VmHWM")) + QStringLiteral(" kB")));
    QFile::remove(dir.filePath("down/data.bin"));
    const double plain = viaPlainCopy(source, dir.filePath("plain.bin"), size);
    if (plain < 0) {
        std::printf("FAILED: the plain copy did not complete\n");
        return 1;
    }
    const double oursRate = median(rates);
    const double plainRate = size / kBytesPerMB / plain;
    std::printf("file protocol: median %.1f MB/s over %d rounds\n", oursRate, rounds);
    std::printf("plain TCP copy: %.1f MB/s (%.2f s)\n", plainRate, plain);
    std::printf("ratio file protocol (median) / plain copy: %.2f\n", oursRate / plainRate);
    std::printf("peak RSS (VmHWM): %s\n",
                qPrintable(QString::number(processStatusKb("VmHWM")) + QStringLiteral(" kB")));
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
    const QString source = dir.filePath("share/data.bin");
    std::printf("making a %s file of %lld bytes in %s\n", options.big ? "sparse" : "random",
                static_cast<long long>(options.size), qPrintable(dir.path()));
    if (!makeSource(source, options.size, options.big))
        return 1;
    std::printf("peak RSS before transfers: %s\n",
                qPrintable(QString::number(processStatusKb("VmHWM")) + QStringLiteral(" kB")));
    std::fflush(stdout);
    return options.big ? runBig(dir, source, options.size)
                       : runCompare(dir, source, options.size, options.rounds);
}
