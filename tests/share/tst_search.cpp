/*
 * Checks searching a catalogue of file entries by a typed text, and the wording of the result
 * count. Each search row names the catalogue indexes it expects, and the test turns them back into
 * entries, so order and repeats count as well as content. Matching is by substring over the whole
 * entry, address and unit included, after upper-casing both sides.
 */
#include "app/sessiontexts.h"
#include "share/search.h"

#include <QTest>

namespace {

QByteArray utf8(const char *text)
{
    return QByteArray(text);
}

// Indexes into this list are the expected results below, so a new row belongs at the end. Rows 0
// and 4 are equal on purpose: duplicates must both be found.
const QByteArrayList kCatalogue{
    "10.0.0.7 | song.MP3 |    4096 KB",       "10.0.0.70 | notes.txt |    1 KB",
    "10.0.0.8 | star*.txt |    2 KB",         "10.0.0.8 | photo.jpg |    300 KB",
    "10.0.0.7 | song.MP3 |    4096 KB",       utf8("10.0.0.9 | CAFÉ 노래.ogg |    7 KB"),
    utf8("10.0.0.9 | STRASSE.doc |    9 KB"),
};

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void search_data();
    void search();
    void emptyCatalogue();
    void countText();
};

void TestSearch::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("rows"); // indexes into the catalogue, in result order

    QTest::newRow("empty text matches nothing") << QString() << QList<int>{};
    // A lone star lists every row, and row 2 once more for the star in its own name: 7 rows give 8
    // results.
    QTest::newRow("star lists all, a row with a star twice")
        << QStringLiteral("*") << QList<int>{0, 1, 2, 2, 3, 4, 5, 6};
    // No row has a blank right before a star. Trimming the text would turn it into the lone star
    // and list everything.
    QTest::newRow("star within a text is plain") << QStringLiteral(" *") << QList<int>{};
    QTest::newRow("star after a letter") << QStringLiteral("r*") << QList<int>{2};
    QTest::newRow("lower case finds upper case") << QStringLiteral("mp3") << QList<int>{0, 4};
    QTest::newRow("unit letters match every entry")
        << QStringLiteral("kb") << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("bar matches every entry")
        << QStringLiteral("|") << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("address also matches a longer one")
        << QStringLiteral("10.0.0.7") << QList<int>{0, 1, 4};
    QTest::newRow("no match") << QStringLiteral("zzz") << QList<int>{};
    QTest::newRow("accented letters upper-cased") << QString::fromUtf8("café") << QList<int>{5};
    QTest::newRow("Korean text") << QString::fromUtf8("노래") << QList<int>{5};
    // Upper-casing may lengthen the text: "straße" becomes "STRASSE", which is how row 6 spells
    // it.
    QTest::newRow("sharp s upper-cases to SS") << QString::fromUtf8("straße") << QList<int>{6};
    QTest::newRow("long s upper-cases to a plain S")
        << QString::fromUtf8("ſong") << QList<int>{0, 4};
    QTest::newRow("ASCII text in a non-ASCII row") << QStringLiteral(".ogg") << QList<int>{5};
    QTest::newRow("blank kept as typed") << QStringLiteral(" song") << QList<int>{0, 4};
}

void TestSearch::search()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, rows);
    QByteArrayList expected;
    for (int index : rows)
        expected.append(kCatalogue.at(index));
    QCOMPARE(searchCatalogue(kCatalogue, text), expected);
}

void TestSearch::emptyCatalogue()
{
    QCOMPARE(searchCatalogue({}, QStringLiteral("*")), QByteArrayList{});
    QCOMPARE(searchCatalogue({}, QStringLiteral("a")), QByteArrayList{});
}

// The count follows the colon without a blank, and large numbers get no thousands separators.
void TestSearch::countText()
{
    QCOMPARE(SessionTexts::resultCountText(0), QStringLiteral("Result Count :0"));
    QCOMPARE(SessionTexts::resultCountText(200000), QStringLiteral("Result Count :200000"));
}

QTEST_APPLESS_MAIN(TestSearch)
#include "tst_search.moc"
