#include "fileserverfixture.h"
#include "transfer/rawfileclient.h"
#include "transfer/fileprotocol.h"
#include "transfer/filereplyparser.h"
#include "transfer/fileserver.h"

#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

using namespace fileserverfixture;

class TestFileServer : public FileServerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { makeFolders(); }
    void init() { startServer(); }
    void cleanup() { checkAllClosed(); }
    void conversation_data();
    void conversation();
    void rowsFollowConnections();
    void splitMessagesAreJoined();
    void chunksNeverMixTwoFiles_data();
    void chunksNeverMixTwoFiles();
    void announcedFileIsTheOneSent();
    void badOffsetIsShownAndNotAnswered();
    void floodOfBadRequestsIsSummarised();
    void peerVanishingMidTransfer();
    void garbageAndHugeMessages_data();
    void garbageAndHugeMessages();
    void floodWithoutReading();
    void manyConnections();
};

void TestFileServer::conversation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("requests");
    QTest::newRow("empty file: one request") << "empty.bin" << 1;
    QTest::newRow("102400 bytes: one request") << "exact.bin" << 1;
    QTest::newRow("102401 bytes: two requests") << "over.bin" << 2;
    QTest::newRow("250000 bytes: three requests") << "large.bin" << 3;
}

void TestFileServer::conversation()
{
    QFETCH(QString, name);
    QFETCH(int, requests);
    QFile source(m_root.filePath("share/" + name));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray expected = source.readAll();
    {
        RawClient client(m_server->port());
        QVERIFY(client.connected());
        client.send(FileProtocol::requestFile(name.toLocal8Bit()));
        QCOMPARE(client.answer(), QStringLiteral("start:%1:%2")
                                      .arg(expected.size())
                                      .arg(QString::fromLocal8Bit(announced(name))));
        QByteArray received;
        int asked = 0;
        do {
            client.send(FileProtocol::fileDownloaded(announced(name), received.size()));
            ++asked;
            QByteArray chunk;
            QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
            QVERIFY(chunk.size() <= FileProtocol::kChunkLimit);
            received += chunk;
        } while (received.size() < expected.size());
        QCOMPARE(asked, requests);
        QVERIFY(received == expected);
    }
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

void TestFileServer::rowsFollowConnections()
{
    auto first = std::make_unique<RawClient>(m_server->port());
    auto second = std::make_unique<RawClient>(m_server->port());
    QVERIFY(first->connected() && second->connected());
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clients()->count(), 2, kWaitMs);
    QCOMPARE(m_server->clients()->row(0), QByteArray("127.0.0.1"));
    QCOMPARE(m_server->clients()->row(1), QByteArray("127.0.0.1"));
    QObject *secondConnection = m_server->clients()->connectionAt(1);
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clients()->count(), 1, kWaitMs);
    // Each row leaves with its own connection, although both have the same text.
    QCOMPARE(m_server->clients()->findConnection(secondConnection), 0);
}

void TestFileServer::splitMessagesAreJoined()
{
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    for (const QByteArray piece : {"#REQU", "ESTFILE#exa", "ct.bin"}) {
        client.send(piece);
        client.socket.flush();
        QCoreApplication::processEvents();
    }
    QCOMPARE(client.answer(),
             QStringLiteral("start:102400:%1").arg(QString::fromLocal8Bit(announced("exact.bin"))));
    const QByteArray request = FileProtocol::fileDownloaded(announced("over.bin"), 102400);
    for (qsizetype i = 0; i < request.size(); i += 7) {
        client.send(request.mid(i, 7));
        client.socket.flush();
        QCoreApplication::processEvents();
    }
    QByteArray chunk;
    QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
    QCOMPARE(chunk.size(), 1);
}

void TestFileServer::chunksNeverMixTwoFiles_data()
{
    QTest::addColumn<QString>("change"); // what happens to the file between two chunk requests
    QTest::addColumn<QString>("answer"); // the answer to the second request
    QTest::addColumn<QString>("after");  // the answer when the client asks for the path anew
    QTest::newRow("unchanged") << "none"
                               << "chunk"
                               << "chunk";
    QTest::newRow("deleted") << "delete"
                             << "refusal"
                             << "refusal";
    QTest::newRow("replaced by a folder") << "folder"
                                          << "refusal"
                                          << "refusal";
    QTest::newRow("replaced by a link to a partial file") << "partial link"
                                                          << "refusal"
                                                          << "refusal";
    QTest::newRow("replaced by a link to a plain file") << "plain link"
                                                        << "refusal"
                                                        << "chunk";
    QTest::newRow("another file renamed over it") << "renamed over"
                                                  << "refusal"
                                                  << "chunk";
    QTest::newRow("rewritten in place, same size") << "rewritten"
                                                   << "refusal"
                                                   << "chunk";
    QTest::newRow("cut short in place") << "truncated"
                                        << "refusal"
                                        << "chunk";
}

// A connection's chunks come from the one file its transfer opened: once that file changes or
// another takes its name, no byte of the other is sent after those of the first; the transfer
// ends with a refusal, and only a transfer started anew gets what the path names now.
void TestFileServer::chunksNeverMixTwoFiles()
{
    QFETCH(QString, change);
    QFETCH(QString, answer);
    QFETCH(QString, after);
    write("share/moving.bin", QByteArray(250000, 'm'));
    write("share/other.bin", QByteArray(250000, 'q'));
    write("down/.moving.bin.mornet-part", QByteArray(250000, 'p'));
    write("down/plain.bin", QByteArray(250000, 'q'));
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    client.send(FileProtocol::fileDownloaded(announced("moving.bin"), 0));
    QByteArray chunk;
    QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
    QCOMPARE(chunk, QByteArray(FileProtocol::kChunkLimit, 'm'));
    const QString moving = m_root.filePath("share/moving.bin");
    if (change == "delete" || change == "folder" || change.endsWith("link"))
        QVERIFY(QFile::remove(moving));
    if (change == "folder")
        QVERIFY(QDir(m_root.path()).mkdir("share/moving.bin"));
    else if (change == "partial link")
        QVERIFY(QFile::link(m_root.filePath("down/.moving.bin.mornet-part"), moving));
    else if (change == "plain link")
        QVERIFY(QFile::link(m_root.filePath("down/plain.bin"), moving));
    else if (change == "renamed over")
        QCOMPARE(::rename(QFile::encodeName(m_root.filePath("share/other.bin")).constData(),
                          QFile::encodeName(moving).constData()),
                 0);
    if (change == "rewritten" || change == "truncated") {
        QFile file(moving);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (change == "rewritten")
            QCOMPARE(file.write(QByteArray(250000, 'q')), 250000);
        else
            QVERIFY(file.resize(150000));
        // Written within the same tick of the file system's clock, the change would leave the
        // time as it was: the time is set as a later write would have set it.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(2),
                                 QFileDevice::FileModificationTime));
    }
    client.send(FileProtocol::fileDownloaded(announced("moving.bin"), FileProtocol::kChunkLimit));
    chunk.clear();
    QCOMPARE(client.answer(&chunk), answer);
    if (answer == "chunk")
        QCOMPARE(chunk, QByteArray(FileProtocol::kChunkLimit, 'm'));
    client.send(FileProtocol::fileDownloaded(announced("moving.bin"), 0));
    chunk.clear();
    QCOMPARE(client.answer(&chunk), after);
    if (after == "chunk")
        QCOMPARE(chunk, QByteArray(FileProtocol::kChunkLimit,
                                   change == "none" || change == "truncated" ? 'm' : 'q'));
    QFile::remove(moving);
    QDir(m_root.path()).rmdir("share/moving.bin");
    QFile::remove(m_root.filePath("share/other.bin"));
}

// The file announced is the file whose chunks are sent: one put under its name between the
// announcement and the first chunk request is not sent in its place.
void TestFileServer::announcedFileIsTheOneSent()
{
    write("share/early.bin", QByteArray(250000, 'e'));
    write("share/late.bin", QByteArray(250000, 'l'));
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    client.send(FileProtocol::requestFile("early.bin"));
    QCOMPARE(client.answer(), "start:250000:" + QString::fromLocal8Bit(announced("early.bin")));
    QCOMPARE(::rename(QFile::encodeName(m_root.filePath("share/late.bin")).constData(),
                      QFile::encodeName(m_root.filePath("share/early.bin")).constData()),
             0);
    client.send(FileProtocol::fileDownloaded(announced("early.bin"), 0));
    QCOMPARE(client.answer(), QStringLiteral("refusal"));
    QFile::remove(m_root.filePath("share/early.bin"));
}

void TestFileServer::badOffsetIsShownAndNotAnswered()
{
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    client.send("#FILEDOWNLOADED#" + announced("over.bin") + "#12x#");
    QTRY_COMPARE_WITH_TIMEOUT(m_display.exceptions,
                              QStringList{"'12x' is not a valid integer value."}, kWaitMs);
    // The next answer belongs to the next request: nothing was sent for the bad one.
    client.send(FileProtocol::fileDownloaded(announced("over.bin"), 102400));
    QByteArray chunk;
    QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
    QCOMPARE(chunk.size(), 1);
    client.send("#FILEDOWNLOADED#" + announced("over.bin") + "#-5#");
    QCOMPARE(client.answer(), QStringLiteral("refusal"));
}

namespace {

// What the program writes on standard error while installed.
QStringList g_errorLines;
qint64 g_errorBytes = 0;

void captureErrorLine(QtMsgType, const QMessageLogContext &, const QString &line)
{
    g_errorBytes += line.toUtf8().size() + 1;
    if (g_errorLines.size() < 100)
        g_errorLines.append(line);
}

} // namespace

// A peer that sends bad requests without end is shown a burst of them; the rest are counted and
// told in one line, so that neither the screen nor standard error grows with what it sends.
void TestFileServer::floodOfBadRequestsIsSummarised()
{
    // 3,000 requests from one address, spread over connections that the server takes in turn.
    constexpr int kClients = 10;
    constexpr int kRequestsEach = 300;
    constexpr int kRequests = kClients * kRequestsEach;
    // Each carries 30 KB of the peer's text in the offset that does not convert.
    const QByteArray bad =
        "#FILEDOWNLOADED#" + announced("over.bin") + "#1x" + QByteArray(30000, '7') + '#';
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(m_server->port()));
        QVERIFY(clients.back()->connected());
    }
    g_errorLines.clear();
    g_errorBytes = 0;
    const QtMessageHandler previous = qInstallMessageHandler(captureErrorLine);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    QElapsedTimer flooding;
    flooding.start();
    for (const auto &client : clients) {
        for (int i = 0; i < kRequestsEach; ++i)
            client->send(bad);
        // Answered only once every request before it on the connection was taken.
        client->send(FileProtocol::fileDownloaded(announced("over.bin"), 102400));
    }
    for (const auto &client : clients) {
        QByteArray chunk;
        QString answer;
        for (int wait = 0; wait < 12 && answer.isEmpty(); ++wait)
            answer = client->answer(&chunk);
        QCOMPARE(answer, QStringLiteral("chunk"));
        QCOMPARE(chunk.size(), 1);
    }
    QTest::qWait(0);
    // A burst, and the reports the bucket refilled for while the flood lasted.
    const qint64 refilled =
        flooding.elapsed() / qint64(std::chrono::milliseconds(ReportLimiter::kRefill).count());
    const qsizetype shown = m_display.exceptions.size();
    QVERIFY2(shown >= ReportLimiter::kBurst && shown <= ReportLimiter::kBurst + refilled + 1,
             qPrintable(QStringLiteral("%1 shown in %2 ms").arg(shown).arg(flooding.elapsed())));
    QVERIFY(m_display.exceptions.first().startsWith("'1x7777"));
    m_server->reportLimiter().flush();
    QCOMPARE(g_errorLines.size(), 1);
    QVERIFY2(g_errorLines.first().contains(
                 QStringLiteral("... and %1 more like it from 127.0.0.1").arg(kRequests - shown)),
             qPrintable(g_errorLines.first()));
    QVERIFY(g_errorBytes < 1000);
    // Nothing is left to tell.
    m_server->reportLimiter().flush();
    QCOMPARE(g_errorLines.size(), 1);
}

void TestFileServer::peerVanishingMidTransfer()
{
    {
        RawClient client(m_server->port());
        QVERIFY(client.connected());
        client.send(FileProtocol::fileDownloaded(announced("large.bin"), 0));
        QVERIFY(QTest::qWaitFor([&] { return client.socket.bytesAvailable() > 0; }, kWaitMs));
        client.socket.abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clients()->count(), 0, kWaitMs);
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

void TestFileServer::garbageAndHugeMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closed"); // over the cap: the server hangs up
    QTest::newRow("garbage") << QByteArray(1000, 'x') << false;
    QTest::newRow("binary noise") << QByteArray(4000, '\0') << false;
    QTest::newRow("a megabyte of garbage") << QByteArray(1 << 20, 'x') << true;
    QTest::newRow("huge file name") << "#REQUESTFILE#" + QByteArray(200000, 'a') << true;
    QTest::newRow("huge path") << "#FILEDOWNLOADED#" + QByteArray(200000, 'p') << true;
    QTest::newRow("endless number") << "#FILEDOWNLOADED#p#" + QByteArray(200000, '9') << true;
}

void TestFileServer::garbageAndHugeMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closed);
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    QSignalSpy gone(&client.socket, &QTcpSocket::disconnected);
    client.send(bytes);
    if (closed) {
        QVERIFY(gone.wait(kWaitMs));
        return;
    }
    // Still serving the same connection afterwards.
    client.send(FileProtocol::fileDownloaded(announced("over.bin"), 102400));
    QByteArray chunk;
    QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
    QCOMPARE(chunk, QByteArray(1, char(102400 * 7 % 251)));
}

void TestFileServer::floodWithoutReading()
{
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    const QByteArray request = FileProtocol::fileDownloaded(announced("exact.bin"), 0);
    // More requests than the kernel buffers of both sides can hold.
    const qsizetype floodBytes = kernelBufferMax("tcp_rmem") + kernelBufferMax("tcp_wmem") + kSlack;
    QByteArray flood;
    flood.reserve(floodBytes + request.size());
    while (flood.size() < floodBytes)
        flood += request;
    client.socket.write(flood);
    QSignalSpy written(&client.socket, &QTcpSocket::bytesWritten);
    QDeadlineTimer deadline(4 * kWaitMs);
    while (written.wait(500) && !deadline.hasExpired()) {
    }
    // The server stopped taking requests while its answers were not read: what it has not taken
    // is still waiting on this side.
    QVERIFY(client.socket.bytesToWrite() > 0);
    // And it answers, in order, as soon as this side reads.
    for (int i = 0; i < 3; ++i) {
        QByteArray chunk;
        QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
        QCOMPARE(chunk.size(), FileProtocol::kChunkLimit);
    }
}

void TestFileServer::manyConnections()
{
    constexpr int kClients = 200;
    // Every client comes from the one loopback address here.
    PortListener &listener = m_server->listener();
    listener.setBudget(
        {std::max(kClients, listener.budget().total), kClients, listener.budget().firstRequestMs});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<RawClient>(m_server->port()));
    for (auto &client : clients) {
        QVERIFY(client->connected());
        client->send(FileProtocol::fileDownloaded(announced("large.bin"), 0));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clients()->count(), kClients, kWaitMs);
    for (auto &client : clients) {
        QByteArray chunk;
        QCOMPARE(client->answer(&chunk), QStringLiteral("chunk"));
        QCOMPARE(chunk.size(), FileProtocol::kChunkLimit);
    }
    clients.clear();
}

QTEST_GUILESS_MAIN(TestFileServer)
#include "tst_fileserver.moc"
