// Start and stop of the window with and without files: what is read, shown and saved, a start
// step that fails and saves that fail.
#include "app/windowfixture.h"
#include "core/fileaccess_helper.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>

#include <optional>

// Drives the window through start and shutdown and compares its controls, the recorded exception
// boxes and the bytes on disk. Tests arrange the temporary program folder first, since
// startWindow() reads it, then call FormDestroy() by hand so that the saved files can be read
// while the folder still exists. Where permissions matter, UnprivilegedFileAccess encloses just
// the call that is meant to fail.
class TestWindowStartStop : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init() { setUpFixture(); }

    void startWithoutFiles();
    void startAndStopWithFiles();
    void defaultDirectoriesAreFilledAndSaved();
    void unreadableListFileSkipsLaterSteps();
    void failedSavesAreEachReported_data();
    void failedSavesAreEachReported();
};

void TestWindowStartStop::startWithoutFiles()
{
    auto w = startWindow();
    QVERIFY(m_display.exceptions.isEmpty());
    QCOMPARE(rowsOf(control<QListView>(w.get(), "lstServer")), QStringList());
    QCOMPARE(rowsOf(control<QListView>(w.get(), "lstAllPeer")), QStringList());
    QCOMPARE(control<QLineEdit>(w.get(), "edtPeerID")->text(), QStringLiteral("none"));
    QCOMPARE(control<QLineEdit>(w.get(), "edtMaxClnt")->text(), QStringLiteral("10"));
    QCOMPARE(control<QLineEdit>(w.get(), "edtMaxUp")->text(), QStringLiteral("50"));
    QCOMPARE(control<QLineEdit>(w.get(), "edtMaxDown")->text(), QStringLiteral("50"));
    for (const char *name : {"edtShareDir", "edtDownDir", "edtTmpDir"})
        QCOMPARE(control<QLineEdit>(w.get(), name)->text(), QString());

    w->FormDestroy();
    // readAll() gives "<missing>" for a file it cannot open, so empty bytes here prove that an
    // empty list still creates its file.
    QCOMPARE(readAll(path("SERVER.LST")), QByteArray());
    QCOMPARE(readAll(path("PEER.LST")), QByteArray());
    QCOMPARE(readAll(path("mornet.INI")),
             QByteArray("[PEER]\r\nID=none\r\nShareDir=\r\nMaxClient=10\r\nMaxUpSpeed=50\r\n"
                        "MaxDownSpeed=50\r\nDownDir=\r\nTempDir=\r\n"));
}

void TestWindowStartStop::startAndStopWithFiles()
{
    // Mixed line ends, a duplicate and an unterminated last line still give three rows; the save
    // then ends each with CRLF.
    writeFile(path("SERVER.LST"), "10.0.0.5\n10.0.0.5\r\n10.0.0.7");
    // The blank line in the middle is a row of its own, while the final CRLF adds none: three
    // rows, not four.
    writeFile(path("PEER.LST"), "kim | 10.0.0.5\r\n\r\nlee | 10.0.0.7\r\n");
    // The lower-case section and key are still found. Blanks around the quotes go, those inside
    // stay, so the field shows " kim " with one space on each side.
    writeFile(path("mornet.INI"), "; kept\r\n[peer]\r\nid =  \" kim \" \r\nMaxClient=many\r\n");
    auto w = startWindow();
    QVERIFY(m_display.exceptions.isEmpty());
    QCOMPARE(rowsOf(control<QListView>(w.get(), "lstServer")),
             (QStringList{"10.0.0.5", "10.0.0.5", "10.0.0.7"}));
    QCOMPARE(rowsOf(control<QListView>(w.get(), "lstAllPeer")),
             (QStringList{"kim | 10.0.0.5", "", "lee | 10.0.0.7"}));
    QCOMPARE(control<QLineEdit>(w.get(), "edtPeerID")->text(), QStringLiteral(" kim "));
    QCOMPARE(control<QLineEdit>(w.get(), "edtMaxClnt")->text(), QStringLiteral("many"));

    control<QLineEdit>(w.get(), "edtMaxUp")->setText(QStringLiteral("fast"));
    w->FormDestroy();
    QCOMPARE(readAll(path("SERVER.LST")), QByteArray("10.0.0.5\r\n10.0.0.5\r\n10.0.0.7\r\n"));
    QCOMPARE(readAll(path("PEER.LST")), QByteArray("kim | 10.0.0.5\r\n\r\nlee | 10.0.0.7\r\n"));
    const QByteArray ini = readAll(path("mornet.INI"));
    // The ID line is rewritten where it stood, now spelled ID and without quotes, while the
    // comment and the lower-case section name survive. The place of keys that were absent is left
    // open, hence contains() for MaxUpSpeed.
    QVERIFY2(ini.startsWith("; kept\r\n[peer]\r\nID= kim \r\nMaxClient=many\r\n"), ini.constData());
    QVERIFY2(ini.contains("MaxUpSpeed=fast\r\n"), ini.constData());
}

void TestWindowStartStop::defaultDirectoriesAreFilledAndSaved()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("ShareDir")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Down")));
    auto w = startWindow();
    QCOMPARE(control<QLineEdit>(w.get(), "edtShareDir")->text(), path("ShareDir"));
    QCOMPARE(control<QLineEdit>(w.get(), "edtDownDir")->text(), path("Down"));
    // Neither folder made above serves as the temporary directory, so this stays blank.
    QCOMPARE(control<QLineEdit>(w.get(), "edtTmpDir")->text(), QString());
    w->FormDestroy();
    const QByteArray ini = readAll(path("mornet.INI"));
    QVERIFY(ini.contains("ShareDir=" + path("ShareDir").toLocal8Bit() + "\r\n"));
    QVERIFY(ini.contains("DownDir=" + path("Down").toLocal8Bit() + "\r\n"));
    QVERIFY(ini.contains("TempDir=\r\n"));
}

void TestWindowStartStop::unreadableListFileSkipsLaterSteps()
{
    // All three files hold data, so a control that stays blank cannot be put down to an empty
    // file.
    writeFile(path("SERVER.LST"), "10.0.0.5\r\n");
    writeFile(path("PEER.LST"), "kim | 10.0.0.5\r\n");
    writeFile(path("mornet.INI"), "[PEER]\r\nID=kim\r\n");
    // Others may enter the folder, but only the owner may write the server list, not read it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    QVERIFY(QFile::setPermissions(path("SERVER.LST"), QFile::WriteOwner));
    // Declared outside the block so that the window outlives the borrowed identity and
    // FormDestroy() runs with normal rights.
    StartedWindow w;
    {
        UnprivilegedFileAccess asUser;
        QVERIFY(asUser.active());
        w = startWindow();
    }
    QCOMPARE(m_display.exceptions, QStringList{"Cannot open file " + path("SERVER.LST") + "."});
    // The window opens with what the earlier steps did: nothing after the failed step ran.
    QCOMPARE(rowsOf(control<QListView>(w.get(), "lstAllPeer")), QStringList());
    // Not even the default "none" seen in startWithoutFiles() is filled in.
    QCOMPARE(control<QLineEdit>(w.get(), "edtPeerID")->text(), QString());

    // Permissions no longer bar writing, so unchanged files show that the blank lists and fields
    // were not saved over them.
    w->FormDestroy();
    QVERIFY(QFile::setPermissions(path("SERVER.LST"), QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(readAll(path("SERVER.LST")), QByteArray("10.0.0.5\r\n"));
    QCOMPARE(readAll(path("PEER.LST")), QByteArray("kim | 10.0.0.5\r\n"));
    QCOMPARE(readAll(path("mornet.INI")), QByteArray("[PEER]\r\nID=kim\r\n"));
}

// Rows name the failed files in save order, because the recorded boxes are compared as an ordered
// list. The fault texts must equal those tested in failedSavesAreEachReported(), or the fault is
// never set up.
void TestWindowStartStop::failedSavesAreEachReported_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("failed"); // the files whose save is reported as failed
    QTest::newRow("program folder read-only")
        << "read-only folder" << QStringList{"SERVER.LST", "PEER.LST", "mornet.INI"};
    QTest::newRow("server list replaced by a folder")
        << "server list is a folder" << QStringList{"SERVER.LST"};
    QTest::newRow("peer list replaced by a folder")
        << "peer list is a folder" << QStringList{"PEER.LST"};
}

// A save that fails is reported, leaves what was on disk as it was, and costs no other file
// its save.
void TestWindowStartStop::failedSavesAreEachReported()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, failed);
    writeFile(path("SERVER.LST"), "10.0.0.5\r\n");
    auto w = startWindow();
    control<QLineEdit>(w.get(), "edtPeerID")->setText(QStringLiteral("kim"));
    if (fault == "server list is a folder") {
        // Swapped only after startWindow() has run, so the fault meets the save alone. The file
        // must go first, as mkdir() fails on a name in use.
        QVERIFY(QFile::remove(path("SERVER.LST")) && QDir(m_dir->path()).mkdir("SERVER.LST"));
    } else if (fault == "peer list is a folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("PEER.LST"));
    }
    {
        // An ordinary user cannot write into a folder that only its owner may write to.
        std::optional<UnprivilegedFileAccess> asUser;
        if (fault == "read-only folder") {
            // Has to precede emplace(): once the thread acts as nobody it no longer owns the
            // folder and may not change its mode.
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner |
                                                             QFile::ReadOther | QFile::ExeOther));
            asUser.emplace();
            QVERIFY(asUser->active());
        }
        w->FormDestroy();
    }
    // Write permission must return before the checks below, which leave the test on failure, so
    // that QTemporaryDir can remove the folder.
    QVERIFY(QFile::setPermissions(m_dir->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QStringList expected;
    for (const QString &name : failed) {
        // In a folder /tmp/x this gives "Cannot create file /tmp/x/SERVER.LST." for a list and
        // "Unable to write to /tmp/x/mornet.INI." for the settings.
        expected << (name == "mornet.INI" ? "Unable to write to " : "Cannot create file ") +
                        path(qPrintable(name)) + ".";
    }
    QCOMPARE(m_display.exceptions, expected);
    if (fault == "read-only folder") {
        QCOMPARE(readAll(path("SERVER.LST")), QByteArray("10.0.0.5\r\n"));
        QVERIFY(!QFile::exists(path("PEER.LST")));
        QVERIFY(!QFile::exists(path("mornet.INI")));
        return;
    }
    // The files that could be written hold what the window held.
    for (const char *name : {"SERVER.LST", "PEER.LST"}) {
        if (failed.contains(QString::fromLatin1(name)))
            QVERIFY(QFileInfo(path(name)).isDir());
        else
            QCOMPARE(readAll(path(name)),
                     QByteArray(QByteArrayView(name) == "SERVER.LST" ? "10.0.0.5\r\n" : ""));
    }
    // The settings come last in the save order, so the typed name on disk shows that an earlier
    // failure did not stop the run.
    QVERIFY(readAll(path("mornet.INI")).startsWith("[PEER]\r\nID=kim\r\n"));
}

QTEST_MAIN(TestWindowStartStop)
#include "tst_windowstartstop.moc"
