// A shared folder that changes while the copy runs: how long until a new file is in the
// catalogue, how long a rescan of a large folder takes, and how late a 10 ms timer fires in the
// copy's event loop meanwhile (the rescan runs on a thread of its own; a late timer is a window
// that does not answer).
//
// Usage: bench_liveshare [--files N] [--folders N] [--rounds N]
#include "bench/benchsupport.h"
#include "core/peersettings.h"
#include "core/rowlistmodel.h"
#include "session/mornetsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

constexpr int kDefaultFiles = 100000;
constexpr int kDefaultFolders = 1000;
constexpr int kDefaultRounds = 5;
constexpr int kGiveUpMs = 120 * 1000;
// Given to the copy as its own address and also put at the head of each expected row, so the two
// agree.
const QByteArray kHost = "10.203.23.9";

// A name that comes last, with no value after it, gives the fallback; a value that is not a number
// gives 0, as toInt does.
int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// Runs the event loop until the catalogue holds row, or the give-up time; the ms it took.
qint64 waitForRow(const MornetSession &copy, const QByteArray &row, bool present = true)
{
    QElapsedTimer clock;
    clock.start();
    // Running out of time is not reported apart: the caller then gets a figure of about 120,000
    // ms. With present false the loop waits for the row to go instead.
    while (copy.fileRows()->containsCaseless(row) != present && clock.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return clock.elapsed();
}

// Takes its own copy, so sorting leaves the caller's order alone. For an even count it gives the
// upper of the two middle values: 4, 7, 9, 20 gives 9.
QByteArray median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? QByteArray("n/a") : QByteArray::number(values[values.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = option(args, QStringLiteral("--files"), kDefaultFiles);
    // At least one folder, because the file number is taken modulo this count below and the rounds
    // write into d0.
    const int folders = std::max(1, option(args, QStringLiteral("--folders"), kDefaultFolders));
    const int rounds = option(args, QStringLiteral("--rounds"), kDefaultRounds);

    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("copy"));
    QDir(root.path()).mkpath(QStringLiteral("down"));
    const QString share = root.filePath(QStringLiteral("share"));
    for (int f = 0; f < folders; ++f)
        QDir().mkpath(share + QStringLiteral("/d%1/e").arg(f));
    for (int i = 0; i < files; ++i) {
        // Deals the files out in turn: with 1,000 folders, file 1234 goes to d234/e/f1234.bin. The
        // default 100,000 files make 100 in each.
        const QString folder = share + QStringLiteral("/d%1/e").arg(i % folders);
        if (!writeFile(folder + QStringLiteral("/f%1.bin").arg(i), 1)) {
            printLine("cannot write the test folder");
            return 1;
        }
    }

    // Declared before the session that is given its address, so it is destroyed after it.
    PrintingDisplay display;
    SessionOptions options;
    options.programPath = root.filePath(QStringLiteral("copy/mornet"));
    options.controlPort = 0;
    options.filePort = 0;
    options.display = &display;
    options.hostAddress = kHost;
    MornetSession copy(options);
    copy.start();
    PeerSettings settings = copy.settings();
    settings.shareDir = QFile::encodeName(share);
    settings.downDir = QFile::encodeName(root.filePath(QStringLiteral("down")));
    copy.setSettings(settings);
    // The row of the file written last, spelled as the catalogue shows it: by default 99999 % 1000
    // is 999, giving d999\e\f99999.bin. Its single byte is shown as 0 KB.
    const QByteArray last = kHost + " | d" + QByteArray::number((files - 1) % folders) + "\\e\\f" +
                            QByteArray::number(files - 1) + ".bin |    0 KB";
    TimerLateness lateness;
    lateness.start();
    const qint64 firstScan = waitForRow(copy, last);
    // Stopped before anything is printed, so the lateness covers the wait for the scan alone.
    const QByteArray firstLate = lateness.stop();
    printLine("files " + QByteArray::number(files) + " in " + QByteArray::number(folders * 2) +
              " folders; catalogue rows " + QByteArray::number(copy.fileRows()->count()));
    printLine("shared folder set in Setting until its last file is in the catalogue: " +
              QByteArray::number(firstScan) + " ms; 10 ms timer late p50/p99/max " + firstLate +
              " ms");

    std::vector<qint64> added;
    std::vector<qint64> removed;
    lateness.start();
    // Each round uses a new name and waits until its row has gone before the next begins, so no
    // round can find a row left by another. The 2,048 bytes written must match the 2 KB in the
    // expected row.
    for (int r = 0; r < rounds; ++r) {
        const QString name = QStringLiteral("new%1.bin").arg(r);
        const QByteArray row = kHost + " | d0\\e\\" + name.toLatin1() + " |    2 KB";
        writeFile(share + QStringLiteral("/d0/e/") + name, 2048);
        added.push_back(waitForRow(copy, row));
        QFile::remove(share + QStringLiteral("/d0/e/") + name);
        removed.push_back(waitForRow(copy, row, false));
    }
    printLine("a file written until its row is in the catalogue, median of " +
              QByteArray::number(rounds) + ": " + median(added) + " ms; removed until gone: " +
              median(removed) + " ms; 10 ms timer late p50/p99/max " + lateness.stop() + " ms");
    // The peak is that of the whole process since it started, so it includes the writing of the
    // test files.
    printLine("peak resident KB " + QByteArray::number(processStatusKb("VmHWM")));
    return 0;
}
