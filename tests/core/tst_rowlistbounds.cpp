// The row list behind every list control: rows shown cut while kept whole, and the bound on
// the rows the add-unless-present rule takes.
#include "core/showntext.h"
#include "core/rowlistmodel.h"

#include <QTest>

namespace {

// The mark comes on top of the limit: a cut row shows up to kMaxShownRowChars characters and then
// this one, so the expected text can be one longer than the limit.
const QString kEllipsis = QString(QChar(0x2026));

} // namespace

class TestRowListBounds : public QObject
{
    Q_OBJECT

private slots:
    void longRowIsShownCutAndKeptWhole_data();
    void longRowIsShownCutAndKeptWhole();
    void lineCutForShowing_data();
    void lineCutForShowing();
    void addStopsAtTheBound();
};

void TestRowListBounds::longRowIsShownCutAndKeptWhole_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("shown");

    const int max = kMaxShownRowChars;
    QTest::newRow("short") << QByteArray("10.0.0.1") << QStringLiteral("10.0.0.1");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("exactly the length") << QByteArray(max, 'a') << QString(max, u'a');
    QTest::newRow("one more") << QByteArray(max + 1, 'a') << QString(max, u'a') + kEllipsis;
    // The shown text has to stay at the limit plus the mark however long the row is; the
    // 15,000,000 bytes themselves stay in the model.
    QTest::newRow("15 MB") << QByteArray(15 * 1000 * 1000, 'w') << QString(max, u'w') + kEllipsis;
    // Three bytes a character: more bytes than characters fit, cut on a character.
    const QByteArray hangul = QString(u'가').toUtf8();
    QTest::newRow("multibyte at the length") << hangul.repeated(max) << QString(max, u'가');
    QTest::newRow("multibyte over the length")
        << hangul.repeated(max * 3) << QString(max, u'가') + kEllipsis;
    // A character of two UTF-16 units across the cut is left out whole.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The first pair would take the units at max - 1 and max, so a cut after max units would leave
    // half of it. The expected text therefore stops one unit short of the limit.
    QTest::newRow("pair across the cut") << QByteArray(max - 1, 'a') + clef.toUtf8().repeated(3)
                                         << QString(max - 1, u'a') + kEllipsis;
    QTest::newRow("broken bytes after the cut")
        << QByteArray(max * 4, 'a') + "\xE0\x80" << QString(max, u'a') + kEllipsis;
}

void TestRowListBounds::longRowIsShownCutAndKeptWhole()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, shown);
    RowListModel model;
    // A short row goes in first so that the tested one sits at index 1.
    model.append("first");
    model.append(row);
    QCOMPARE(model.index(1).data(Qt::DisplayRole).toString(), shown);
    QCOMPARE(model.index(1).data(Qt::AccessibleTextRole).toString(), shown);
    QCOMPARE(model.row(1), row);
    QCOMPARE(model.rows(), (QList<QByteArray>{"first", row}));
    // The look-up works on the whole kept bytes, so a row whose shown text was cut is still found
    // by its full content.
    QVERIFY(model.containsCaseless(row));
}

void TestRowListBounds::lineCutForShowing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    const int max = kMaxShownLineChars;
    QTest::newRow("short") << QStringLiteral("kim : hi") << QStringLiteral("kim : hi");
    QTest::newRow("exactly the length") << QString(max, u'x') << QString(max, u'x');
    QTest::newRow("1 MB") << QString(1000 * 1000, u'x') << QString(max, u'x') + kEllipsis;
}

void TestRowListBounds::lineCutForShowing()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QCOMPARE(cutForShowing(line, kMaxShownLineChars), shown);
    // The same limit applied to UTF-8 bytes must give the same text as cutting the decoded string.
    QCOMPARE(shownText(line.toUtf8(), kMaxShownLineChars), shown);
}

void TestRowListBounds::addStopsAtTheBound()
{
    RowListModel model;
    model.setMaxRows(3);
    using Outcome = RowListModel::AddOutcome;
    QCOMPARE(model.addUnlessPresent("a"), Outcome::Added);
    QCOMPARE(model.addUnlessPresent("A"), Outcome::Present);
    QCOMPARE(model.addUnlessPresent("b"), Outcome::Added);
    QCOMPARE(model.addUnlessPresent("c"), Outcome::Added);
    QCOMPARE(model.addUnlessPresent("d"), Outcome::Dropped);
    // "a" is in the list, yet the answer is Dropped and not Present: at the bound, being full
    // takes precedence over being a repeat.
    QCOMPARE(model.addUnlessPresent("a"), Outcome::Dropped);
    QCOMPARE(model.rows(), (QList<QByteArray>{"a", "b", "c"}));
    // A removed row makes room again.
    model.removeAt(0);
    // Two rows are left, b and c, so "d" fits under the bound of three and goes to the end.
    QCOMPARE(model.addUnlessPresent("d"), Outcome::Added);
    QCOMPARE(model.rows(), (QList<QByteArray>{"b", "c", "d"}));
}

QTEST_APPLESS_MAIN(TestRowListBounds)
#include "tst_rowlistbounds.moc"
