// Throughput of the file protocol on loopback against a plain TCP copy of the same file, with
// the peak resident memory to show that neither side holds the file in memory.
//
//   bench_transfer            transfer a 1 GiB file both ways and print MB/s and their ratio
//   bench_transfer --big      transfer a sparse file over 2 GiB and check it byte-identical
//   bench_transfer --size N   transfer N bytes instead of 1 GiB

#include "core/messagedisplay.h"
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

#include <cstdio>

namespace {

constexpr qint64 kDefaultSize = qint64(1) << 30;
// Over 2 GiB, so sizes and offsets must be 64-bit all the way.
constexpr qint64 kBigSize = (qint64(2) << 30) + 3 * 1024 * 1024 + 12345;
constexpr qint64 kBlock = 1 << 20;
// The plain copy keeps at most this much queued on its socket.
constexpr qint64 kPlainInFlight = 4 * kBlock;
constexpr int kGiveUpMs = 30 * 60 * 1000;
constexpr double kBytesPerMB = 1e6;

class PrintingDisplay : public MessageDisplay
{
public:
    void showMessage(const QString &text) override { std::printf("message: %s\n", qPrintable(text)); }
    void showException(const QString &text) override { std::printf("exception: %s\n", qPrintable(text)); }
};

QString peakRss()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).simplified());
    }
    return "?";
}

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

// Seconds for the real file server and downloader to move the file; negative on failure.
double viaFileProtocol(const QString &shareDir, const QString &downDir, const QByteArray &name)
{
    PrintingDisplay display;
    Downloader downloader(&display);
    downloader.setDownloadFolder(downDir);
    FileServer server(&display);
    server.setFolders(shareDir, QString());
    if (!server.listen(0, QHostAddress::LocalHost))
        return -1;
    QEventLoop loop;
    bool completed = false;
    QObject::connect(&downloader, &Downloader::downloadEnded, &loop, [&](bool ok) {
        completed = ok;
        loop.quit();
    });
    QObject::connect(&downloader, &Downloader::logLine, [](const QString &line) {
        std::printf("  log: %s\n", qPrintable(line));
    });
    QElapsedTimer clock;
    clock.start();
    downloader.setReqFileName(name);
    if (!downloader.start("127.0.0.1", server.port()) || !waitFor(loop) || !completed)
        return -1;
    return clock.nsecsElapsed() / 1e9;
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
        }
    }
    return options;
}

int runBig(const QTemporaryDir &dir, const QString &source, qint64 size)
{
    const double seconds = viaFileProtocol(dir.filePath("share"), dir.filePath("down"), "data.bin");
    if (seconds < 0) {
        std::printf("FAILED: the download did not complete\n");
        return 1;
    }
    const QString target = dir.filePath("down/data.bin");
    const bool same = QFile(target).size() == size && hashFile(source) == hashFile(target);
    std::printf("file protocol: %.1f MB/s (%.2f s), %lld bytes, copy %s\n",
                size / kBytesPerMB / seconds, seconds, static_cast<long long>(size),
                same ? "byte-identical (SHA-256)" : "DIFFERS");
    std::printf("peak RSS (VmHWM): %s\n", qPrintable(peakRss()));
    return same ? 0 : 1;
}

int runCompare(const QTemporaryDir &dir, const QString &source, qint64 size)
{
    const double ours = viaFileProtocol(dir.filePath("share"), dir.filePath("down"), "data.bin");
    std::printf("peak RSS after the file protocol: %s\n", qPrintable(peakRss()));
    QFile::remove(dir.filePath("down/data.bin"));
    const double plain = viaPlainCopy(source, dir.filePath("plain.bin"), size);
    if (ours < 0 || plain < 0) {
        std::printf("FAILED: a transfer did not complete\n");
        return 1;
    }
    const double oursRate = size / kBytesPerMB / ours;
    const double plainRate = size / kBytesPerMB / plain;
    std::printf("file protocol: %.1f MB/s (%.2f s)\n", oursRate, ours);
    std::printf("plain TCP copy: %.1f MB/s (%.2f s)\n", plainRate, plain);
    std::printf("ratio file protocol / plain copy: %.2f\n", oursRate / plainRate);
    std::printf("peak RSS (VmHWM): %s\n", qPrintable(peakRss()));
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
    std::printf("peak RSS before transfers: %s\n", qPrintable(peakRss()));
    std::fflush(stdout);
    return options.big ? runBig(dir, source, options.size) : runCompare(dir, source, options.size);
}
