/*
 * Checks that the two lists and the settings are written at the end of a run just when they were
 * read at its start, so that a failed start does not wipe what the user had. Each test builds a
 * PersistedFiles over a temporary folder, runs load steps, save steps or both, and compares the
 * bytes on disk. The PersistedFiles object carries the state between the two halves: a save
 * returns false and leaves the disk alone when its file was not read in full.
 */
#include "core/persistedfiles.h"

#include "fileaccess_helper.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using Rows = QList<QByteArray>;

class TestPersistedFiles : public QObject
{
    Q_OBJECT

private slots:
    void firstRunWithoutFiles();
    void nothingWrittenWithoutStart();
    void failedStartStepKeepsUnreadFiles_data();
    void failedStartStepKeepsUnreadFiles();
    void listOverItsBoundIsKeptOnDisk_data();
    void listOverItsBoundIsKeptOnDisk();
};

namespace {

// These contents differ from what the tests save later, so comparing bytes tells a kept file from
// a rewritten one.
const QByteArray kOldServers = "10.0.0.1\r\n10.0.0.2\r\n";
const QByteArray kOldPeers = "kim | 10.0.0.1\r\n";
const QByteArray kOldSettings = "[PEER]\r\nID=kim\r\n";

// The start steps in the window's order; the first failure ends the sequence.
QString runStart(PersistedFiles &files, Rows &servers, Rows &peers, PeerSettings &settings)
{
    // An exception skips the remaining assignments, so the caller's variables for later steps keep
    // what they held.
    return failureOf([&] {
        servers = files.loadServerList();
        peers = files.loadPeerList();
        settings = files.readSettings();
        files.applyDefaultDirectories(settings);
    });
}

QString runEnd(const PersistedFiles &files, const Rows &servers, const Rows &peers,
               const PeerSettings &settings)
{
    // The bool results of the saves are dropped: a refused save is not a failure, so the returned
    // text is empty even if nothing was written.
    return failureOf([&] {
        files.saveServerList(servers);
        files.savePeerList(peers);
        files.writeSettings(settings);
    });
}

// No program file is created; its path just supplies the folder and the name mornet.INI. The
// folder is writable, so the files go beside the program.
ProgramPaths pathsIn(const QTemporaryDir &dir)
{
    return ProgramPaths(dir.filePath(QStringLiteral("mornet")));
}

} // namespace

// Missing files count as read: they give empty lists and default settings, and the saves at the
// end may create them.
void TestPersistedFiles::firstRunWithoutFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ShareDir")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Down")));
    PersistedFiles files(pathsIn(dir));
    // Filled beforehand to show that loading replaces the content and does not append to it or
    // leave it.
    Rows servers{"stale"};
    Rows peers{"stale"};
    PeerSettings settings;

    QCOMPARE(runStart(files, servers, peers, settings), QString());
    QCOMPARE(servers, Rows{});
    QCOMPARE(peers, Rows{});
    const QByteArray share = QFile::encodeName(dir.filePath(QStringLiteral("ShareDir")));
    const QByteArray down = QFile::encodeName(dir.filePath(QStringLiteral("Down")));
    QCOMPARE(settings.shareDir, share);
    QCOMPARE(settings.downDir, down);
    // ShareDir and Down were made above and TempDir was not; a default is taken just for a folder
    // that exists.
    QCOMPARE(settings.tempDir, QByteArray());

    peers.append("lee | 10.0.0.9");
    QCOMPARE(runEnd(files, servers, peers, settings), QString());
    QCOMPARE(fileBytes(files.paths().serverListPath()), QByteArray());
    // An empty list still gets its file, of 0 bytes, so existence is checked apart from the
    // content.
    QVERIFY(QFileInfo::exists(files.paths().serverListPath()));
    QCOMPARE(fileBytes(files.paths().peerListPath()), QByteArray("lee | 10.0.0.9\r\n"));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("mornet.INI"))),
             "[PEER]\r\nID=none\r\nShareDir=" + share +
                 "\r\nMaxClient=10\r\nMaxUpSpeed=50\r\n"
                 "MaxDownSpeed=50\r\nDownDir=" +
                 down + "\r\nTempDir=\r\n");
}

// No load step runs here, so each save must refuse. That covers files already on disk as well as
// the peer list, which must not come into being.
void TestPersistedFiles::nothingWrittenWithoutStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PersistedFiles files(pathsIn(dir));
    QVERIFY(writeFileBytes(files.paths().serverListPath(), kOldServers));
    QVERIFY(writeFileBytes(files.paths().settingsPath(), kOldSettings));

    QVERIFY(!files.saveServerList({"new"}));
    QVERIFY(!files.savePeerList({"new"}));
    QVERIFY(!files.writeSettings(PeerSettings()));
    QCOMPARE(fileBytes(files.paths().serverListPath()), kOldServers);
    QVERIFY(!QFileInfo::exists(files.paths().peerListPath()));
    QCOMPARE(fileBytes(files.paths().settingsPath()), kOldSettings);
}

void TestPersistedFiles::failedStartStepKeepsUnreadFiles_data()
{
    // There is no column for the settings file: it is read after both lists, so whichever step
    // fails, it stays unread and must keep its old bytes.
    QTest::addColumn<QString>("unreadable");
    QTest::addColumn<bool>("serversWritten");
    QTest::addColumn<bool>("peersWritten");

    // A failed step leaves its own file and those of the later steps unread, so unwritten.
    QTest::newRow("server list") << QStringLiteral("SERVER.LST") << false << false;
    QTest::newRow("peer list") << QStringLiteral("PEER.LST") << true << false;
    QTest::newRow("settings") << QStringLiteral("mornet.INI") << true << true;
}

void TestPersistedFiles::failedStartStepKeepsUnreadFiles()
{
    QFETCH(QString, unreadable);
    QFETCH(bool, serversWritten);
    QFETCH(bool, peersWritten);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PersistedFiles files(pathsIn(dir));
    const ProgramPaths &paths = files.paths();
    QVERIFY(writeFileBytes(paths.serverListPath(), kOldServers));
    QVERIFY(writeFileBytes(paths.peerListPath(), kOldPeers));
    QVERIFY(writeFileBytes(paths.settingsPath(), kOldSettings));
    const QString unreadablePath = dir.filePath(unreadable);
    QVERIFY(QFile::setPermissions(dir.path(), kOpenFolder));
    QVERIFY(QFile::setPermissions(unreadablePath, kNoAccess));

    Rows servers;
    Rows peers;
    PeerSettings settings;
    QString failure;
    {
        const UnprivilegedFileAccess access;
        if (!access.active())
            QSKIP("cannot take an ordinary user's view of the file system");
        failure = runStart(files, servers, peers, settings);
    }
    QCOMPARE(failure, QStringLiteral("Cannot open file %1").arg(unreadablePath));
    // Made accessible again before the saves, so that an unchanged file shows a refusal by
    // PersistedFiles and not a lack of permission.
    QVERIFY(QFile::setPermissions(unreadablePath, kReadableFile));

    // Differs from the ID=kim on disk, so a settings file written by mistake would show.
    settings.id = "changed";
    QCOMPARE(runEnd(files, {"new server"}, {"new peer"}, settings), QString());
    QCOMPARE(fileBytes(paths.serverListPath()),
             serversWritten ? QByteArray("new server\r\n") : kOldServers);
    QCOMPARE(fileBytes(paths.peerListPath()),
             peersWritten ? QByteArray("new peer\r\n") : kOldPeers);
    QCOMPARE(fileBytes(paths.settingsPath()), kOldSettings);
}

// The file holds two rows in each case while the bound goes from 3 to 1. At 2 the list just fits
// and may be saved; at 1 a save would lose the second row, so it is refused.
void TestPersistedFiles::listOverItsBoundIsKeptOnDisk_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<bool>("written");

    QTest::newRow("under the bound") << kOldServers << 3 << Rows{"10.0.0.1", "10.0.0.2"} << true;
    QTest::newRow("at the bound") << kOldServers << 2 << Rows{"10.0.0.1", "10.0.0.2"} << true;
    QTest::newRow("over the bound") << kOldServers << 1 << Rows{"10.0.0.1"} << false;
}

void TestPersistedFiles::listOverItsBoundIsKeptOnDisk()
{
    QFETCH(QByteArray, file);
    QFETCH(int, maxRows);
    QFETCH(Rows, rows);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PersistedFiles files(pathsIn(dir));
    const QString path = files.paths().serverListPath();
    QVERIFY(writeFileBytes(path, file));
    if (!written) {
        const QString line = QStringLiteral("MORNET: %1 holds 2 rows, more than the list takes "
                                            "(%2); the rest are not listed, and the file is not "
                                            "written at the end");
        // ignoreMessage also fails the test if this exact text does not arrive, so the wording of
        // the warning is checked too.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(line.arg(path).arg(maxRows)));
    }
    QCOMPARE(files.loadServerList(maxRows), rows);
    // The rows that were not listed are never written over.
    QCOMPARE(files.saveServerList({"new"}), written);
    QCOMPARE(fileBytes(path), written ? QByteArray("new\r\n") : file);
}

QTEST_APPLESS_MAIN(TestPersistedFiles)
#include "tst_persistedfiles.moc"
