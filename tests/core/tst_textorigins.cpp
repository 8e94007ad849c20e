// How a text is shown once its sender's encoding has been learnt from its other texts: a short
// code page 949 text that happens to be valid UTF-8 ("홍" is C8 AB, "ȫ" in UTF-8) shows right when
// its sender writes code page 949, and stays UTF-8 for a sender that writes UTF-8.
#include "core/textorigins.h"

#include <QtTest>

namespace {

using Notes = QList<QPair<QByteArray, QByteArray>>; // origin, text

const QByteArray kHong949("\xC8\xAB");                  // "홍", also valid UTF-8
const QByteArray kKim949("\xB1\xE8");                   // "김", code page 949 only
const QByteArray kSong949("\xB3\xEB\xB7\xA1.mp3");      // "노래.mp3", code page 949 only
const QByteArray kSongUtf8("\xEB\x85\xB8\xEB\x9E\x98"); // "노래", UTF-8 only
const QByteArray kA = "10.0.0.1";
const QByteArray kB = "10.0.0.2";

} // namespace

class TestTextOrigins : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void shownIsCut();
    void learningIsTold();
    void origins_data();
    void origins();
};

void TestTextOrigins::decode_data()
{
    QTest::addColumn<Notes>("notes");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    const QString hong = QStringLiteral("홍");
    const QString utf8Hong = QString::fromUtf8(kHong949);
    QTest::newRow("unknown sender: its bytes decide") << Notes{} << kA << kHong949 << utf8Hong;
    QTest::newRow("a sender of code page 949") << Notes{{kA, kKim949}} << kA << kHong949 << hong;
    QTest::newRow("a sender of UTF-8") << Notes{{kA, kSongUtf8}} << kA << kHong949 << utf8Hong;
    QTest::newRow("another sender's encoding does not count")
        << Notes{{kB, kKim949}} << kA << kHong949 << utf8Hong;
    QTest::newRow("mostly code page 949")
        << Notes{{kA, kKim949}, {kA, kSong949}, {kA, kSongUtf8}} << kA << kHong949 << hong;
    QTest::newRow("as much UTF-8 as code page 949")
        << Notes{{kA, kKim949}, {kA, kSongUtf8}} << kA << kHong949 << utf8Hong;
    QTest::newRow("ASCII and texts that fit both count for nothing")
        << Notes{{kA, "song.mp3"}, {kA, kHong949}, {kA, kHong949}} << kA << kHong949 << utf8Hong;
    QTest::newRow("UTF-8 that is no code page 949 stays UTF-8")
        << Notes{{kA, kKim949}} << kA << kSongUtf8 << QStringLiteral("노래");
    QTest::newRow("code page 949 only, from anyone")
        << Notes{{kA, kSongUtf8}} << kA << kKim949 << QStringLiteral("김");
    QTest::newRow("ASCII") << Notes{{kA, kKim949}} << kA << QByteArray("a b") << "a b";
}

void TestTextOrigins::decode()
{
    QFETCH(Notes, notes);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    TextOrigins origins;
    for (const auto &[from, said] : notes)
        origins.note(from, said);
    QCOMPARE(origins.decode(origin, text), shown);
    QCOMPARE(origins.shown(origin, text, 1000), shown);
}

void TestTextOrigins::shownIsCut()
{
    TextOrigins origins;
    origins.note(kA, kKim949);
    const QString shown = origins.shown(kA, kHong949.repeated(5000), 10);
    QCOMPARE(shown, QString(10, QChar(0xD64D)) + QChar(0x2026));
}

// The views are told to show the rows again only when a sender's encoding changes.
void TestTextOrigins::learningIsTold()
{
    TextOrigins origins;
    QVERIFY(!origins.note(kA, "ascii"));
    QVERIFY(!origins.note(kA, kHong949));
    QVERIFY(origins.note(kA, kKim949));
    QVERIFY(!origins.note(kA, kSong949));
    QVERIFY(!origins.note(kA, kSongUtf8));
    QVERIFY(origins.note(kA, kSongUtf8));
    QVERIFY(!origins.prefersCp949(kA));
    // No address is that long: nothing is learnt of it.
    const QByteArray longOrigin(TextOrigins::kMaxOriginBytes + 1, '1');
    QVERIFY(!origins.note(longOrigin, kKim949));
    QVERIFY(!origins.prefersCp949(longOrigin));
}

void TestTextOrigins::origins_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("peer");
    QTest::newRow("file entry") << QByteArray("10.0.0.1 | song.mp3 |    1 KB")
                                << QByteArray("10.0.0.1") << QByteArray("   1 KB");
    QTest::newRow("peer entry") << QByteArray("kim | 10.0.0.2") << QByteArray("kim")
                                << QByteArray("10.0.0.2");
    QTest::newRow("name holding a bar")
        << QByteArray("a|b | 10.0.0.3") << QByteArray("a") << QByteArray("10.0.0.3");
    QTest::newRow("bare address") << QByteArray("10.0.0.4") << QByteArray("10.0.0.4")
                                  << QByteArray("10.0.0.4");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestTextOrigins::origins()
{
    QFETCH(QByteArray, row);
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, peer);
    QCOMPARE(TextOrigins::entryOrigin(row).toByteArray(), entry);
    QCOMPARE(TextOrigins::peerEntryOrigin(row).toByteArray(), peer);
}

QTEST_APPLESS_MAIN(TestTextOrigins)
#include "tst_textorigins.moc"
