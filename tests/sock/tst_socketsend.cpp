// A chunk sent from the file straight to the connection arrives as the same bytes a read and a
// write would have sent: behind what was queued before it, whole when the connection takes only
// part of it at once, and refused when the file holds less than the header promised.
#include "common/testfiles.h"
#include "transfer/fileprotocol.h"
#include "sock/socketsend.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;
constexpr qsizetype kFileSize = 300 * 1024;
// Far below one chunk, so the connection cannot take a chunk at once.
constexpr int kTinySendBuffer = 4096;

// Both ends of one loopback connection: sender is the accepted side, as in the file server.
class Connection
{
    // First, so that it goes last: it is the parent of the accepted socket.
    QTcpServer m_server;

public:
    bool open()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return false;
        receiver.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        if (!receiver.waitForConnected(kWaitMs) || !m_server.waitForNewConnection(kWaitMs))
            return false;
        sender.reset(m_server.nextPendingConnection());
        return sender != nullptr;
    }

    // What arrives until size bytes have, or the wait runs out.
    QByteArray receive(qsizetype size)
    {
        QByteArray got;
        // The comparison that follows shows what is missing when the wait runs out.
        (void)QTest::qWaitFor([&] { return (got += receiver.readAll()).size() >= size; }, kWaitMs);
        return got;
    }

    QTcpSocket receiver;
    std::unique_ptr<QTcpSocket> sender;
};

} // namespace

class TestSocketSend : public QObject
{
    Q_OBJECT

private slots:
    void sendsFileChunk_data();
    void sendsFileChunk();
};

void TestSocketSend::sendsFileChunk_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("tinySendBuffer");
    QTest::addColumn<QByteArray>("queuedBefore");
    QTest::addColumn<bool>("sent");
    QTest::newRow("a whole chunk")
        << qint64(100 * 1024) << qint64(102400) << false << QByteArray() << true;
    QTest::newRow("the last bytes")
        << qint64(kFileSize - 5) << qint64(5) << false << QByteArray() << true;
    QTest::newRow("no bytes") << qint64(kFileSize) << qint64(0) << false << QByteArray() << true;
    QTest::newRow("more than the connection takes at once")
        << qint64(7) << qint64(102400) << true << QByteArray() << true;
    QTest::newRow("behind bytes queued in the socket")
        << qint64(0) << qint64(102400) << false << QByteArray("#FILEDOWNSTART#1#x#") << true;
    QTest::newRow("more than the file holds")
        << qint64(kFileSize - 100) << qint64(200) << false << QByteArray() << false;
    QTest::newRow("more than the file holds, behind queued bytes")
        << qint64(kFileSize - 100) << qint64(200) << false << QByteArray("queued") << false;
}

void TestSocketSend::sendsFileChunk()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(bool, tinySendBuffer);
    QFETCH(QByteArray, queuedBefore);
    QFETCH(bool, sent);

    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    const QByteArray bytes = patterned(kFileSize);
    QVERIFY(writeFile(path, bytes));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });

    Connection connection;
    QVERIFY(connection.open());
    if (tinySendBuffer) {
        QVERIFY(::setsockopt(int(connection.sender->socketDescriptor()), SOL_SOCKET, SO_SNDBUF,
                             &kTinySendBuffer, sizeof kTinySendBuffer) == 0);
    }
    if (!queuedBefore.isEmpty()) {
        connection.sender->write(queuedBefore);
        QVERIFY(connection.sender->bytesToWrite() > 0);
    }

    QByteArray header;
    FileProtocol::fileDownloadingHeaderInto(length, header);
    QByteArray spill;
    QCOMPARE(sendFileOnSocket(connection.sender.get(), header, fd, offset, length, spill), sent);
    if (!sent)
        return;
    // Only what the connection could not take at once went through this process.
    QCOMPARE(!spill.isEmpty(), tinySendBuffer || !queuedBefore.isEmpty());
    const QByteArray expected = queuedBefore + header + bytes.mid(offset, length);
    QCOMPARE(connection.receive(expected.size()), expected);
}

QTEST_MAIN(TestSocketSend)
#include "tst_socketsend.moc"
