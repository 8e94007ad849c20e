// The long run of tst_crashresume: many rounds, a larger file, up to five kills a round.
#include "transfer/crashresume.h"

namespace {

constexpr qint64 kSize = 16 * 1024 * 1024;
constexpr int kRounds = 60;
constexpr int kMaxKills = 5;

} // namespace

class TestSoakCrashResume : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandomEndsWhole();
};

void TestSoakCrashResume::killedAtRandomEndsWhole()
{
    const crashresume::Tally tally = crashresume::runKilledAtRandom(kSize, kRounds, kMaxKills);
    // Over this many rounds every path was taken: kills, zeroed tails and resumes.
    QVERIFY(tally.kills > 0 && tally.zeroed > 0 && tally.resumed > 0);
}

int main(int argc, char **argv)
{
    if (crashresume::isChild(argc, argv))
        return crashresume::downloadMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestSoakCrashResume test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soakcrashresume.moc"
