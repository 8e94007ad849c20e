// The row list behind every list control: order, the add-unless-present rule with letter case
// ignored, removal, replacement and the connections rows carry.
#include "core/rowlistmodel.h"

#include <QTest>

#include <memory>

namespace {

// Runs operations written as "add:<text>", "append:<text>", "remove:<index>", "find:<text>",
// "set:<row>|<row>...", "many:<row>|<row>..." (appended at once) and "clear"; returns what add (1
// or 0) and find (the index) answered.
QByteArrayList run(RowListModel &model, const QByteArrayList &operations)
{
    QByteArrayList answers;
    for (const QByteArray &operation : operations) {
        // Only the first colon divides, so a value may hold colons itself. An operation without
        // one, such as "clear", is all verb with an empty value, while "find:" looks for an empty
        // row.
        const qsizetype colon = operation.indexOf(':');
        const QByteArray verb = colon < 0 ? operation : operation.left(colon);
        const QByteArray value = colon < 0 ? QByteArray() : operation.mid(colon + 1);
        // Present and Dropped both answer "0". Only the add, find and drop operations append an
        // answer, so the answers list can be shorter than the operations.
        if (verb == "add")
            answers.append(model.addUnlessPresent(value) == RowListModel::AddOutcome::Added ? "1"
                                                                                            : "0");
        else if (verb == "append")
            model.append(value);
        else if (verb == "remove")
            model.removeAt(value.toInt());
        else if (verb == "find")
            answers.append(QByteArray::number(model.findCaseless(value)));
        else if (verb == "set")
            model.setRows(value.split('|'));
        else if (verb == "many")
            model.appendMany(value.split('|'));
        else if (verb == "clear")
            model.clear();
        else if (verb == "drop") // every row holding the value; answers the rows removed
            answers.append(
                model.removeWhere([&](const QByteArray &row) { return row.contains(value); })
                    .join('|'));
        else
            qFatal("unknown operation %s", operation.constData());
    }
    return answers;
}

} // namespace

class TestRowListModel : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void connectionsAreWeak();
    void rowsAreShownAsText();
};

void TestRowListModel::operations_data()
{
    QTest::addColumn<QByteArrayList>("operations");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QByteArrayList>("answers");

    QTest::newRow("order kept, never sorted")
        << QByteArrayList{"add:c", "add:a", "add:b"} << QByteArrayList{"c", "a", "b"}
        << QByteArrayList{"1", "1", "1"};
    QTest::newRow("add ignores ASCII letter case")
        << QByteArrayList{"add:Kim | 10.0.0.1", "add:kim | 10.0.0.1", "add:KIM | 10.0.0.1"}
        << QByteArrayList{"Kim | 10.0.0.1"} << QByteArrayList{"1", "0", "0"};
    // The two rows are the UTF-8 forms of a capital and a small A with diaeresis. They differ
    // outside ASCII, so folding only the bytes A to Z would take them for different rows.
    QTest::newRow("add ignores Unicode letter case")
        << QByteArrayList{"add:\xc3\x84rger", "add:\xc3\xa4rger"} << QByteArrayList{"\xc3\x84rger"}
        << QByteArrayList{"1", "0"};
    // Blanks at either end count, so nothing is trimmed before rows are compared.
    QTest::newRow("other bytes make other rows")
        << QByteArrayList{"add:a", "add:a ", "add: a"} << QByteArrayList{"a", "a ", " a"}
        << QByteArrayList{"1", "1", "1"};
    QTest::newRow("append keeps equal rows") << QByteArrayList{"append:a", "append:A", "find:A"}
                                             << QByteArrayList{"a", "A"} << QByteArrayList{"0"};
    QTest::newRow("find misses") << QByteArrayList{"add:a", "find:b", "find:"}
                                 << QByteArrayList{"a"} << QByteArrayList{"1", "-1", "-1"};
    QTest::newRow("removed row may be added again")
        << QByteArrayList{"add:a", "remove:0", "add:A"} << QByteArrayList{"A"}
        << QByteArrayList{"1", "1"};
    // Both rows share one folded key. Removing the first must not forget that key: "A" is then
    // found at index 0 and adding "a" is refused.
    QTest::newRow("removing one of two equal rows keeps the other")
        << QByteArrayList{"append:a", "append:A", "remove:0", "find:a", "add:a"}
        << QByteArrayList{"A"} << QByteArrayList{"0", "0"};
    // With one row, -1 and 1 lie just outside on either side. Neither removal gives an answer, so
    // the single "1" is that of the add.
    QTest::newRow("index outside does nothing") << QByteArrayList{"add:a", "remove:-1", "remove:1"}
                                                << QByteArrayList{"a"} << QByteArrayList{"1"};
    // Setting keeps both "y" and "Y", since only the add rule looks for repeats. The key of the
    // old "x" is gone, so "x" is added again as row 2; "y" is refused, and "Y" is found at 0, the
    // first of the equal rows.
    QTest::newRow("set replaces rows and their keys")
        << QByteArrayList{"add:x", "set:y|Y", "add:x", "add:y", "find:Y"}
        << QByteArrayList{"y", "Y", "x"} << QByteArrayList{"1", "1", "0", "0"};
    // The keys are folded at the first look-up: rows set, appended and removed before it and
    // after it must be found alike.
    QTest::newRow("rows set and removed before the first look-up")
        << QByteArrayList{"set:a|B|c", "remove:1", "add:b", "find:C"}
        << QByteArrayList{"a", "c", "b"} << QByteArrayList{"1", "1"};
    QTest::newRow("one of two equal rows removed before the first look-up")
        << QByteArrayList{"many:B|b", "remove:0", "add:B", "find:B"} << QByteArrayList{"b"}
        << QByteArrayList{"0", "0"};
    // The first add already looks up, so the later rows must join existing keys: "b" meets "B" and
    // "d" meets "D", both refused, and "C" is found at index 2.
    QTest::newRow("rows appended after the first look-up")
        << QByteArrayList{"add:a", "many:B|c", "append:D", "add:b", "add:d", "find:C"}
        << QByteArrayList{"a", "B", "c", "D"} << QByteArrayList{"1", "0", "0", "2"};
    // Removed rows come back last first: x5 and x4 from the end, x3 from the middle, then x2 and
    // x1. Rows removed by position have to be read in that order.
    QTest::newRow("drop runs at both ends and between")
        << QByteArrayList{"many:x1|x2|a|x3|b|c|x4|x5", "drop:x"} << QByteArrayList{"a", "b", "c"}
        << QByteArrayList{"x5|x4|x3|x2|x1"};
    // With every row gone, "X1" is new again and gets "1", while "x2" is no longer found.
    QTest::newRow("drop every row, then add them again")
        << QByteArrayList{"add:x1", "add:x2", "drop:x", "add:X1", "find:x2"} << QByteArrayList{"X1"}
        << QByteArrayList{"1", "1", "x2|x1", "1", "-1"};
    // Removing nothing answers an empty string, and "A" is still refused because the key of "a"
    // remains.
    QTest::newRow("drop nothing keeps the keys")
        << QByteArrayList{"add:a", "drop:z", "add:A"} << QByteArrayList{"a"}
        << QByteArrayList{"1", "", "0"};
    QTest::newRow("clear forgets every key") << QByteArrayList{"add:a", "clear", "add:A"}
                                             << QByteArrayList{"A"} << QByteArrayList{"1", "1"};
}

void TestRowListModel::operations()
{
    QFETCH(QByteArrayList, operations);
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArrayList, answers);
    RowListModel model;
    QCOMPARE(run(model, operations), answers);
    QCOMPARE(model.rows(), rows);
    // The count a view asks for must agree with the rows kept.
    QCOMPARE(model.rowCount(), rows.size());
}

void TestRowListModel::connectionsAreWeak()
{
    RowListModel model;
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    // The test owns both objects; the model is given bare pointers and must notice when one is
    // destroyed.
    model.append("10.0.0.1", first.get());
    model.append("10.0.0.2", second.get());
    model.append("10.0.0.3");
    QCOMPARE(model.findConnection(second.get()), 1);
    // The third row has no connection, but a search for null must not match it: -1 keeps a caller
    // from acting on an unrelated row.
    QCOMPARE(model.findConnection(nullptr), -1);
    QCOMPARE(model.connectionAt(0), first.get());
    // A row never outlives its connection as a dangling pointer.
    first.reset();
    // Only the pointer is cleared. The row itself stays, so the count is still 3 and the indexes
    // of later rows do not move.
    QCOMPARE(model.connectionAt(0), nullptr);
    QCOMPARE(model.count(), 3);
    // The second object is still found at index 1, between a row whose connection died and one
    // that never had any.
    model.removeAt(model.findConnection(second.get()));
    QCOMPARE(model.rows(), (QByteArrayList{"10.0.0.1", "10.0.0.3"}));
}

void TestRowListModel::rowsAreShownAsText()
{
    RowListModel model;
    model.setRows({"\xea\xb9\x80 | 10.0.0.1", "<b>x</b>"});
    // The row is kept as UTF-8 bytes, and the three escaped ones decode to a single Hangul
    // character.
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("김 | 10.0.0.1"));
    // Markup in a row comes back character for character and is not interpreted.
    QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(),
             QStringLiteral("<b>x</b>"));
    // Two rows end at index 1, so index 2 is outside and gives an invalid value, not an empty
    // text.
    QVERIFY(!model.data(model.index(2)).isValid());
}

QTEST_APPLESS_MAIN(TestRowListModel)
#include "tst_rowlistmodel.moc"
