/*
 * Checks that rows of raw bytes count as equal when only letter case separates them, and that a
 * row list finds the first such row again while rows come and go. Each pair of the table goes
 * through the bare comparison in both orders and then through a list, which must reach the same
 * verdict. The other cases drive the list alone through appends, removals, replacement and growth.
 */
#include "core/caselessindex.h"
#include "core/rowlistmodel.h"

#include <QTest>

class TestCaselessIndex : public QObject
{
    Q_OBJECT

private slots:
    void equality_data();
    void equality();
    void firstEqualRowIsFound();
    void removalAndReplacementRebuild();
    void growsPastManyRows();
};

void TestCaselessIndex::equality_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("ASCII letters")
        << QByteArray("Kim | 10.0.0.1") << QByteArray("kIM | 10.0.0.1") << true;
    QTest::newRow("ASCII other byte") << QByteArray("a-b") << QByteArray("a_b") << false;
    QTest::newRow("UTF-8 Unicode case")
        << QByteArray("\xc3\x84pfel") << QByteArray("\xc3\xa4PFEL") << true;
    // The Kelvin sign takes three bytes in UTF-8 and K takes one, so equal rows can differ in
    // length: sizes must not be compared before folding.
    QTest::newRow("Kelvin sign folds to k")
        << QByteArray("\xe2\x84\xaa.txt") << QByteArray("K.TXT") << true;
    QTest::newRow("Hangul in UTF-8")
        << QByteArray("\xea\xb0\x80-host") << QByteArray("\xeb\x82\x98-host") << false;
    // Code page 949: the two syllables are different bytes, so different rows, though
    // neither is valid UTF-8.
    QTest::newRow("code page 949 kept apart")
        << QByteArray("\xb0\xa1-host") << QByteArray("\xb3\xaa-host") << false;
    QTest::newRow("code page 949, ASCII case ignored")
        << QByteArray("\xb0\xa1-Host") << QByteArray("\xb0\xa1-HOST") << true;
    // The second row is U+FFFD itself in UTF-8. Comparing decoded texts would merge it with the
    // broken byte 0xFF.
    QTest::newRow("invalid byte is not a replacement character")
        << QByteArray("\xff") << QByteArray("\xef\xbf\xbd") << false;
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QByteArray("a\0c", 3) << false;
    QTest::newRow("lengths differ") << QByteArray("ab") << QByteArray("abc") << false;
}

void TestCaselessIndex::equality()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    QCOMPARE(CaselessIndex::equalCaseless(a, b), equal);
    QCOMPARE(CaselessIndex::equalCaseless(b, a), equal);
    RowListModel model;
    model.append(a);
    QCOMPARE(model.addUnlessPresent(b) == RowListModel::AddOutcome::Present, equal);
}

void TestCaselessIndex::firstEqualRowIsFound()
{
    RowListModel model;
    // Duplicates stay when appended this way. Of the equal rows at 1, 3 and 4, the lowest index is
    // the answer.
    model.appendMany({"x", "Dup", "y", "DUP", "dup"});
    QCOMPARE(model.findCaseless("dUp"), 1);
    QCOMPARE(model.findCaseless("z"), -1);
    model.append("Z");
    QCOMPARE(model.findCaseless("z"), 5);
}

void TestCaselessIndex::removalAndReplacementRebuild()
{
    RowListModel model;
    model.appendMany({"a", "b", "B", "c"});
    QCOMPARE(model.findCaseless("b"), 1);
    model.removeAt(1);
    QCOMPARE(model.findCaseless("b"), 1); // the second "B" moved up
    QCOMPARE(model.findCaseless("c"), 2);
    // The list is now a, B, c. Taking row 1 removes the last b in either case.
    model.removeAt(1);
    QCOMPARE(model.findCaseless("b"), -1);
    model.setRows({"q"});
    QCOMPARE(model.findCaseless("a"), -1);
    QCOMPARE(model.findCaseless("Q"), 0);
    model.clear();
    QCOMPARE(model.findCaseless("q"), -1);
}

void TestCaselessIndex::growsPastManyRows()
{
    constexpr int kRows = 50000;
    RowListModel model;
    for (int i = 0; i < kRows; ++i)
        QCOMPARE(model.addUnlessPresent("Row " + QByteArray::number(i)),
                 RowListModel::AddOutcome::Added);
    // Steps of 997 sample 51 rows, from 0 to 49850; the last row is looked up separately below.
    for (int i = 0; i < kRows; i += 997)
        QCOMPARE(model.findCaseless("ROW " + QByteArray::number(i)), i);
    QCOMPARE(model.addUnlessPresent("row 49999"), RowListModel::AddOutcome::Present);
    QCOMPARE(model.count(), kRows);
}

QTEST_GUILESS_MAIN(TestCaselessIndex)
#include "tst_caselessindex.moc"
