// The downloads asked for and where each stands, and the uploads served: the states a row goes
// through, the texts shown for them, the time left from the rate, and a refresh of the uploads
// that keeps the view's rows when the same connections are still there.
#include "core/downloaditems.h"
#include "core/uploadrows.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QByteArray kOne = "10.0.0.1 | one.bin |    100 KB";
const QByteArray kTwo = "10.0.0.1 | two.bin |    200 KB";
const QByteArray kOther = "10.0.0.2 | other.bin |    1 KB";

QStringList column(const QAbstractItemModel &model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

} // namespace

class TestDownloadItems : public QObject
{
    Q_OBJECT

private slots:
    void aDownloadGoesThroughItsStates();
    void aFlushedRowAndTheNextEndApart();
    void waitingFollowsItsServerOnly();
    void finishedRowsStayUntilRemoved();
    void timeLeft_data();
    void timeLeft();
    void uploadsRefreshInPlace();
};

void TestDownloadItems::aDownloadGoesThroughItsStates()
{
    DownloadItems items;
    items.reserve(kOne, "10.0.0.1");
    items.reserve(kTwo, "10.0.0.1");
    // The same entry in other letters is the same download.
    items.reserve("10.0.0.1 | ONE.bin |    100 KB", "10.0.0.1");
    QCOMPARE(column(items, DownloadItems::FileColumn), (QStringList{kOne, kTwo}));
    QCOMPARE(column(items, DownloadItems::StateColumn), (QStringList{"queued", "queued"}));

    items.start(kOne, "10.0.0.1");
    QCOMPARE(items.index(0, DownloadItems::StateColumn).data().toString(), "running");
    QCOMPARE(items.index(0, DownloadItems::TimeLeftColumn).data().toString(), "-");
    items.progress(kOne, 400 * 1024, 100 * 1024, 0);
    QCOMPARE(items.index(0, DownloadItems::StateColumn).data().toString(), "running 25%");
    QCOMPARE(items.index(0, DownloadItems::TimeLeftColumn).data().toString(), "-");
    items.progress(kOne, 400 * 1024, 300 * 1024, 50);
    QCOMPARE(items.index(0, DownloadItems::StateColumn).data().toString(), "running 75%");
    QCOMPARE(items.index(0, DownloadItems::TimeLeftColumn).data().toString(), "2 s");
    // Other rows have no time left.
    QCOMPARE(items.index(1, DownloadItems::TimeLeftColumn).data().toString(), QString());

    // A passing failure: the row waits with the reason, then is queued and runs again.
    items.finish(kOne, false, "the server closed the connection", true);
    QCOMPARE(items.index(0, DownloadItems::StateColumn).data().toString(),
             "waiting: the server closed the connection");
    QCOMPARE(items.index(0, DownloadItems::TimeLeftColumn).data().toString(), QString());
    items.setWaiting("10.0.0.1", QString());
    QCOMPARE(items.index(0, DownloadItems::StateColumn).data().toString(), "queued");
    items.start(kOne, "10.0.0.1");
    items.finish(kOne, true, QString(), false);
    QCOMPARE(items.index(0, DownloadItems::StateColumn).data().toString(), "done");
    QCOMPARE(items.index(0, 0).data(DownloadItems::kStateRole).toInt(),
             int(DownloadItems::State::Done));

    items.start(kTwo, "10.0.0.1");
    items.finish(kTwo, false, "the server refused the file", false);
    QCOMPARE(items.index(1, DownloadItems::StateColumn).data().toString(),
             "failed: the server refused the file");
    // Reserved again, a finished row is queued again in its place rather than listed twice.
    items.reserve(kTwo, "10.0.0.1");
    QCOMPARE(column(items, DownloadItems::StateColumn), (QStringList{"done", "queued"}));

    // A download started without a reservation gets a row of its own; so does an empty file.
    items.start(kOther, "10.0.0.2");
    items.progress(kOther, 0, 0, 0);
    QCOMPARE(items.index(2, DownloadItems::StateColumn).data().toString(), "running 100%");
}

void TestDownloadItems::aFlushedRowAndTheNextEndApart()
{
    // The next download runs while the one before is flushed: each ends by its own entry.
    DownloadItems items;
    items.start(kOne, "10.0.0.1");
    items.progress(kOne, 100 * 1024, 100 * 1024, 50);
    items.start(kTwo, "10.0.0.1");
    items.progress(kTwo, 400 * 1024, 100 * 1024, 50);
    QCOMPARE(column(items, DownloadItems::StateColumn),
             (QStringList{"running 100%", "running 25%"}));
    items.finish(kOne, true, QString(), false);
    QCOMPARE(column(items, DownloadItems::StateColumn), (QStringList{"done", "running 25%"}));
    // An entry that does not run is left as it is.
    items.finish(kOne, false, "late", false);
    items.progress(kOther, 10, 5, 1);
    QCOMPARE(column(items, DownloadItems::StateColumn), (QStringList{"done", "running 25%"}));
}

void TestDownloadItems::waitingFollowsItsServerOnly()
{
    DownloadItems items;
    items.reserve(kOne, "10.0.0.1");
    items.reserve(kOther, "10.0.0.2");
    items.reserve(kTwo, "10.0.0.1");
    items.setWaiting("10.0.0.1", "Connection refused");
    QCOMPARE(column(items, DownloadItems::StateColumn),
             (QStringList{"waiting: Connection refused", "queued", "waiting: Connection refused"}));
    // A cancelled reservation goes; a running one cannot be cancelled or removed.
    items.cancel(kTwo);
    items.start(kOther, "10.0.0.2");
    items.cancel(kOther);
    items.removeAt(1);
    QCOMPARE(column(items, DownloadItems::FileColumn), (QStringList{kOne, kOther}));
    QCOMPARE(column(items, DownloadItems::StateColumn),
             (QStringList{"waiting: Connection refused", "running"}));
    // The waiting reason does not touch a running row of the same server.
    items.setWaiting("10.0.0.2", "gone");
    QCOMPARE(items.index(1, DownloadItems::StateColumn).data().toString(), "running");
    // Reserved while its server is waited for: it waits from the start, and is queued again
    // with the others.
    items.reserve(kTwo, "10.0.0.1", "Connection refused");
    QCOMPARE(items.index(2, DownloadItems::StateColumn).data().toString(),
             "waiting: Connection refused");
    items.setWaiting("10.0.0.1", QString());
    QCOMPARE(column(items, DownloadItems::StateColumn),
             (QStringList{"queued", "running", "queued"}));
}

void TestDownloadItems::finishedRowsStayUntilRemoved()
{
    DownloadItems items;
    for (const QByteArray &entry : {kOne, kTwo, kOther})
        items.reserve(entry, entry.left(8));
    items.start(kOne, "10.0.0.1");
    items.finish(kOne, true, QString(), false);
    items.start(kTwo, "10.0.0.1");
    items.finish(kTwo, false, "refused", false);
    items.start(kOther, "10.0.0.2");
    QSignalSpy removed(&items, &QAbstractItemModel::rowsRemoved);
    items.removeFinished();
    QCOMPARE(column(items, DownloadItems::FileColumn), QStringList{kOther});
    QCOMPARE(removed.size(), 2);
    items.removeAt(-1);
    items.removeAt(5);
    QCOMPARE(items.count(), 1);
    // Rows found again after removals.
    QCOMPARE(items.find(kOther), 0);
    QCOMPARE(items.find(kOne), -1);
}

void TestDownloadItems::timeLeft_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("unknown rate") << qint64(1000) << qint64(0) << "-";
    QTest::newRow("nothing left") << qint64(0) << qint64(10) << "0 s";
    QTest::newRow("part of a second") << qint64(1) << qint64(10) << "1 s";
    QTest::newRow("seconds") << qint64(45 * 1024) << qint64(1) << "45 s";
    QTest::newRow("minutes") << qint64(185 * 1024) << qint64(1) << "3 min 05 s";
    QTest::newRow("hours") << qint64(7620) * 1024 << qint64(1) << "2 h 07 min";
    QTest::newRow("rounded up") << qint64(61 * 1024 - 1) << qint64(1) << "1 min 01 s";
    QTest::newRow("large file") << (qint64(1) << 40) << qint64(1024) << "291 h 16 min";
}

void TestDownloadItems::timeLeft()
{
    QFETCH(qint64, remaining);
    QFETCH(qint64, speed);
    QFETCH(QString, shown);
    QCOMPARE(DownloadItems::timeLeftText(remaining, speed), shown);
}

void TestDownloadItems::uploadsRefreshInPlace()
{
    UploadRows rows;
    int a = 0, b = 0;
    UploadRows::Upload first{&a, "10.0.0.5", "song.mp3", 2048 * 1024, 1024 * 1024, 300};
    const UploadRows::Upload second{&b, "10.0.0.6", "film.mkv", 0, 0, 0};
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    rows.setUploads({first, second});
    QCOMPARE(resets.size(), 1);
    QCOMPARE(rows.index(0, UploadRows::PeerColumn).data().toString(), "10.0.0.5");
    QCOMPARE(rows.index(0, UploadRows::FileColumn).data().toString(), "song.mp3");
    QCOMPARE(rows.index(0, UploadRows::ProgressColumn).data().toString(), "50% of 2048 KByte");
    QCOMPARE(rows.index(0, UploadRows::SpeedColumn).data().toString(), "300 Kbyte/sec");
    QCOMPARE(rows.index(1, UploadRows::ProgressColumn).data().toString(), "100% of 0 KByte");

    // The same connections: only the row that changed is told, and the rows stay.
    first.position = 2048 * 1024;
    rows.setUploads({first, second});
    QCOMPARE(resets.size(), 1);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(rows.index(0, UploadRows::ProgressColumn).data().toString(), "100% of 2048 KByte");
    rows.setUploads({first, second});
    QCOMPARE(changes.size(), 1);

    // One went: the rows are set anew.
    rows.setUploads({second});
    QCOMPARE(resets.size(), 2);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.index(0, UploadRows::PeerColumn).data().toString(), "10.0.0.6");
}

QTEST_APPLESS_MAIN(TestDownloadItems)
#include "tst_downloaditems.moc"
