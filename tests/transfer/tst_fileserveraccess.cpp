// The file server at the system's edges: it opens nothing outside its folders, outlives running
// out of descriptors, and shows a file it may not read instead of answering for it.
#include "fileserverfixture.h"
#include "transfer/rawfileclient.h"

#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace fileserverfixture;

class TestFileServerAccess : public FileServerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { makeFolders(); }
    void init() { startServer(); }
    void cleanup() { checkAllClosed(); }
    void nothingOutsideTheFoldersIsOpened();
    void runningOutOfDescriptors();
    void unreadableFileIsShownNotAnswered();
};

void TestFileServerAccess::nothingOutsideTheFoldersIsOpened()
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

void TestFileServerAccess::runningOutOfDescriptors()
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

void TestFileServerAccess::unreadableFileIsShownNotAnswered()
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

QTEST_GUILESS_MAIN(TestFileServerAccess)
#include "tst_fileserveraccess.moc"
