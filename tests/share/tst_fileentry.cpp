// The one module that builds and splits file entries, for the scan, the catalogue and the queue.
#include "share/fileentry.h"

#include <QTest>

namespace {
const QByteArray kHost = "10.0.0.7";
}

class TestFileEntry : public QObject
{
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void split_data();
    void split();
    void splitWhatWasBuilt();
    void sizeOfEntry_data();
    void sizeOfEntry();
};

// Sizes round down to whole KB: 1023 bytes give 0 and 1048575 give 1023, one byte short of 1024.
// The blanks after the second bar belong to the format, so each row spells them out.
void TestFileEntry::build_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("1 byte") << qint64(1) << QByteArray("10.0.0.7 | a.mp3 |    0 KB");
    QTest::newRow("1023") << qint64(1023) << QByteArray("10.0.0.7 | a.mp3 |    0 KB");
    QTest::newRow("1024") << qint64(1024) << QByteArray("10.0.0.7 | a.mp3 |    1 KB");
    QTest::newRow("1048575") << qint64(1048575) << QByteArray("10.0.0.7 | a.mp3 |    1023 KB");
    // 5 * 1024 * 1024 = 5242880 KB. The byte count no longer fits in 32 bits, so the first factor
    // is widened before the multiplication.
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024
                           << QByteArray("10.0.0.7 | a.mp3 |    5242880 KB");
}

void TestFileEntry::build()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, entry);
    QCOMPARE(fileEntry(kHost, "a.mp3", size), entry);
}

// The expected names fit the text between the first two bars less one character at each end: " ab
// " gives "ab", while the " a" left of the bar in "a|b" gives nothing. A missing bar yields empty
// parts, not an error.
void TestFileEntry::split_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("file entry") << QByteArray("10.1.2.3 | song.mp3 |    1023 KB")
                                << QByteArray("10.1.2.3") << QByteArray("song.mp3");
    QTest::newRow("name with blanks") << QByteArray("1.2.3.4 | a b c.txt |    0 KB")
                                      << QByteArray("1.2.3.4") << QByteArray("a b c.txt");
    QTest::newRow("no bar") << QByteArray("1.2.3.4 song") << QByteArray() << QByteArray();
    QTest::newRow("one bar") << QByteArray("1.2.3.4 | song") << QByteArray("1.2.3.4")
                             << QByteArray();
    QTest::newRow("bar first") << QByteArray("| a |") << QByteArray() << QByteArray("a");
    QTest::newRow("name holding a bar is cut")
        << QByteArray("1.2.3.4 | a|b |    0 KB") << QByteArray("1.2.3.4") << QByteArray();
    QTest::newRow("name holding ' | ' is shortened")
        << QByteArray("1.2.3.4 | ab | cd |    0 KB") << QByteArray("1.2.3.4") << QByteArray("ab");
}

void TestFileEntry::split()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, name);
    const FileEntryParts parts = splitFileEntry(entry);
    QCOMPARE(parts.address, address);
    QCOMPARE(parts.name, name);
}

// Round trip through fileEntry and splitFileEntry. The names hold no bar, because split_data shows
// that such names do not come back whole.
void TestFileEntry::splitWhatWasBuilt()
{
    for (const QByteArray &name :
         {QByteArray("song.mp3"), QByteArray("a b c.txt"), QByteArray("#x")}) {
        const FileEntryParts parts = splitFileEntry(fileEntry(kHost, name, 5000));
        QCOMPARE(parts.address, kHost);
        QCOMPARE(parts.name, name);
    }
}

// Sizes come back in KB, already rounded down by the build: 250000 / 1024 is 244.14, so 244. Since
// 0 is a valid answer for a small file, -1 marks an entry without a readable size.
void TestFileEntry::sizeOfEntry_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<qint64>("kbytes");
    QTest::newRow("built") << fileEntry(kHost, "song.mp3", 250000) << qint64(244);
    QTest::newRow("small file") << fileEntry(kHost, "a.txt", 512) << qint64(0);
    QTest::newRow("over 2 GiB") << fileEntry(kHost, "big.iso", qint64(5) << 30)
                                << (qint64(5) << 20);
    // The number of blanks before the digits is free when reading, although fileEntry writes four.
    QTest::newRow("one blank") << QByteArray("10.0.0.1 | a | 7 KB") << qint64(7);
    // A peer's entry is only a text: what shows no size gives none.
    QTest::newRow("no unit") << QByteArray("10.0.0.1 | a |    7") << qint64(-1);
    QTest::newRow("no digits") << QByteArray("10.0.0.1 | a |     KB") << qint64(-1);
    QTest::newRow("letters") << QByteArray("10.0.0.1 | a |    7x KB") << qint64(-1);
    QTest::newRow("negative") << QByteArray("10.0.0.1 | a |    -7 KB") << qint64(-1);
    // The size counts only after a second bar, so a number at the end of the name is not taken for
    // one.
    QTest::newRow("one bar") << QByteArray("10.0.0.1 | a 7 KB") << qint64(-1);
    QTest::newRow("no bar") << QByteArray("7 KB") << qint64(-1);
    // These 19 digits would still fit in a qint64. The refusal therefore follows the digit count,
    // not an actual overflow, and the next row shows that 18 digits are still read.
    QTest::newRow("too many digits")
        << QByteArray("1 | a |    1234567890123456789 KB") << qint64(-1);
    QTest::newRow("most digits") << QByteArray("1 | a |    999999999999999999 KB")
                                 << qint64(999999999999999999);
}

void TestFileEntry::sizeOfEntry()
{
    QFETCH(QByteArray, entry);
    QFETCH(qint64, kbytes);
    QCOMPARE(entryKBytes(entry), kbytes);
}

QTEST_APPLESS_MAIN(TestFileEntry)
#include "tst_fileentry.moc"
