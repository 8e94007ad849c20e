#include "common/recorders.h"
#include "transfer/rawfileclient.h"
#include "transfer/fileprotocol.h"
#include "transfer/filereplyparser.h"
#include "transfer/fileserver.h"

#include <QtTest>

#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 5000;
constexpr uid_t kNobody = 65534;

// Bytes beyond what the kernel buffers can hold, so that some must wait on the sending side.
constexpr qsizetype kSlack = 8 << 20;

// The largest size a TCP buffer can grow to: the last of the three numbers in the setting.
qsizetype kernelBufferMax(const char *setting)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(setting));
    if (!file.open(QIODevice::ReadOnly))
        return 32 << 20;
    return file.readAll().simplified().split(' ').last().toLongLong();
}

int openDescriptorCount()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

} // namespace

class TestFileServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void conversation_data();
    void conversation();
    void rowsFollowConnections();
    void splitMessagesAreJoined();
    void chunksFollowWhatThePathNamesNow_data();
    void chunksFollowWhatThePathNamesNow();
    void badOffsetIsShownAndNotAnswered();
    void peerVanishingMidTransfer();
    void garbageAndHugeMessages_data();
    void garbageAndHugeMessages();
    void floodWithoutReading();
    void manyConnections();
    void nothingOutsideTheFoldersIsOpened();
    void runningOutOfDescriptors();
    void unreadableFileIsShownNotAnswered();

private:
    void write(const QString &relative, const QByteArray &bytes);
    QByteArray announced(const QString &name) const;

    QTemporaryDir m_root;
    RecordingDisplay m_display;
    std::unique_ptr<FileServer> m_server;
    int m_startDescriptors = 0;
};

void TestFileServer::write(const QString &relative, const QByteArray &bytes)
{
    QFile file(m_root.filePath(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray TestFileServer::announced(const QString &name) const
{
    return QFile::encodeName(m_root.filePath("share")) + "\\" + name.toLocal8Bit();
}

void TestFileServer::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkpath("share") && QDir(m_root.path()).mkpath("down"));
    write("share/empty.bin", {});
    QByteArray pattern;
    for (int i = 0; i < 300000; ++i)
        pattern.append(char(i * 7 % 251));
    write("share/exact.bin", pattern.first(FileProtocol::kChunkLimit));
    write("share/over.bin", pattern.first(FileProtocol::kChunkLimit + 1));
    write("share/large.bin", pattern.first(250000));
    write("outside.txt", "secret");
}

void TestFileServer::init()
{
    m_display = RecordingDisplay();
    const QString share = m_root.filePath("share");
    const QString down = m_root.filePath("down");
    m_server = std::make_unique<FileServer>(&m_display);
    m_server->setFolders(share, down);
    QVERIFY(m_server->listen(0, QHostAddress::LocalHost));
    m_startDescriptors = openDescriptorCount();
}

void TestFileServer::cleanup()
{
    // Every connection is gone and no file was left open.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clients()->count(), 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(openDescriptorCount(), m_startDescriptors, kWaitMs);
    m_server.reset();
}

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

void TestFileServer::chunksFollowWhatThePathNamesNow_data()
{
    QTest::addColumn<QString>("change"); // what happens to the file between two chunk requests
    QTest::addColumn<QString>("answer"); // the answer to the second request
    QTest::newRow("unchanged") << "none"
                               << "chunk";
    QTest::newRow("deleted") << "delete"
                             << "refusal";
    QTest::newRow("replaced by a folder") << "folder"
                                          << "refusal";
    QTest::newRow("replaced by a link to a partial file") << "partial link"
                                                          << "refusal";
    QTest::newRow("replaced by a link to a plain file") << "plain link"
                                                        << "chunk";
}

// The server remembers where a connection's last chunk came from; what the path names at the
// next request still decides the answer.
void TestFileServer::chunksFollowWhatThePathNamesNow()
{
    QFETCH(QString, change);
    QFETCH(QString, answer);
    write("share/moving.bin", QByteArray(250000, 'm'));
    write("down/.moving.bin.mornet-part", QByteArray(250000, 'p'));
    write("down/plain.bin", QByteArray(250000, 'q'));
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    client.send(FileProtocol::fileDownloaded(announced("moving.bin"), 0));
    QByteArray chunk;
    QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
    QCOMPARE(chunk, QByteArray(FileProtocol::kChunkLimit, 'm'));
    const QString moving = m_root.filePath("share/moving.bin");
    if (change != "none")
        QVERIFY(QFile::remove(moving));
    if (change == "folder")
        QVERIFY(QDir(m_root.path()).mkdir("share/moving.bin"));
    else if (change == "partial link")
        QVERIFY(QFile::link(m_root.filePath("down/.moving.bin.mornet-part"), moving));
    else if (change == "plain link")
        QVERIFY(QFile::link(m_root.filePath("down/plain.bin"), moving));
    client.send(FileProtocol::fileDownloaded(announced("moving.bin"), FileProtocol::kChunkLimit));
    chunk.clear();
    QCOMPARE(client.answer(&chunk), answer);
    if (answer == "chunk")
        QCOMPARE(chunk, QByteArray(FileProtocol::kChunkLimit, change == "none" ? 'm' : 'q'));
    QFile::remove(moving);
    QDir(m_root.path()).rmdir("share/moving.bin");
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

void TestFileServer::nothingOutsideTheFoldersIsOpened()
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(m_root.path()).constData(), IN_OPEN) >= 0);
    const QByteArray outside = QFile::encodeName(m_root.filePath("outside.txt"));
    const QByteArray root = QFile::encodeName(m_root.path());
    const QList<QByteArray> attempts = {
        "#REQUESTFILE#../outside.txt",
        "#REQUESTFILE#..\\outside.txt",
        "#REQUESTFILE#" + outside,
        "#FILEDOWNLOADED#" + root + "\\outside.txt#0#",
        "#FILEDOWNLOADED#" + announced("..") + "\\outside.txt#0#",
        "#FILEDOWNLOADED#" + announced("../outside.txt") + "#0#",
        "#FILEDOWNLOADED#" + outside + "#0#",
    };
    for (const QByteArray &attempt : attempts) {
        RawClient client(m_server->port());
        QVERIFY(client.connected());
        client.send(attempt);
        QCOMPARE(client.answer(), QStringLiteral("refusal"));
    }
    // Sanity: the watch does see an open of that file.
    QFile probe(m_root.filePath("outside.txt"));
    QVERIFY(probe.open(QIODevice::ReadOnly));
    probe.close();
    char buffer[4096];
    QStringList opened;
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            if (event->len > 0)
                opened << QString::fromLocal8Bit(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    QCOMPARE(opened.filter("outside.txt"), QStringList{"outside.txt"});
}

void TestFileServer::runningOutOfDescriptors()
{
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &old), 0);
    {
        // Room for a few connections only: the server cannot accept the rest for a while.
        rlimit tight = old;
        tight.rlim_cur = rlim_t(openDescriptorCount() + 8);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        // The clients take the free descriptors before the server can accept any of them.
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 8; ++i)
            clients.push_back(std::make_unique<RawClient>(m_server->port()));
        for (auto &client : clients)
            QVERIFY(client->connected());
        QVERIFY(m_server->clients()->count() < 8);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &old), 0);
    }
    // Accepting resumes by itself once descriptors are free again.
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    client.send(FileProtocol::fileDownloaded(announced("over.bin"), 102400));
    QByteArray chunk;
    QCOMPARE(client.answer(&chunk), QStringLiteral("chunk"));
    QCOMPARE(chunk.size(), 1);
}

void TestFileServer::unreadableFileIsShownNotAnswered()
{
    const QString path = m_root.filePath("share/locked.bin");
    write("share/locked.bin", "locked");
    QVERIFY(QFile::setPermissions(path, {}));
    QVERIFY(QFile::setPermissions(m_root.path(), QFile::permissions(m_root.path()) |
                                                     QFile::ExeOther | QFile::ReadOther));
    RawClient client(m_server->port());
    QVERIFY(client.connected());
    {
        // Root opens anything: check file access as an ordinary user while the server answers.
        const gid_t previousGroup = gid_t(setfsgid(kNobody));
        const uid_t previousUser = uid_t(setfsuid(kNobody));
        client.send("#REQUESTFILE#locked.bin#");
        (void)QTest::qWaitFor([&] { return !m_display.exceptions.isEmpty(); }, kWaitMs);
        setfsuid(previousUser);
        setfsgid(previousGroup);
    }
    QCOMPARE(
        m_display.exceptions,
        QStringList{"Cannot open file " + QString::fromLocal8Bit(announced("locked.bin")) + "."});
    QFile::remove(path);
    // Nothing was answered: the next answer is the one to the next request.
    client.send("#REQUESTFILE#exact.bin#");
    QCOMPARE(client.answer(),
             QStringLiteral("start:102400:%1").arg(QString::fromLocal8Bit(announced("exact.bin"))));
}

QTEST_GUILESS_MAIN(TestFileServer)
#include "tst_fileserver.moc"
