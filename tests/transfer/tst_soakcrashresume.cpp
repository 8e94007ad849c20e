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
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    crashresume::Rounds rounds(kSize, seed);
    crashresume::Tally tally;
    rounds.measure(tally);
    for (int i = 0; i < kRounds && !QTest::currentTestFailed(); ++i)
        rounds.round(kMaxKills, tally);
    qInfo("%d rounds, %d kills, %d zeroed, %d resumed, %d started over", tally.rounds, tally.kills,
          tally.zeroed, tally.resumed, tally.startedOver);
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
