// A machine that does not answer at all (switched off, or dropping what it is sent): Connect
// and Down give up after kConnectTimeoutMs with a clear message, where the system's own retries
// would take from 6 s to over a minute. And the address a copy shows for its own files when its
// only interface is up but not running. The run takes a network namespace of its own, with
// addresses in 10.203.23.0/24 only: nothing it sends leaves the namespace.
#include "net/peerharness.h"
#include "share/hostaddress.h"
#include "sock/ports.h"
#include "transfer/downloader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sched.h>
#include <unistd.h>

namespace {

// Far beyond the give-up time and far below the system's retries, which run past a minute.
constexpr int kFailWithinMs = 15 * 1000;
const QByteArray kSilent = "10.203.23.2";

bool run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestUnansweredDial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownAddressOnAnInterfaceNotRunning();
    void connectGivesUp();
    void downloadGivesUp();

private:
    void needNamespace() const;
    QString m_noNamespace; // why the run has no network namespace of its own
};

void TestUnansweredDial::initTestCase()
{
    if (::geteuid() != 0)
        m_noNamespace = QStringLiteral("a network namespace needs root");
    else if (::unshare(CLONE_NEWNET) != 0)
        m_noNamespace = QStringLiteral("unshare: %1").arg(qt_error_string(errno));
    else if (!run({"link", "set", "lo", "up"}))
        m_noNamespace = QStringLiteral("ip link set lo up failed");
}

void TestUnansweredDial::needNamespace() const
{
    if (!m_noNamespace.isEmpty())
        QSKIP(qPrintable(m_noNamespace));
}

// One end of a veth pair whose other end is down is up but not running: its address is still
// this copy's, never 0.0.0.0.
void TestUnansweredDial::ownAddressOnAnInterfaceNotRunning()
{
    needNamespace();
    QCOMPARE(thisHostAddress(), QByteArray("127.0.0.1"));
    QVERIFY(run({"link", "add", "mv0", "type", "veth", "peer", "name", "mv1"}));
    QVERIFY(run({"addr", "add", "10.203.23.5/24", "dev", "mv0"}));
    QVERIFY(run({"link", "set", "mv0", "up"}));
    QCOMPARE(thisHostAddress(), QByteArray("10.203.23.5"));
    QVERIFY(run({"link", "del", "mv0"}));
}

void TestUnansweredDial::connectGivesUp()
{
    needNamespace();
    // A veth pair whose far end takes no packet meant for another hardware address: a SYN to
    // kSilent goes out and nothing ever comes back.
    QVERIFY(run({"link", "add", "sv0", "type", "veth", "peer", "name", "sv1"}));
    QVERIFY(run({"addr", "add", "10.203.23.1/24", "dev", "sv0"}));
    QVERIFY(run({"link", "set", "sv0", "up"}));
    QVERIFY(run({"link", "set", "sv1", "up"}));
    QVERIFY(run({"neigh", "add", QString::fromLatin1(kSilent), "lladdr", "02:00:00:00:00:02", "dev",
                 "sv0"}));
    Peer a("kim", "10.203.23.1");
    QElapsedTimer clock;
    clock.start();
    a.connect(kSilent);
    QTRY_COMPARE_WITH_TIMEOUT(a.display.messages, QStringList{kPeerNotRunning}, kFailWithinMs);
    qInfo("connect gave up after %lld ms", clock.elapsed());
    QCOMPARE(a.statuses, (QStringList{QStringLiteral("Connetcting .. 10.203.23.2"),
                                      QStringLiteral("disconnetctied ")}));
    QVERIFY(!a.net.clientSocket()->isConnected());
}

void TestUnansweredDial::downloadGivesUp()
{
    needNamespace();
    RecordingDisplay display;
    Downloader downloader(&display);
    downloader.setReqFileName("song.mp3");
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    QSignalSpy lines(&downloader, &Downloader::logLine);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(downloader.start(QString::fromLatin1(kSilent), kFilePort));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kFailWithinMs);
    qInfo("download gave up after %lld ms", clock.elapsed());
    QCOMPARE(ended.constFirst().constFirst().toBool(), false);
    QVERIFY(!downloader.isBusy());
    QStringList said;
    for (const QList<QVariant> &line : lines)
        said.append(line.constFirst().toString());
    QTRY_COMPARE_WITH_TIMEOUT(display.messages,
                              QStringList{QString::fromUtf8(Downloader::kTransferErrorText)},
                              kFailWithinMs);
    QVERIFY2(said.join('\n').contains(QStringLiteral("10.203.23.2 did not answer within 5 s")),
             qPrintable(said.join('\n')));
}

QTEST_GUILESS_MAIN(TestUnansweredDial)
#include "tst_unanswereddial.moc"
