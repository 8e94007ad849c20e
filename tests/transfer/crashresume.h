#pragma once

// Kills a downloading copy at random points and checks that every download still ends byte for
// byte equal to the server's file. The copy is this test program started again with --download
// (downloadMain below): a Downloader and nothing else, so no discovery, no window, no other
// traffic. The server is a FileServer in the test itself, on a loopback port of its own. In some
// rounds the bytes of the partial file past what its record vouches for are zeroed while the
// copy is dead, as a power loss would leave bytes that had not reached the disk.

#include "common/recorders.h"
#include "transfer/downloader.h"
#include "transfer/fileserver.h"
#include "transfer/partialfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace crashresume {

inline constexpr char kChildFlag[] = "--download";
inline constexpr char kName[] = "payload.bin";
// Checkpoints a few times a download, so that kills land both long after one and right after.
inline constexpr int kCheckpointMs = 40;
inline constexpr int kFinishMs = 120 * 1000;
inline constexpr int kStartMs = 10 * 1000;

// The copy: downloads kName from 127.0.0.1:<port> into <folder>; exit code 0 when complete.
// Its log lines go to standard error, where the test reads "resumed at" and "starts over".
inline int downloadMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    RecordingDisplay display;
    Downloader downloader(&display);
    downloader.setDownloadFolder(QString::fromLocal8Bit(argv[3]));
    downloader.setCheckpointInterval(std::chrono::milliseconds(kCheckpointMs));
    downloader.setReqFileName(kName);
    QObject::connect(&downloader, &Downloader::logLine,
                     [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    QObject::connect(&downloader, &Downloader::downloadEnded,
                     [](bool completed) { QCoreApplication::exit(completed ? 0 : 1); });
    if (!downloader.start(QStringLiteral("127.0.0.1"), quint16(QByteArray(argv[2]).toUInt())))
        return 3;
    return app.exec();
}

// Runs the test's own main unless this process is the copy.
inline bool isChild(int argc, char **argv)
{
    return argc > 1 && QByteArray(argv[1]) == kChildFlag;
}

struct Tally
{
    int rounds = 0;
    int kills = 0;   // copies killed before they completed
    int zeroed = 0;  // kills after which unrecorded bytes were there and were zeroed
    int resumed = 0; // downloads that went on from kept bytes
    int startedOver = 0;
};

class Rounds
{
public:
    Rounds(qint64 size, quint32 seed) : m_random(seed)
    {
        QVERIFY(m_root.isValid());
        m_share = m_root.filePath(QStringLiteral("share"));
        m_down = m_root.filePath(QStringLiteral("down"));
        QVERIFY(QDir().mkpath(m_share) && QDir().mkpath(m_down));
        m_content.resize(size);
        QRandomGenerator bytes(seed);
        bytes.fillRange(reinterpret_cast<quint32 *>(m_content.data()), size / sizeof(quint32));
        QFile file(m_share + u'/' + QLatin1String(kName));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_content) == size);
        m_server.setFolders(m_share, QString());
        QVERIFY(m_server.listen(0, QHostAddress::LocalHost));
    }

    // One round: up to maxKills copies killed at random points, then one left to finish.
    void round(int maxKills, Tally &tally)
    {
        ++tally.rounds;
        const int kills = int(m_random.bounded(maxKills + 1));
        for (int i = 0; i < kills; ++i) {
            bool finished = false;
            runKilledAfter(int(m_random.bounded(m_killWindowMs + 1)), tally, finished);
            if (QTest::currentTestFailed() || finished)
                break;
            ++tally.kills;
            if (m_random.bounded(2) == 1 && zeroUnrecordedTail())
                ++tally.zeroed;
        }
        runToTheEnd(tally);
        if (QTest::currentTestFailed())
            return;
        const QString target = m_down + u'/' + QLatin1String(kName);
        QVERIFY2(QCryptographicHash::hash(readAll(target), QCryptographicHash::Sha256) ==
                     QCryptographicHash::hash(m_content, QCryptographicHash::Sha256),
                 "the downloaded file differs from the server's");
        QCOMPARE(QDir(m_down).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QLatin1String(kName)});
        QVERIFY(QFile::remove(target));
    }

    // How long a whole download takes with the copy's start: kills are drawn from this window.
    void measure(Tally &tally)
    {
        QElapsedTimer clock;
        clock.start();
        runToTheEnd(tally);
        m_killWindowMs = int(clock.elapsed());
        qInfo("a whole download takes %d ms", m_killWindowMs);
        QVERIFY(QFile::remove(m_down + u'/' + QLatin1String(kName)));
    }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void start(QProcess &copy)
    {
        copy.setProcessChannelMode(QProcess::SeparateChannels);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QLatin1String(kChildFlag), QString::number(m_server.port()), m_down});
        QVERIFY2(copy.waitForStarted(kStartMs), qPrintable(copy.errorString()));
    }

    void count(QProcess &copy, Tally &tally)
    {
        const QByteArray log = copy.readAllStandardError();
        tally.resumed += log.count("resumed at");
        tally.startedOver += log.count("starts over");
    }

    // finished: the copy completed before the kill.
    void runKilledAfter(int ms, Tally &tally, bool &finished)
    {
        QProcess copy;
        start(copy);
        // The server runs in this process: the event loop turns while the copy downloads.
        (void)QTest::qWaitFor([&] { return copy.state() == QProcess::NotRunning; }, ms);
        finished = copy.state() == QProcess::NotRunning;
        if (!finished) {
            copy.kill();
            QVERIFY(copy.waitForFinished(kStartMs));
        }
        count(copy, tally);
        if (finished) {
            QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
            QCOMPARE(copy.exitCode(), 0);
        }
    }

    void runToTheEnd(Tally &tally)
    {
        QProcess copy;
        start(copy);
        QVERIFY(QTest::qWaitFor([&] { return copy.state() == QProcess::NotRunning; }, kFinishMs));
        count(copy, tally);
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
    }

    // What a power loss may leave: zeros wherever bytes had not reached the disk, that is past
    // what the record vouches for. True when there were such bytes.
    bool zeroUnrecordedTail()
    {
        const PartialFile names(m_down, kName);
        const std::optional<PartialRecord::Contents> record =
            PartialRecord::read(QFile::encodeName(names.recordPath()));
        const qint64 from = record ? record->length : 0;
        const int fd = ::open(QFile::encodeName(names.partialPath()).constData(), O_WRONLY);
        if (fd < 0)
            return false;
        const qint64 size = ::lseek(fd, 0, SEEK_END);
        const QByteArray zeros(std::max<qint64>(size - from, 0), '\0');
        const bool written =
            ::pwrite(fd, zeros.constData(), size_t(zeros.size()), from) == ssize_t(zeros.size());
        ::close(fd);
        return written && !zeros.isEmpty();
    }

    QRandomGenerator m_random;
    QTemporaryDir m_root;
    QString m_share;
    QString m_down;
    QByteArray m_content;
    RecordingDisplay m_display;
    FileServer m_server{&m_display};
    int m_killWindowMs = 0;
};

// Rounds of a download of size bytes from a fresh seed, each killed up to maxKills times; the
// tally tells which paths the kills took.
inline Tally runKilledAtRandom(qint64 size, int roundCount, int maxKills)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    Rounds rounds(size, seed);
    Tally tally;
    rounds.measure(tally);
    for (int i = 0; i < roundCount && !QTest::currentTestFailed(); ++i)
        rounds.round(maxKills, tally);
    qInfo("%d rounds, %d kills, %d zeroed, %d resumed, %d started over", tally.rounds, tally.kills,
          tally.zeroed, tally.resumed, tally.startedOver);
    return tally;
}

} // namespace crashresume
