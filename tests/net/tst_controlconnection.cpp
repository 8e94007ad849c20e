#include "core/mornerror.h"
#include "net/controlconnection.h"
#include "net/controlserver.h"
#include "net/socketerrors.h"
#include "resetpeer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

constexpr int WaitMs = 5000;

// A raw test peer connected to a ControlConnection that took over the accepted socket.
struct Pair
{
    QTcpServer listener;
    QTcpSocket peer;
    std::unique_ptr<ControlConnection> connection;
    QTcpSocket *inner = nullptr; // the socket the connection owns, watched for its reads

    bool open()
    {
        if (!listener.listen(QHostAddress::LocalHost, 0))
            return false;
        peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (!peer.waitForConnected(WaitMs) || !listener.waitForNewConnection(WaitMs))
            return false;
        connection = std::make_unique<ControlConnection>(listener.nextPendingConnection());
        inner = connection->findChild<QTcpSocket *>();
        return inner != nullptr;
    }

    // Writes one piece and returns once the connection has read it, so that each piece
    // arrives in a read of its own.
    bool deliver(const QByteArray &piece)
    {
        QSignalSpy reads(inner, &QTcpSocket::readyRead);
        peer.write(piece);
        return reads.wait(WaitMs);
    }
};

} // namespace

class TestControlConnection : public QObject
{
    Q_OBJECT

private slots:
    void textCompletesOn_data();
    void textCompletesOn();
    void quietGapCompletesText();
    void pendingTextIsCapped();
    void closeHandsOnPendingTextFirst();
    void ordinaryCloseIsNoError();
    void resetIsError10054();
    void sendBeforeConnectedSendsNothing();
    void refusedAttempt();
    void errorTexts();
    void bindFailureMessage();
};

void TestControlConnection::textCompletesOn_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray block = "#PEERNAME#kim#SERVER#10.0.0.1#FILENAME#10.0.0.1 | a |    1 KB";
    QByteArrayList manyReads;
    for (qsizetype i = 0; i < block.size(); i += 7)
        manyReads.append(block.mid(i, 7));
    manyReads.append("#REQUEST");
    manyReads.append("INFO#");
    QTest::newRow("block over many reads") << manyReads << block + "#REQUESTINFO#";
    QTest::newRow("chat at once") << QByteArrayList{"#MSG#kim : hi"} << QByteArray("#MSG#kim : hi");
    QTest::newRow("chat tag split across reads")
        << QByteArrayList{"#PEERNAME#x", "#MS", "G#hi"} << QByteArray("#PEERNAME#x#MSG#hi");
    QTest::newRow("chat tag split after its first byte")
        << QByteArrayList{"abc#", "MSG#hi"} << QByteArray("abc#MSG#hi");
}

void TestControlConnection::textCompletesOn()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, expected);
    Pair pair;
    QVERIFY(pair.open());
    QSignalSpy texts(pair.connection.get(), &ControlConnection::textReceived);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QVERIFY(pair.deliver(pieces.at(i)));
        // Handled within the read itself: no waiting for the quiet gap.
        QCOMPARE(texts.size(), i + 1 == pieces.size() ? 1 : 0);
    }
    QCOMPARE(texts.at(0).at(0).toByteArray(), expected);
}

void TestControlConnection::quietGapCompletesText()
{
    // Shorter than the program's gap, long enough for two loopback reads to land inside it.
    constexpr int TestGapMs = 200;
    Pair pair;
    QVERIFY(pair.open());
    pair.connection->setQuietGap(TestGapMs);
    QSignalSpy texts(pair.connection.get(), &ControlConnection::textReceived);
    QVERIFY(pair.deliver("#PEERNAME#kim"));
    QVERIFY(pair.deliver("#SERVER#10.0.0.1"));
    QCOMPARE(texts.size(), 0);
    QVERIFY(texts.wait(WaitMs));
    QCOMPARE(texts.at(0).at(0).toByteArray(), QByteArray("#PEERNAME#kim#SERVER#10.0.0.1"));
    QVERIFY(pair.deliver("#SERVER#10.0.0.2"));
    QVERIFY(texts.wait(WaitMs));
    QCOMPARE(texts.at(1).at(0).toByteArray(), QByteArray("#SERVER#10.0.0.2"));
}

void TestControlConnection::pendingTextIsCapped()
{
    Pair pair;
    QVERIFY(pair.open());
    QByteArrayList texts;
    qsizetype received = 0;
    connect(pair.connection.get(), &ControlConnection::textReceived, this,
            [&](const QByteArray &text) {
                texts.append(text);
                received += text.size();
            });
    const qsizetype total = ControlConnection::MaxPendingBytes + 1024 * 1024;
    pair.peer.write("#FILENAME#" + QByteArray(total - 10, 'a'));
    QTRY_COMPARE_WITH_TIMEOUT(received, total, 20000);
    // The first text is handed on as soon as it passes the cap, the rest after the quiet gap
    // (unless the last read brought everything at once).
    QVERIFY(texts.first().size() > ControlConnection::MaxPendingBytes);
    QVERIFY(texts.first().startsWith("#FILENAME#aaa"));
    QVERIFY(texts.size() <= 2);
}

void TestControlConnection::closeHandsOnPendingTextFirst()
{
    Pair pair;
    QVERIFY(pair.open());
    QByteArrayList events;
    connect(pair.connection.get(), &ControlConnection::textReceived, this,
            [&events](const QByteArray &text) { events.append("text:" + text); });
    connect(pair.connection.get(), &ControlConnection::disconnected, this,
            [&events] { events.append("disconnected"); });
    pair.peer.write("#PEERNAME#kim");
    pair.peer.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, WaitMs);
    QCOMPARE(events, (QByteArrayList{"text:#PEERNAME#kim", "disconnected"}));
    QCOMPARE(pair.connection->peerAddress(), QByteArray("127.0.0.1"));
}

void TestControlConnection::ordinaryCloseIsNoError()
{
    Pair pair;
    QVERIFY(pair.open());
    QSignalSpy errors(pair.connection.get(), &ControlConnection::errorOccurred);
    QSignalSpy disconnects(pair.connection.get(), &ControlConnection::disconnected);
    pair.peer.disconnectFromHost();
    QVERIFY(disconnects.wait(WaitMs));
    QCOMPARE(errors.size(), 0);
    QVERIFY(!pair.connection->isConnected());
}

void TestControlConnection::resetIsError10054()
{
    Pair pair;
    QVERIFY(pair.open());
    QByteArrayList events;
    connect(pair.connection.get(), &ControlConnection::errorOccurred, this,
            [&events](int number) { events.append("error:" + QByteArray::number(number)); });
    connect(pair.connection.get(), &ControlConnection::disconnected, this,
            [&events] { events.append("disconnected"); });
    resetConnection(pair.peer);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, WaitMs);
    QCOMPARE(events, (QByteArrayList{"error:10054", "disconnected"}));
}

void TestControlConnection::sendBeforeConnectedSendsNothing()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    ControlConnection connection;
    QSignalSpy connected(&connection, &ControlConnection::connected);
    connection.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    connection.send("early");
    QVERIFY(connected.wait(WaitMs));
    connection.send("late");
    QVERIFY(listener.hasPendingConnections() || listener.waitForNewConnection(WaitMs));
    QTcpSocket *peer = listener.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(4), WaitMs);
    QCOMPARE(peer->readAll(), QByteArray("late"));

    QSignalSpy disconnects(&connection, &ControlConnection::disconnected);
    peer->disconnectFromHost();
    QVERIFY(disconnects.wait(WaitMs));
    connection.send("after");
    QVERIFY(!connection.isConnected());
}

void TestControlConnection::refusedAttempt()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ControlConnection connection;
    QSignalSpy errors(&connection, &ControlConnection::errorOccurred);
    QSignalSpy disconnects(&connection, &ControlConnection::disconnected);
    connection.connectToHost(QHostAddress::LocalHost, closedPort);
    QVERIFY(errors.wait(WaitMs));
    QCOMPARE(errors.at(0).at(0).toInt(), Winsock::ConnectionRefused);
    QCOMPARE(disconnects.size(), 0);
}

void TestControlConnection::errorTexts()
{
    QCOMPARE(winsockError(QAbstractSocket::AddressInUseError), 10048);
    QCOMPARE(winsockError(QAbstractSocket::ConnectionRefusedError), 10061);
    QCOMPARE(winsockError(QAbstractSocket::SocketTimeoutError), 10060);
    QCOMPARE(winsockErrorText(10048), QStringLiteral("Address already in use"));
    QCOMPARE(winsockErrorText(10054), QStringLiteral("Connection reset by peer"));
    QCOMPARE(winsockErrorText(10061), QStringLiteral("Connection refused"));
    QCOMPARE(windowsSocketErrorMessage(10048, QStringLiteral("bind")),
             QStringLiteral("Windows socket error: Address already in use (10048), on API 'bind'"));
    QCOMPARE(asynchronousSocketErrorMessage(10054), QStringLiteral("Asynchronous socket error 10054"));
}

void TestControlConnection::bindFailureMessage()
{
    ControlServer first;
    first.listen(0);
    QVERIFY(first.port() != 0);
    ControlServer second;
    try {
        second.listen(first.port());
        QFAIL("a port in use was listened on twice");
    } catch (const MornetError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Windows socket error: Address already in use (10048), on API 'bind'"));
    }
}

QTEST_GUILESS_MAIN(TestControlConnection)
#include "tst_controlconnection.moc"
