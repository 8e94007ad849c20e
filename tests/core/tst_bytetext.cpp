// The text helpers: how stored bytes are shown (UTF-8 when valid, else code page 949) and how
// rows are compared with letter case ignored, over UTF-8, code page 949, mixed and broken input.
#include "core/bytetext.h"
#include "core/rowlistmodel.h"
#include "core/showntext.h"

#include <QTest>

namespace {

QByteArray bytes(const char *text, qsizetype size = -1)
{
    return size < 0 ? QByteArray(text) : QByteArray(text, size);
}

} // namespace

class TestByteText : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void longTextIsShownCutWithoutChangingItsEncoding();
    void compare_data();
    void compare();
    void rowListKeepsApartWhatDiffersInAnyOtherByte();
    void shownTextKeepsItsBytesUntilEdited_data();
    void shownTextKeepsItsBytesUntilEdited();
};

void TestByteText::decode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << bytes("10.0.0.1 | song.mp3") << QStringLiteral("10.0.0.1 | song.mp3");
    QTest::newRow("utf-8") << bytes("\xEA\xB0\x80-host") << QStringLiteral("가-host");
    QTest::newRow("utf-8 outside the basic plane")
        << bytes("\xF0\x9F\x8E\xB5") << QString::fromUtf8("\xF0\x9F\x8E\xB5");
    QTest::newRow("cp949") << bytes("\xB0\xA1-host") << QStringLiteral("가-host");
    QTest::newRow("cp949 pair with a letter as its second byte")
        << bytes("\x81\x41\x81\x61") << QStringLiteral("\uAC02\uAC35");
    // One invalid sequence makes the whole text code page 949, its UTF-8 part included.
    QTest::newRow("mixed utf-8 and cp949")
        << bytes("\xEA\xB0\x80\xB3\xAA") << QStringLiteral("\u5A9B\uFFFD나");
    QTest::newRow("overlong utf-8 is not utf-8") << bytes("\xC0\xAF") << QStringLiteral("\uC720");
    QTest::newRow("lone lead byte at the end") << bytes("a\xB0") << QStringLiteral("a\uFFFD");
    QTest::newRow("lead byte before ascii") << bytes("\xB0-x") << QStringLiteral("\uFFFD-x");
    QTest::newRow("pair the code page does not define")
        << bytes("\xC9\x41") << QStringLiteral("\uFFFDA");
    // The C library takes both bytes and only then reports them: nothing past them is read.
    QTest::newRow("bad pair reported after the last byte")
        << bytes("\xA2\xE8") << QStringLiteral("\uFFFD");
    QTest::newRow("bytes no encoding uses") << bytes("\x80\xFF") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("nul in utf-8") << bytes("a\0b", 3) << QStringView(u"a\0b", 3).toString();
    QTest::newRow("nul in cp949") << bytes("\xB0\xA1\0\xB0", 4)
                                  << QStringView(u"가\0\uFFFD", 3).toString();
}

void TestByteText::decode()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, shown);
    const QByteArray kept = input;
    QCOMPARE(decodeText(input), shown);
    QCOMPARE(shownText(input, kMaxShownRowChars), shown);
    QCOMPARE(input, kept);
}

void TestByteText::longTextIsShownCutWithoutChangingItsEncoding()
{
    // The cut falls inside a character; the front is still read in the text's own encoding.
    const QByteArray utf8 = "x" + QByteArray("\xEA\xB0\x80").repeated(kMaxShownRowChars * 2);
    QCOMPARE(shownText(utf8, kMaxShownRowChars),
             QString(kMaxShownRowChars, QChar(0xAC00)).replace(0, 1, u'x') + QChar(0x2026));
    const QByteArray cp949 = "x" + QByteArray("\xB0\xA1").repeated(kMaxShownRowChars * 3);
    QCOMPARE(shownText(cp949, kMaxShownRowChars),
             QString(kMaxShownRowChars, QChar(0xAC00)).replace(0, 1, u'x') + QChar(0x2026));
    // A row of bytes that fit nothing is shown, never longer than the bound.
    const QByteArray junk(1 << 20, '\xFF');
    QCOMPARE(shownText(junk, kMaxShownRowChars),
             QString(kMaxShownRowChars, QChar::ReplacementCharacter) + QChar(0x2026));
}

void TestByteText::compare_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("ascii case") << bytes("KIM | 10.0.0.1") << bytes("kim | 10.0.0.1") << true;
    QTest::newRow("ascii other byte")
        << bytes("kim | 10.0.0.1") << bytes("kim | 10.0.0.2") << false;
    QTest::newRow("utf-8 unicode case") << bytes("\xC3\x84rger") << bytes("\xC3\xA4RGER") << true;
    QTest::newRow("utf-8 final sigma")
        << bytes("\xCE\xA3\xCE\x91\xCE\xA3") << bytes("\xCF\x83\xCE\xB1\xCF\x82") << true;
    QTest::newRow("cp949 rows the old decoding merged")
        << bytes("\xB0\xA1-host") << bytes("\xB3\xAA-host") << false;
    QTest::newRow("cp949 ascii letters")
        << bytes("\xB0\xA1-HOST") << bytes("\xB0\xA1-host") << true;
    QTest::newRow("cp949 second byte is no letter")
        << bytes("\x81\x41") << bytes("\x81\x61") << false;
    QTest::newRow("cp949 letter after a whole pair")
        << bytes("\xB0\xA1\x41") << bytes("\xB0\xA1\x61") << true;
    QTest::newRow("invalid bytes, ascii letters") << bytes("\xFF"
                                                           "AB")
                                                  << bytes("\xFF"
                                                           "ab")
                                                  << true;
    QTest::newRow("invalid bytes differ") << bytes("\xFF") << bytes("\xFE") << false;
    QTest::newRow("same character in two encodings")
        << bytes("\xEA\xB0\x80") << bytes("\xB0\xA1") << false;
    QTest::newRow("nul kept") << bytes("a\0B", 3) << bytes("a\0b", 3) << true;
    QTest::newRow("nul against nothing") << bytes("a\0", 2) << bytes("a") << false;
}

void TestByteText::compare()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(sameIgnoringCase(a, b), same);
    QCOMPARE(caseKey(a) == caseKey(b), same);
    // The add-unless-present rule of every list follows the same comparison.
    RowListModel list;
    list.addUnlessPresent(a);
    QCOMPARE(list.addUnlessPresent(b),
             same ? RowListModel::AddOutcome::Present : RowListModel::AddOutcome::Added);
    QCOMPARE(list.rows().first(), a);
}

void TestByteText::rowListKeepsApartWhatDiffersInAnyOtherByte()
{
    // Many rows in code page 949 that differ in one byte: each is its own row, and each is found
    // again by its own bytes in other letter case, also after rows before it went. (Leads from
    // 0xC2 on would make some of them valid UTF-8, compared by Unicode rules.)
    RowListModel list;
    QList<QByteArray> rows;
    for (int lead = 0xB0; lead <= 0xC1; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail)
            rows.append(QByteArray(1, char(lead)) + char(trail) + "-host");
    }
    for (const QByteArray &row : rows)
        QCOMPARE(list.addUnlessPresent(row), RowListModel::AddOutcome::Added);
    list.removeAt(0);
    list.removeAt(0);
    for (qsizetype i = 2; i < rows.size(); ++i)
        QCOMPARE(list.findCaseless(rows.at(i).toUpper()), int(i - 2));
    QCOMPARE(list.findCaseless(rows.at(0)), -1);
    QCOMPARE(list.rows(), rows.mid(2));
}

void TestByteText::shownTextKeepsItsBytesUntilEdited_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("cp949, unchanged")
        << bytes("\xB0\xA1-host") << QStringLiteral("가-host") << bytes("\xB0\xA1-host");
    QTest::newRow("cp949, edited") << bytes("\xB0\xA1-host") << QStringLiteral("가-hosts")
                                   << QStringLiteral("가-hosts").toUtf8();
    QTest::newRow("bytes that fit nothing, unchanged")
        << bytes("\xFF\x81") << QStringLiteral("\uFFFD\uFFFD") << bytes("\xFF\x81");
    QTest::newRow("empty, typed into") << QByteArray() << QStringLiteral("kim") << bytes("kim");
}

void TestByteText::shownTextKeepsItsBytesUntilEdited()
{
    QFETCH(QByteArray, original);
    QFETCH(QString, text);
    QFETCH(QByteArray, kept);
    QCOMPARE(bytesOfShown(text, original), kept);
}

QTEST_APPLESS_MAIN(TestByteText)
#include "tst_bytetext.moc"
