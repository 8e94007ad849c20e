// Sizes as people read them: bytes, then KB, MB, GB with a tenth below 100, never rounded up
// into the next unit; and a size known only in whole KiB.
#include "core/readablesize.h"

#include <QTest>

class TestReadableSize : public QObject
{
    Q_OBJECT

private slots:
    void bytes_data();
    void bytes();
    void kilobytes_data();
    void kilobytes();
};

void TestReadableSize::bytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one byte") << qint64(1) << "1 byte";
    QTest::newRow("small file") << qint64(512) << "512 bytes";
    QTest::newRow("last byte count") << qint64(1023) << "1023 bytes";
    QTest::newRow("one KiB") << qint64(1024) << "1.0 KB";
    QTest::newRow("tenth cut, not rounded") << qint64(1535) << "1.4 KB";
    QTest::newRow("whole at a hundred") << qint64(250000) << "244 KB";
    QTest::newRow("just under a MiB") << qint64(1048575) << "1023 KB";
    QTest::newRow("MB") << qint64(3400000) << "3.2 MB";
    QTest::newRow("over 2 GiB") << qint64(5) * 1024 * 1024 * 1024 / 2 << "2.5 GB";
    QTest::newRow("TB") << qint64(1536) * 1024 * 1024 * 1024 << "1.5 TB";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8191 PB";
    QTest::newRow("zero") << qint64(0) << "0 bytes";
    QTest::newRow("negative is no size") << qint64(-1) << "";
}

void TestReadableSize::bytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, shown);
    QCOMPARE(readableSize(bytes), shown);
}

void TestReadableSize::kilobytes_data()
{
    QTest::addColumn<qint64>("kbytes");
    QTest::addColumn<QString>("shown");
    // An entry lists a file of 1 to 1,023 bytes as 0 KB: that is not an empty file.
    QTest::newRow("under one") << qint64(0) << "under 1 KB";
    QTest::newRow("one") << qint64(1) << "1.0 KB";
    QTest::newRow("hundreds") << qint64(244) << "244 KB";
    QTest::newRow("MB") << qint64(3277) << "3.2 MB";
    QTest::newRow("unknown") << qint64(-1) << "";
}

void TestReadableSize::kilobytes()
{
    QFETCH(qint64, kbytes);
    QFETCH(QString, shown);
    QCOMPARE(readableKiloSize(kbytes), shown);
}

QTEST_APPLESS_MAIN(TestReadableSize)
#include "tst_readablesize.moc"
