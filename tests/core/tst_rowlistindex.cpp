/*
 * Checks that the look-up that ignores letter case keeps pace with the rows of a RowListModel
 * while they are appended, removed, replaced and cleared. The tests mix look-ups with changes,
 * because a change made after a look-up must show in the next answer too. Among equal rows the
 * lowest index is the answer, and -1 means no such row.
 */
#include "core/rowlistmodel.h"

#include <QTest>

class TestRowListIndex : public QObject
{
    Q_OBJECT

private slots:
    void firstEqualRowIsFound();
    void removalAndReplacementRebuild();
    void growsPastManyRows();
};

void TestRowListIndex::firstEqualRowIsFound()
{
    RowListModel model;
    model.appendMany({"x", "Dup", "y", "DUP", "dup"});
    QCOMPARE(model.findCaseless("dUp"), 1);
    QCOMPARE(model.findCaseless("z"), -1);
    model.append("Z");
    QCOMPARE(model.findCaseless("z"), 5);
}

void TestRowListIndex::removalAndReplacementRebuild()
{
    RowListModel model;
    model.appendMany({"a", "b", "B", "c"});
    QCOMPARE(model.findCaseless("b"), 1);
    model.removeAt(1);
    QCOMPARE(model.findCaseless("b"), 1); // the second "B" moved up
    QCOMPARE(model.findCaseless("c"), 2);
    model.removeAt(1);
    QCOMPARE(model.findCaseless("b"), -1);
    model.setRows({"q"});
    QCOMPARE(model.findCaseless("a"), -1);
    QCOMPARE(model.findCaseless("Q"), 0);
    model.clear();
    QCOMPARE(model.findCaseless("q"), -1);
}

void TestRowListIndex::growsPastManyRows()
{
    constexpr int kRows = 50000;
    RowListModel model;
    for (int i = 0; i < kRows; ++i)
        QCOMPARE(model.addUnlessPresent("Row " + QByteArray::number(i)),
                 RowListModel::AddOutcome::Added);
    // Steps of 997 sample 51 rows, from 0 to 49850, in another letter case.
    for (int i = 0; i < kRows; i += 997)
        QCOMPARE(model.findCaseless("ROW " + QByteArray::number(i)), i);
    QCOMPARE(model.addUnlessPresent("row 49999"), RowListModel::AddOutcome::Present);
    QCOMPARE(model.count(), kRows);
}

QTEST_GUILESS_MAIN(TestRowListIndex)
#include "tst_rowlistindex.moc"
