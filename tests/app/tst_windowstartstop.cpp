// Start and stop of the window with and without files: what is read, shown and saved, a start
// step that fails and a save that fails.
#include "app/windowfixture.h"
#include "core/fileaccess_helper.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>

class TestWindowStartStop : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init() { setUpFixture(); }

    void startWithoutFiles();
    void startAndStopWithFiles();
    void defaultDirectoriesAreFilledAndSaved();
    void unreadableListFileSkipsLaterSteps();
    void failedSaveIsReportedAndSkipsLaterSteps();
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
    QCOMPARE(readAll(path("SERVER.LST")), QByteArray());
    QCOMPARE(readAll(path("PEER.LST")), QByteArray());
    QCOMPARE(readAll(path("mornet.INI")),
             QByteArray("[PEER]\r\nID=none\r\nShareDir=\r\nMaxClient=10\r\nMaxUpSpeed=50\r\n"
                        "MaxDownSpeed=50\r\nDownDir=\r\nTempDir=\r\n"));
}

void TestWindowStartStop::startAndStopWithFiles()
{
    writeFile(path("SERVER.LST"), "10.0.0.5\n10.0.0.5\r\n10.0.0.7");
    writeFile(path("PEER.LST"), "kim | 10.0.0.5\r\n\r\nlee | 10.0.0.7\r\n");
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
    QCOMPARE(control<QLineEdit>(w.get(), "edtTmpDir")->text(), QString());
    w->FormDestroy();
    const QByteArray ini = readAll(path("mornet.INI"));
    QVERIFY(ini.contains("ShareDir=" + path("ShareDir").toLocal8Bit() + "\r\n"));
    QVERIFY(ini.contains("DownDir=" + path("Down").toLocal8Bit() + "\r\n"));
    QVERIFY(ini.contains("TempDir=\r\n"));
}

void TestWindowStartStop::unreadableListFileSkipsLaterSteps()
{
    writeFile(path("SERVER.LST"), "10.0.0.5\r\n");
    writeFile(path("PEER.LST"), "kim | 10.0.0.5\r\n");
    writeFile(path("mornet.INI"), "[PEER]\r\nID=kim\r\n");
    // Others may enter the folder, but only the owner may write the server list, not read it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    QVERIFY(QFile::setPermissions(path("SERVER.LST"), QFile::WriteOwner));
    StartedWindow w;
    {
        UnprivilegedFileAccess asUser;
        QVERIFY(asUser.active());
        w = startWindow();
    }
    QCOMPARE(m_display.exceptions, QStringList{"Cannot open file " + path("SERVER.LST") + "."});
    // The window opens with what the earlier steps did: nothing after the failed step ran.
    QCOMPARE(rowsOf(control<QListView>(w.get(), "lstAllPeer")), QStringList());
    QCOMPARE(control<QLineEdit>(w.get(), "edtPeerID")->text(), QString());

    w->FormDestroy();
    QVERIFY(QFile::setPermissions(path("SERVER.LST"), QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(readAll(path("SERVER.LST")), QByteArray("10.0.0.5\r\n"));
    QCOMPARE(readAll(path("PEER.LST")), QByteArray("kim | 10.0.0.5\r\n"));
    QCOMPARE(readAll(path("mornet.INI")), QByteArray("[PEER]\r\nID=kim\r\n"));
}

void TestWindowStartStop::failedSaveIsReportedAndSkipsLaterSteps()
{
    writeFile(path("SERVER.LST"), "10.0.0.5\r\n");
    auto w = startWindow();
    control<QLineEdit>(w.get(), "edtPeerID")->setText(QStringLiteral("kim"));
    {
        // An ordinary user cannot write into a folder that only its owner may write to.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        UnprivilegedFileAccess asUser;
        QVERIFY(asUser.active());
        w->FormDestroy();
    }
    QVERIFY(QFile::setPermissions(m_dir->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(m_display.exceptions, QStringList{"Cannot create file " + path("SERVER.LST") + "."});
    QCOMPARE(readAll(path("SERVER.LST")), QByteArray("10.0.0.5\r\n"));
    QVERIFY(!QFile::exists(path("PEER.LST")));
    QVERIFY(!QFile::exists(path("mornet.INI")));
}

QTEST_MAIN(TestWindowStartStop)
#include "tst_windowstartstop.moc"
