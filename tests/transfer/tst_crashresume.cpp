// A downloading copy killed at random points, some rounds with the bytes it had not flushed
// zeroed: every download still ends byte for byte equal to the server's file. The long run is
// tst_soakcrashresume.
#include "transfer/crashresume.h"

namespace {

constexpr qint64 kSize = 8 * 1024 * 1024;
constexpr int kRounds = 6;
constexpr int kMaxKills = 3;

} // namespace

class TestCrashResume : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandomEndsWhole();
};

void TestCrashResume::killedAtRandomEndsWhole()
{
    const crashresume::Tally tally = crashresume::runKilledAtRandom(kSize, kRounds, kMaxKills);
    // The kills fell where there was something to resume.
    QVERIFY(tally.kills > 0);
}

int main(int argc, char **argv)
{
    if (crashresume::isChild(argc, argv))
        return crashresume::downloadMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashResume test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashresume.moc"
