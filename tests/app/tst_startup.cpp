// The real program started where one of its ports is taken: it shows the socket error, ends with
// exit code 0 and reads or writes no file. Each case runs in a private network namespace, so the
// ports of a copy running on this machine are never touched.
#include "net/controlserver.h"
#include "transfer/fileprotocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr char kOccupyMode[] = "--occupy-port-and-run";
constexpr char kTerminateMode[] = "--run-and-signal";
constexpr int kListenWaitMs = 30000;
constexpr int kRunTimeoutMs = 60000;

// Child mode, inside the namespace: hold the port, run the program, pass on its exit code and
// what it wrote to standard error.
int occupyPortAndRun(quint16 port, const QString &program)
{
    QProcess lo;
    lo.start(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    if (!lo.waitForFinished() || lo.exitCode() != 0)
        return 90;
    QTcpServer holder;
    if (!holder.listen(QHostAddress::AnyIPv4, port))
        return 91;
    QProcess mornet;
    mornet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mornet.start(program, {});
    if (!mornet.waitForFinished(kRunTimeoutMs)) {
        mornet.kill();
        return 92;
    }
    return mornet.exitStatus() == QProcess::NormalExit ? mornet.exitCode() : 93;
}

// Child mode, inside the namespace: start the program, wait until it listens, send it the
// signal, and pass on its exit code.
int runAndSignal(int signalNumber, const QString &program)
{
    QProcess lo;
    lo.start(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    if (!lo.waitForFinished() || lo.exitCode() != 0)
        return 90;
    QProcess mornet;
    mornet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mornet.start(program, {});
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, kControlPort);
        if (probe.waitForConnected(1000))
            break;
        if (waited.elapsed() > kListenWaitMs || mornet.state() == QProcess::NotRunning) {
            mornet.kill();
            return 94;
        }
        QThread::msleep(50);
    }
    ::kill(pid_t(mornet.processId()), signalNumber);
    if (!mornet.waitForFinished(kRunTimeoutMs)) {
        mornet.kill();
        return 92;
    }
    return mornet.exitStatus() == QProcess::NormalExit ? mornet.exitCode() : 93;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct ChildRun
{
    int exitCode = -1;
    QByteArray errors;
};

// A copy of the program file alone in a folder of its own, with a server list beside it.
struct ProgramCopy
{
    explicit ProgramCopy(const QByteArray &serverList)
    {
        QFile::copy(QStringLiteral(MORNET_BINARY), program());
        QFile list(dir.filePath(QStringLiteral("SERVER.LST")));
        if (list.open(QIODevice::WriteOnly))
            list.write(serverList);
    }

    QString program() const { return dir.filePath(QStringLiteral("mornet")); }

    // Runs this test program in one of its child modes inside a private network namespace.
    ChildRun runInNamespace(const char *mode, int argument) const
    {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("unshare"),
                  {"-n", QCoreApplication::applicationFilePath(), QString::fromLatin1(mode),
                   QString::number(argument), program()});
        ChildRun result;
        if (run.waitForFinished(kRunTimeoutMs + kListenWaitMs + 10000))
            result.exitCode = run.exitCode();
        result.errors = run.readAllStandardError();
        return result;
    }

    QTemporaryDir dir;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("unshare is not installed");
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {"-n", "true"});
        if (!probe.waitForFinished() || probe.exitCode() != 0)
            QSKIP("no private network namespace can be made here (needs root)");
    }

    void bindFailureEndsWithoutTouchingFiles_data()
    {
        QTest::addColumn<quint16>("takenPort");
        QTest::newRow("control port taken") << kControlPort;
        QTest::newRow("file port taken") << FileProtocol::kPort;
    }

    void bindFailureEndsWithoutTouchingFiles()
    {
        QFETCH(quint16, takenPort);
        // Files that a normal start would read and a normal end would rewrite.
        const QByteArray servers = "10.0.0.5\n";
        ProgramCopy copy(servers);
        const ChildRun run = copy.runInNamespace(kOccupyMode, takenPort);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(
            run.errors.contains("MORNET: Windows socket error: Address already in use (10048), "
                                "on API 'bind'\n"),
            run.errors.constData());
        QCOMPARE(run.errors.count("Windows socket error"), 1);

        QStringList left = QDir(copy.dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{"SERVER.LST", "mornet"}));
        QCOMPARE(readAll(copy.dir.filePath(QStringLiteral("SERVER.LST"))), servers);
    }

    void closeSignalSavesAndEndsWithZero_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void closeSignalSavesAndEndsWithZero()
    {
        QFETCH(int, signalNumber);
        ProgramCopy copy("10.0.0.5\n10.0.0.7");
        const ChildRun run = copy.runInNamespace(kTerminateMode, signalNumber);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        const QDir dir(copy.dir.path());

        // Closed like its close box: the lists and the settings were written, the server list
        // with the address of the probe that found the program listening.
        QCOMPARE(readAll(dir.filePath(QStringLiteral("SERVER.LST"))),
                 QByteArray("10.0.0.5\r\n10.0.0.7\r\n127.0.0.1\r\n"));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("PEER.LST"))), QByteArray());
        QVERIFY(readAll(dir.filePath(QStringLiteral("mornet.INI")))
                    .startsWith("[PEER]\r\nID=none\r\n"));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], kOccupyMode) == 0) {
        QCoreApplication app(argc, argv);
        return occupyPortAndRun(quint16(QByteArray(argv[2]).toUInt()),
                                QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 4 && qstrcmp(argv[1], kTerminateMode) == 0) {
        QCoreApplication app(argc, argv);
        return runAndSignal(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
