// Info blocks far larger than the pending text's cap, sent over loopback in pieces of many sizes:
// every entry must come back exactly once and unchanged in the copy's next info block.
#include "net/blockparser.h"
#include "peerharness.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int kBlockWaitMs = 300 * 1000;

// Entries shaped like real ones, of several lengths, so that piece ends and the cap fall on
// every kind of byte: tags, addresses, separators and names.
QList<QByteArray> entries(int count)
{
    QList<QByteArray> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QByteArray host =
            "10.1." + QByteArray::number((i >> 8) & 0xff) + '.' + QByteArray::number(i & 0xff);
        const QByteArray name = "file-" + QByteArray::number(i).rightJustified(7, '0') +
                                QByteArray(i % 13, 'n') + ".bin";
        rows.append(host + " | " + name + " |    " + QByteArray::number(i) + " KB");
    }
    return rows;
}

// Piece sizes from one byte to a few MiB, in an order that repeats for every run.
QList<qsizetype> pieceSizes(qsizetype total)
{
    QRandomGenerator random(8508);
    const qsizetype scales[] = {1, 13, 4096, 65536, 1024 * 1024, 3 * 1024 * 1024};
    QList<qsizetype> sizes;
    for (qsizetype sent = 0; sent < total;) {
        const qsizetype scale = scales[random.bounded(int(std::size(scales)))];
        const qsizetype size = qMin(total - sent, 1 + qsizetype(random.bounded(quint32(scale))));
        sizes.append(size);
        sent += size;
    }
    return sizes;
}

bool flushed(QTcpSocket &socket)
{
    while (socket.bytesToWrite() > 0) {
        QSignalSpy written(&socket, &QTcpSocket::bytesWritten);
        if (socket.bytesToWrite() > 0 && !written.wait(kPeerWaitMs))
            return false;
    }
    return true;
}

} // namespace

class TestLargeBlock : public QObject
{
    Q_OBJECT

private slots:
    void everyEntryComesBackOnce_data();
    void everyEntryComesBackOnce();
};

void TestLargeBlock::everyEntryComesBackOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("300,000 entries") << 300000;
    QTest::newRow("1,000,000 entries") << 1000000;
}

void TestLargeBlock::everyEntryComesBackOnce()
{
    QFETCH(int, count);
    Peer a("copy", "127.0.0.2");
    QTcpSocket sender;
    QVERIFY(connectRaw(sender, "127.0.0.7", a.port()));
    QByteArray answer;
    connect(&sender, &QTcpSocket::readyRead, this, [&] { answer += sender.readAll(); });

    const QList<QByteArray> files = entries(count);
    QByteArray block = "#PEERNAME#sender";
    for (const QByteArray &file : files)
        block.append(ControlTag::kFileName).append(file);
    block.append(ControlTag::kRequestInfo);
    QVERIFY(block.size() > ControlConnection::kMaxPendingBytes);

    // Each piece reaches the copy before the next is written, so its reads end all over.
    qsizetype at = 0;
    for (qsizetype size : pieceSizes(block.size())) {
        sender.write(block.constData() + at, size);
        at += size;
        QVERIFY(flushed(sender));
    }

    // The answer ends with the last entry the copy took.
    const QByteArray answerEnd = ControlTag::kFileName.toByteArray() + files.last();
    QTRY_VERIFY_WITH_TIMEOUT(answer.endsWith(answerEnd), kBlockWaitMs);
    QCOMPARE(a.net.files()->count(), count);
    const QList<QByteArray> answered = parseBlock(answer).files;
    QCOMPARE(answered.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (answered.at(i) != files.at(i))
            QCOMPARE(answered.at(i), files.at(i));
    }
    QVERIFY(a.display.exceptions.isEmpty());
}

QTEST_GUILESS_MAIN(TestLargeBlock)
#include "tst_largeblock.moc"
