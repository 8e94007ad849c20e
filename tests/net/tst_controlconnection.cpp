/*
 * Drives a ControlConnection over real loopback sockets and checks when received bytes become a
 * text, how much may wait in either direction, and how the end of a connection is reported. Most
 * tests open a Pair, write from its raw peer and watch the connection's signals while the event
 * loop turns. A text ends with a chat or request tag, with a pause, with the close, or at the last
 * message once too much is pending. The remaining tests cover outgoing attempts and the wording of
 * socket errors.
 */
#include "core/mornerror.h"
#include "net/controlconnection.h"
#include "net/controlmessage.h"
#include "net/controlserver.h"
#include "sock/socketerrors.h"
#include "resetpeer.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 5000;

// A raw test peer connected to a ControlConnection that took over the accepted socket.
struct Pair
{
    QTcpServer listener;
    QTcpSocket peer;
    std::unique_ptr<ControlConnection> connection;
    QTcpSocket *inner = nullptr; // the socket the connection owns, watched for its reads

    bool open()
    {
        // Port 0 lets the system pick a free port, so runs side by side do not collide;
        // serverPort() then tells the peer where to connect.
        if (!listener.listen(QHostAddress::LocalHost, 0))
            return false;
        peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (!peer.waitForConnected(kWaitMs) || !listener.waitForNewConnection(kWaitMs))
            return false;
        connection = std::make_unique<ControlConnection>(listener.nextPendingConnection());
        // The connection keeps its socket as a child object, which is the way to reach it from
        // outside. Without one this is null, and open() fails before deliver() could use it.
        inner = connection->findChild<QTcpSocket *>();
        return inner != nullptr;
    }

    // Writes one piece and returns once the connection has read it, so that each piece
    // arrives in a read of its own.
    bool deliver(const QByteArray &piece)
    {
        // The spy exists before the write, so the signal cannot be missed. It returns at the first
        // readyRead, which suits small pieces only: a long text may arrive in many reads, and the
        // tests of those write to the peer directly.
        QSignalSpy reads(inner, &QTcpSocket::readyRead);
        peer.write(piece);
        return reads.wait(kWaitMs);
    }
};

} // namespace

namespace {

// A Qt message handler is a plain function and cannot capture anything, so it collects into this
// global. Tests clear it before installing the handler.
QStringList g_warnings;

void catchWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

} // namespace

class TestControlConnection : public QObject
{
    Q_OBJECT

private slots:
    void textCompletesOn_data();
    void textCompletesOn();
    void quietGapCompletesText();
    void quietGapWaitsForBytesNotYetRead();
    void longTextIsTakenBeforeItsLastMessage_data();
    void longTextIsTakenBeforeItsLastMessage();
    void peerThatDoesNotReadIsDroppedAsReset();
    void blockAskedForAgainWaitsForTheFirst();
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
    // The block is 61 bytes long, so this makes nine pieces, the last of five bytes. The first,
    // "#PEERNA", already ends inside a tag; with the split request tag, eleven reads make up one
    // text.
    for (qsizetype i = 0; i < block.size(); i += 7)
        manyReads.append(block.mid(i, 7));
    manyReads.append("#REQUEST");
    manyReads.append("INFO#");
    QTest::newRow("block over many reads") << manyReads << block + "#REQUESTINFO#";
    QTest::newRow("chat at once") << QByteArrayList{"#MSG#kim : hi"} << QByteArray("#MSG#kim : hi");
    QTest::newRow("chat tag split across reads")
        << QByteArrayList{"#PEERNAME#x", "#MS", "G#hi"} << QByteArray("#PEERNAME#x#MSG#hi");
    // The tag's '#' is the last byte of the earlier read, so looking for the tag in the new bytes
    // alone would miss it. What stands before the tag stays part of the text.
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
    // No text may come before the last piece, and exactly one must have come by the time that
    // piece has been read.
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
    constexpr int kTestGapMs = 200;
    Pair pair;
    QVERIFY(pair.open());
    pair.connection->setQuietGap(kTestGapMs);
    QSignalSpy texts(pair.connection.get(), &ControlConnection::textReceived);
    // Neither piece holds a chat or request tag, so only the pause can end this text.
    QVERIFY(pair.deliver("#PEERNAME#kim"));
    QVERIFY(pair.deliver("#SERVER#10.0.0.1"));
    QCOMPARE(texts.size(), 0);
    QVERIFY(texts.wait(kWaitMs));
    QCOMPARE(texts.at(0).at(0).toByteArray(), QByteArray("#PEERNAME#kim#SERVER#10.0.0.1"));
    // The second text holds this piece alone, which shows that the first was removed from the
    // pending bytes when it was handed on.
    QVERIFY(pair.deliver("#SERVER#10.0.0.2"));
    QVERIFY(texts.wait(kWaitMs));
    QCOMPARE(texts.at(1).at(0).toByteArray(), QByteArray("#SERVER#10.0.0.2"));
}

void TestControlConnection::quietGapWaitsForBytesNotYetRead()
{
    Pair pair;
    QVERIFY(pair.open());
    QSignalSpy texts(pair.connection.get(), &ControlConnection::textReceived);
    QVERIFY(pair.deliver("#PEERNAME#kim#SERVER#10.0.0"));
    // The rest arrives, but is not read before the gap has passed, as when this side is busy.
    QSocketNotifier *reads = nullptr;
    // QTcpSocket learns of new bytes through a read notifier among its descendants. Switching that
    // off leaves the bytes waiting in the system while timers still run.
    for (QSocketNotifier *notifier : pair.inner->findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Read)
            reads = notifier;
    }
    QVERIFY(reads);
    reads->setEnabled(false);
    pair.peer.write(".1#SERVER#10.0.0.2");
    QVERIFY(pair.peer.waitForBytesWritten(kWaitMs));
    // The wait keeps the event loop turning for twice the gap, so the gap does run out here.
    // Ending the text then would cut an address in two: "10.0.0" in one text and ".1" at the front
    // of the next.
    QTest::qWait(ControlConnection::kQuietGapMs * 2);
    QCOMPARE(texts.size(), 0);
    reads->setEnabled(true);
    QVERIFY(texts.wait(kWaitMs));
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.at(0).at(0).toByteArray(),
             QByteArray("#PEERNAME#kim#SERVER#10.0.0.1#SERVER#10.0.0.2"));
}

void TestControlConnection::longTextIsTakenBeforeItsLastMessage_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<qsizetype>("entryBytesFirst");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("splits");

    const qsizetype cap = ControlConnection::kMaxPendingBytes;
    const QByteArray entry = "#FILENAME#10.1.15.159 | file-0316409.bin |    316409 KB";
    // Whole entries up to a few bytes short of the cap, so that the cap falls inside the tag or
    // the value of the entry that follows.
    const auto headEndingShortBy = [&](qsizetype shortBy) {
        // The head comes to exactly cap - shortBy bytes: as many whole entries as fit, then 'x'
        // bytes that lengthen the value of the last one.
        QByteArray head = "#PEERNAME#kim";
        const QByteArray other = "#FILENAME#10.1.15.159 | file-0000001.bin |    1 KB";
        head += other.repeated((cap - shortBy - head.size()) / other.size());
        return head + QByteArray(cap - shortBy - head.size(), 'x');
    };
    const QByteArray request = "#REQUESTINFO#";
    QTest::newRow("cap inside a value")
        << headEndingShortBy(20) << entry << qsizetype(28) << request << true;
    // Here the cap falls after "#FI", and the first write ends two bytes past it with the tag
    // still unfinished.
    QTest::newRow("cap inside a tag")
        << headEndingShortBy(3) << entry << qsizetype(5) << request << true;
    // The ten bytes up to the cap are the whole tag, and one byte of the value goes past it. With
    // no tail, the last text is ended by the quiet gap.
    QTest::newRow("cap right after a tag")
        << headEndingShortBy(10) << entry << qsizetype(11) << QByteArray() << true;
    // The only tag stands at the very front, so nothing comes before the last message that could
    // be handed on. The first write already holds the whole message, 8 bytes more than the cap.
    QTest::newRow("one message longer than the cap")
        << QByteArray("#SERVER#") << QByteArray(cap, 'y') << cap << QByteArray("#SERVER#10.0.0.1")
        << false;
    // The rest of the long entry comes in the same read as the next message's tag.
    QTest::newRow("one entry longer than the cap, then more entries")
        << QByteArray("#FILENAME#") << QByteArray(cap + 5000, 'z') << cap
        << QByteArray("#FILENAME#10.0.0.1 | b |    1 KB#REQUESTINFO#") << false;
}

void TestControlConnection::longTextIsTakenBeforeItsLastMessage()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, entry);
    QFETCH(qsizetype, entryBytesFirst);
    QFETCH(QByteArray, tail);
    QFETCH(bool, splits);
    Pair pair;
    QVERIFY(pair.open());
    QByteArrayList texts;
    connect(pair.connection.get(), &ControlConnection::textReceived, this,
            [&texts](const QByteArray &text) { texts.append(text); });
    // The cap is passed in the middle of the entry, and the rest of it only follows once that
    // has been handled; the last text ends with the request or, without one, the quiet gap.
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchWarning);
    // A failing QVERIFY returns from the method at once, so the old handler is put back by a guard
    // and not by a line at the end.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    pair.peer.write(head + entry.first(entryBytesFirst));
    // Going past the cap shows itself as a first text where the input can be split, and as a
    // warning where it cannot. Waiting for either keeps the second write from being read together
    // with the first.
    QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty() || !g_warnings.isEmpty(), 20000);
    pair.peer.write(entry.sliced(entryBytesFirst) + tail);
    QVERIFY(pair.peer.waitForBytesWritten(kWaitMs));
    // A message with nowhere to be split is left out whole: only what follows it comes.
    const QByteArray whole = splits ? head + entry + tail : tail;
    // The number of texts depends on how the bytes fall into reads, so the joined length is
    // awaited and the joined content compared.
    QTRY_COMPARE_WITH_TIMEOUT(texts.join().size(), whole.size(), 20000);
    QCOMPARE(texts.join(), whole);
    if (splits) {
        // Every text after the first starts with a message, and the entry the cap fell into
        // is whole in one of them.
        QVERIFY(texts.size() >= 2);
        // Only the first 13 bytes are searched, the length of "#REQUESTINFO#". In the whole text
        // the last tag would be found, and its position is not 0 when several messages follow each
        // other. qMin() keeps first() within a shorter text.
        for (qsizetype i = 1; i < texts.size(); ++i)
            QCOMPARE(::lastMessageStart(texts.at(i).first(
                         qMin(ControlTag::kRequestInfo.size(), texts.at(i).size()))),
                     0);
        QCOMPARE(std::count_if(texts.cbegin(), texts.cend(),
                               [&](const QByteArray &text) { return text.contains(entry); }),
                 1);
        QVERIFY(g_warnings.isEmpty());
    } else {
        // The long message leaves no trace but one warning: the bytes that came after the cap are
        // dropped too, and the text starts exactly at the next tag.
        QCOMPARE(texts, QByteArrayList{tail});
        QCOMPARE(g_warnings,
                 QStringList{QStringLiteral("MORNET: a message from 127.0.0.1 longer than %1 "
                                            "bytes is left out whole")
                                 .arg(ControlConnection::kMaxPendingBytes)});
    }
}

void TestControlConnection::peerThatDoesNotReadIsDroppedAsReset()
{
    Pair pair;
    QVERIFY(pair.open());
    // The peer takes one byte and then no more, so everything sent to it piles up.
    pair.peer.setReadBufferSize(1);
    QByteArrayList events;
    connect(pair.connection.get(), &ControlConnection::errorOccurred, this,
            [&events](int number) { events.append("error:" + QByteArray::number(number)); });
    connect(pair.connection.get(), &ControlConnection::disconnected, this,
            [&events] { events.append("disconnected"); });
    const QByteArray line = "#MSG#kim : " + QByteArray(1024 * 1024, 'm');
    // Nothing is written out before the event loop turns, so the bound is met at a known line.
    const qsizetype fitting = ControlConnection::kUnsentFloorBytes / line.size();
    qsizetype accepted = 0;
    // The count is limited as well, so that a missing bound fails the comparison below instead of
    // filling memory without end.
    while (accepted <= fitting && pair.connection->send(line)) {
        ++accepted;
        QVERIFY(pair.connection->unsentBytes() <= pair.connection->unsentBound());
    }
    QCOMPARE(accepted, fitting);
    // This line is tiny, so it is refused because the connection has been given up, not because of
    // its own size.
    QVERIFY(!pair.connection->send("#MSG#more"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kWaitMs);
    // The error must come before the disconnect, so that a listener knows the reason when it hears
    // of the end.
    QCOMPARE(events, (QByteArrayList{"error:10054", "disconnected"}));
    QVERIFY(!pair.connection->isConnected());
}

void TestControlConnection::blockAskedForAgainWaitsForTheFirst()
{
    Pair pair;
    QVERIFY(pair.open());
    int built = 0;
    // The number in the name tells which call built a block, and the counter shows whether the
    // connection asked for one at all.
    const auto makeBlock = [&built] {
        ++built;
        return "#PEERNAME#b" + QByteArray::number(built) + "#FILENAME#" +
               QByteArray(200 * 1024, 'f');
    };
    // 22 bytes of tags and name and 204800 of filler, 204822 in all. The second block is as long,
    // since its number also has one digit.
    const qsizetype blockSize = QByteArray("#PEERNAME#b1#FILENAME#").size() + 200 * 1024;
    // Nothing goes out before the event loop turns, so the first block is still waiting when
    // the others are asked for.
    for (int i = 0; i < 5; ++i)
        pair.connection->sendBlock(makeBlock);
    // The four later requests build nothing while the first block waits. They are answered by a
    // single block built afterwards, so two blocks arrive and not five.
    QCOMPARE(built, 1);
    QCOMPARE(pair.connection->unsentBytes(), qint64(blockSize));

    QByteArray received;
    connect(&pair.peer, &QTcpSocket::readyRead, this, [&] { received += pair.peer.readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2 * blockSize, kWaitMs);
    QCOMPARE(built, 2);
    QVERIFY(received.startsWith("#PEERNAME#b1#FILENAME#"));
    QCOMPARE(received.indexOf("#PEERNAME#b2#FILENAME#"), blockSize);
    // Once the second has gone too, a new request is answered at once.
    QTRY_COMPARE_WITH_TIMEOUT(pair.connection->unsentBytes(), qint64(0), kWaitMs);
    pair.connection->sendBlock(makeBlock);
    QCOMPARE(built, 3);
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
    // This text has no chat or request tag and the close follows at once, so the close itself has
    // to hand it on, and before disconnected: a listener may let go of the connection on that
    // signal.
    pair.peer.write("#PEERNAME#kim");
    pair.peer.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kWaitMs);
    QCOMPARE(events, (QByteArrayList{"text:#PEERNAME#kim", "disconnected"}));
    // The address must still be known after the close, when a QTcpSocket no longer gives the
    // address of its peer.
    QCOMPARE(pair.connection->peerAddress(), QByteArray("127.0.0.1"));
}

void TestControlConnection::ordinaryCloseIsNoError()
{
    Pair pair;
    QVERIFY(pair.open());
    // QTcpSocket reports even an orderly close by the other side as an error,
    // RemoteHostClosedError. The connection must keep that to itself and emit only disconnected.
    QSignalSpy errors(pair.connection.get(), &ControlConnection::errorOccurred);
    QSignalSpy disconnects(pair.connection.get(), &ControlConnection::disconnected);
    pair.peer.disconnectFromHost();
    QVERIFY(disconnects.wait(kWaitMs));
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
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kWaitMs);
    QCOMPARE(events, (QByteArrayList{"error:10054", "disconnected"}));
}

void TestControlConnection::sendBeforeConnectedSendsNothing()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    ControlConnection connection;
    QSignalSpy connected(&connection, &ControlConnection::connected);
    connection.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    // The attempt is still under way, so this is dropped and not kept for later. Were it queued,
    // nine bytes would arrive instead of the four of "late".
    connection.send("early");
    QVERIFY(connected.wait(kWaitMs));
    connection.send("late");
    // The listener may already have taken the connection in while the spy waited. Waiting for
    // another one then would only time out, so the pending ones are looked at first.
    QVERIFY(listener.hasPendingConnections() || listener.waitForNewConnection(kWaitMs));
    QTcpSocket *peer = listener.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(4), kWaitMs);
    QCOMPARE(peer->readAll(), QByteArray("late"));

    QSignalSpy disconnects(&connection, &ControlConnection::disconnected);
    peer->disconnectFromHost();
    QVERIFY(disconnects.wait(kWaitMs));
    connection.send("after");
    QVERIFY(!connection.isConnected());
}

void TestControlConnection::refusedAttempt()
{
    quint16 closedPort = 0;
    {
        // The probe finds a free port and gives it up at the end of this block, so that nothing
        // listens there when the attempt is made.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ControlConnection connection;
    QSignalSpy errors(&connection, &ControlConnection::errorOccurred);
    QSignalSpy disconnects(&connection, &ControlConnection::disconnected);
    connection.connectToHost(QHostAddress::LocalHost, closedPort);
    QVERIFY(errors.wait(kWaitMs));
    QCOMPARE(errors.at(0).at(0).toInt(), Winsock::kConnectionRefused);
    // A connection that never came about has not ended either: a refused attempt gives the error
    // alone.
    QCOMPARE(disconnects.size(), 0);
}

void TestControlConnection::errorTexts()
{
    // The numbers are written out here and not taken from the program's constants, so a changed
    // constant is noticed. Qt's platform-neutral errors must map to the Winsock numbers that the
    // messages show.
    QCOMPARE(winsockError(QAbstractSocket::AddressInUseError), 10048);
    QCOMPARE(winsockError(QAbstractSocket::ConnectionRefusedError), 10061);
    QCOMPARE(winsockError(QAbstractSocket::SocketTimeoutError), 10060);
    QCOMPARE(winsockError(QAbstractSocket::SocketResourceError), 10024);
    QCOMPARE(winsockErrorText(10048), QStringLiteral("Address already in use"));
    QCOMPARE(winsockErrorText(10054), QStringLiteral("Connection reset by peer"));
    QCOMPARE(winsockErrorText(10061), QStringLiteral("Connection refused"));
    QCOMPARE(winsockErrorText(10024), QStringLiteral("Too many open files"));
    QCOMPARE(windowsSocketErrorMessage(10048, QStringLiteral("bind")),
             QStringLiteral("Windows socket error: Address already in use (10048), on API 'bind'"));
    QCOMPARE(acceptErrorMessage(QAbstractSocket::SocketResourceError),
             QStringLiteral("Windows socket error: Too many open files (10024), on API 'accept'"));
    QCOMPARE(asynchronousSocketErrorMessage(10054),
             QStringLiteral("Asynchronous socket error 10054"));
}

void TestControlConnection::bindFailureMessage()
{
    ControlServer first;
    // Port 0 again gives a free port, which the second server then asks for while the first still
    // holds it.
    first.listen(0);
    QVERIFY(first.port() != 0);
    ControlServer second;
    try {
        // A failed listen() is told by an exception, not by a return value. Reaching the next line
        // therefore means that the port was shared, and the test fails there.
        second.listen(first.port());
        QFAIL("a port in use was listened on twice");
    } catch (const MornetError &e) {
        QCOMPARE(
            e.message(),
            QStringLiteral("Windows socket error: Address already in use (10048), on API 'bind'"));
    }
}

// The sockets, timers and spies need an event loop, which a QCoreApplication provides without any
// display.
QTEST_GUILESS_MAIN(TestControlConnection)
#include "tst_controlconnection.moc"
