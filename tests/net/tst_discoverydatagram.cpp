/*
 * Checks the byte form of a discovery datagram in both directions, with no socket involved. One
 * fixed sample is the base: it is written and compared with literal bytes, varied and read back,
 * or damaged so that the reader must refuse it. Qt Test calls each _data function first and then
 * runs the test of the same name once per row. The byte offsets used for the damaged rows rest on
 * the layout that the first test pins down, so a change of layout must be carried through to both.
 */
#include "net/discoverydatagram.h"

#include <QTest>

namespace {

// The ports, counters and name have distinct values, so two fields swapped in the layout would
// show in the comparison.
DiscoveryDatagram sample()
{
    DiscoveryDatagram d;
    d.kind = DatagramKind::Announce;
    d.instance = 0x0123456789abcdefULL;
    d.controlPort = 8508;
    d.filePort = 8509;
    d.listVersion = 0xfedcba98U;
    d.fileCount = 200;
    d.name = "kim";
    return d;
}

// The bytes of sample() with one byte at offset replaced.
QByteArray withByte(qsizetype offset, char value)
{
    QByteArray bytes = discoveryDatagramBytes(sample());
    bytes[offset] = value;
    return bytes;
}

} // namespace

class TestDiscoveryDatagram : public QObject
{
    Q_OBJECT

private slots:
    void layoutIsFixed();
    void roundTrip_data();
    void roundTrip();
    void rejected_data();
    void rejected();
    void longNameIsCutWhenWritten();
};

// Another copy of another build reads these bytes: the layout is checked byte for byte.
void TestDiscoveryDatagram::layoutIsFixed()
{
    // Numbers are written high byte first: 8508 is 213c and 200 is 000000c8. The offsets are magic
    // 0, version 4, kind 5, instance 6, control port 14, file port 16, list version 18, file count
    // 22, name length 26, name from 27.
    const QByteArray expected = QByteArray("MNDP\x01\x01", 6) +
                                QByteArray::fromHex("0123456789abcdef") +
                                QByteArray::fromHex("213c213d") + QByteArray::fromHex("fedcba98") +
                                QByteArray::fromHex("000000c8") + QByteArray("\x03kim", 4);
    QCOMPARE(discoveryDatagramBytes(sample()), expected);
}

void TestDiscoveryDatagram::roundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<quint16>("port");
    QTest::newRow("announce") << 1 << QByteArray("kim") << quint16(8508);
    QTest::newRow("query, empty name") << 2 << QByteArray() << quint16(1);
    QTest::newRow("bye, longest name, highest port")
        << 3 << QByteArray(DiscoveryWire::kMaxNameBytes, 'x') << quint16(65535);
    // The explicit size 5 is needed, as a QByteArray made from a plain literal would end at the
    // zero byte.
    QTest::newRow("name with zero and hash bytes") << 1 << QByteArray("a\0#|b", 5) << quint16(9);
    QTest::newRow("cp949 name") << 1 << QByteArray("\xb0\xa1\xb3\xaa") << quint16(8508);
}

void TestDiscoveryDatagram::roundTrip()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, name);
    QFETCH(quint16, port);
    DiscoveryDatagram d = sample();
    d.kind = DatagramKind(kind);
    d.name = name;
    d.controlPort = port;
    d.filePort = port;
    const QByteArray bytes = discoveryDatagramBytes(d);
    QCOMPARE(bytes.size(), DiscoveryWire::kHeaderBytes + name.size());
    const std::optional<DiscoveryDatagram> read = parseDiscoveryDatagram(bytes);
    // Leaves the test on an empty result, before the optional is dereferenced.
    QVERIFY(read);
    QCOMPARE(*read, d);
}

void TestDiscoveryDatagram::rejected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = discoveryDatagramBytes(sample());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("magic only") << QByteArray("MNDP");
    // Leaves 26 bytes, so the name's length byte itself is absent.
    QTest::newRow("header cut short") << good.left(DiscoveryWire::kHeaderBytes - 1);
    QTest::newRow("name cut short") << good.chopped(1);
    QTest::newRow("trailing byte") << good + 'x';
    // The length byte claims 4 while only the 3 bytes of "kim" follow.
    QTest::newRow("name length past the end") << withByte(26, 4);
    QTest::newRow("other magic") << withByte(0, 'm');
    QTest::newRow("version 0") << withByte(4, 0);
    QTest::newRow("version 2") << withByte(4, 2);
    QTest::newRow("kind 0") << withByte(5, 0);
    QTest::newRow("kind 4") << withByte(5, 4);
    QTest::newRow("kind 255") << withByte(5, char(255));
    // Both bytes of the port must be cleared: 213c with only its high byte zeroed is still port
    // 60.
    QTest::newRow("control port 0") << withByte(14, 0).replace(15, 1, QByteArray(1, 0));
    QTest::newRow("file port 0") << withByte(16, 0).replace(17, 1, QByteArray(1, 0));
    {
        // A name of 65 bytes, its length byte and its bytes consistent: over the bound.
        DiscoveryDatagram d = sample();
        d.name.clear();
        QByteArray bytes = discoveryDatagramBytes(d);
        bytes[26] = char(DiscoveryWire::kMaxNameBytes + 1);
        bytes.append(QByteArray(DiscoveryWire::kMaxNameBytes + 1, 'n'));
        QTest::newRow("name of 65 bytes") << bytes;
        bytes[26] = char(255);
        // 65 name bytes are already there, so 190 more bring them to the claimed 255.
        bytes.append(QByteArray(255 - DiscoveryWire::kMaxNameBytes - 1, 'n'));
        QTest::newRow("name of 255 bytes") << bytes;
    }
    QTest::newRow("past the read bound")
        << good + QByteArray(DiscoveryWire::kMaxDatagramBytes, '\0');
    QTest::newRow("a control block") << QByteArray("#PEERNAME#kim#REQUESTINFO#");
}

void TestDiscoveryDatagram::rejected()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!parseDiscoveryDatagram(bytes));
}

void TestDiscoveryDatagram::longNameIsCutWhenWritten()
{
    DiscoveryDatagram d = sample();
    d.name = QByteArray(200, 'y');
    // Reading back also shows that the length byte was cut along with the name, since a length
    // that disagrees with the bytes is refused.
    const std::optional<DiscoveryDatagram> read = parseDiscoveryDatagram(discoveryDatagramBytes(d));
    QVERIFY(read);
    QCOMPARE(read->name, QByteArray(DiscoveryWire::kMaxNameBytes, 'y'));
}

QTEST_APPLESS_MAIN(TestDiscoveryDatagram)
#include "tst_discoverydatagram.moc"
