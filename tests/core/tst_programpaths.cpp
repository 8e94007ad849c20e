/*
 * Checks where the program's files live and how directory paths are normalised. ProgramPaths
 * derives a folder and a settings name from the program's path, and turns to a folder under
 * XDG_CONFIG_HOME when the program's own cannot be written. Tests change that variable through a
 * guard object that restores it, since the whole process shares it. One test goes further and
 * takes PersistedFiles through two runs over such paths, loading before it saves because an unread
 * file is not written.
 */
#include "core/directorytext.h"
#include "core/peersettings.h"
#include "core/persistedfiles.h"
#include "core/programpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv
{
public:
    // A null value removes the variable while an empty one sets it to nothing, so the two cases
    // can be tested apart. The old state is stored in the initialiser list, before the body
    // changes anything.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the object, as a string literal does.
    const char *m_name;
    // Tells a variable that was unset from one that was set but empty, so that the destructor
    // restores the right one of the two.
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestProgramPaths : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void folderChoice_data();
    void folderChoice();
    void userFolder_data();
    void userFolder();
    void installedCopySavesInUserFolder();
    void directoryText_data();
    void directoryText();
};

// The settings path swaps what follows the last dot of the file name for INI, or adds .INI if
// there is no dot; dots in folder names do not count. The folder keeps its closing separator, so
// file names can be appended directly.
void TestProgramPaths::paths_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("settings");

    QTest::newRow("no extension") << QStringLiteral("/opt/mornet/mornet")
                                  << QStringLiteral("/opt/mornet/")
                                  << QStringLiteral("/opt/mornet/mornet.INI");
    QTest::newRow("relative build path")
        << QStringLiteral("build/mornet") << QStringLiteral("build/")
        << QStringLiteral("build/mornet.INI");
    QTest::newRow("extension replaced")
        << QStringLiteral("/tools/MORNET.EXE") << QStringLiteral("/tools/")
        << QStringLiteral("/tools/MORNET.INI");
    QTest::newRow("only the last extension")
        << QStringLiteral("/tools/mornet.v2.bin") << QStringLiteral("/tools/")
        << QStringLiteral("/tools/mornet.v2.INI");
    QTest::newRow("dot in a folder is no extension")
        << QStringLiteral("/opt/mornet.d/bin/mornet") << QStringLiteral("/opt/mornet.d/bin/")
        << QStringLiteral("/opt/mornet.d/bin/mornet.INI");
    // Nothing follows the dot, so the extension is empty: "mornet." becomes "mornet.INI" with a
    // single dot.
    QTest::newRow("dot at the end") << QStringLiteral("/opt/mornet.") << QStringLiteral("/opt/")
                                    << QStringLiteral("/opt/mornet.INI");
    // The leading dot already starts the extension, so all of "mornet" is replaced and just ".INI"
    // remains.
    QTest::newRow("name starting with a dot")
        << QStringLiteral("/opt/.mornet") << QStringLiteral("/opt/") << QStringLiteral("/opt/.INI");
    QTest::newRow("in the root") << QStringLiteral("/mornet") << QStringLiteral("/")
                                 << QStringLiteral("/mornet.INI");
    // Without a separator the folder is empty, and the files are named relative to the current
    // directory.
    QTest::newRow("bare name") << QStringLiteral("mornet") << QString()
                               << QStringLiteral("mornet.INI");
}

void TestProgramPaths::paths()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, settings);

    // Passing the folder explicitly bypasses the choice between program folder and user folder, so
    // these made-up paths need not exist or be writable.
    const ProgramPaths paths(program, ProgramPaths::programFolder(program));
    QVERIFY(!paths.inUserFolder());
    QCOMPARE(paths.programFile(), program);
    QCOMPARE(paths.folder(), folder);
    QCOMPARE(paths.settingsPath(), settings);
    QCOMPARE(paths.serverListPath(), folder + QStringLiteral("SERVER.LST"));
    QCOMPARE(paths.peerListPath(), folder + QStringLiteral("PEER.LST"));
}

// Where the files go for a program in a writable folder, a folder that cannot be written
// (here: one that does not exist) and a bare name.
void TestProgramPaths::folderChoice_data()
{
    QTest::addColumn<QString>("programName");
    QTest::addColumn<bool>("writableFolder");
    QTest::addColumn<bool>("inUserFolder");
    QTest::addColumn<QString>("settingsName");

    QTest::newRow("writable folder keeps files beside the program")
        << QStringLiteral("mornet") << true << false << QStringLiteral("mornet.INI");
    QTest::newRow("unwritable folder uses the user folder")
        << QStringLiteral("mornet") << false << true << QStringLiteral("mornet.INI");
    // The folder name mornet is fixed, while the settings name comes from the program: MORNET.EXE
    // gives config/mornet/MORNET.INI.
    QTest::newRow("the settings name still follows the program's")
        << QStringLiteral("MORNET.EXE") << false << true << QStringLiteral("MORNET.INI");
}

void TestProgramPaths::folderChoice()
{
    QFETCH(QString, programName);
    QFETCH(bool, writableFolder);
    QFETCH(bool, inUserFolder);
    QFETCH(QString, settingsName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Points the user folder into the temporary one, so the result does not depend on the
    // configuration of whoever runs the test.
    const ScopedEnv config("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    const QString programFolder =
        writableFolder ? dir.path() + u'/' : dir.filePath(QStringLiteral("missing/bin")) + u'/';
    const ProgramPaths paths(programFolder + programName);

    const QString expectedFolder =
        inUserFolder ? dir.filePath(QStringLiteral("config/mornet/")) : programFolder;
    QCOMPARE(paths.inUserFolder(), inUserFolder);
    QCOMPARE(paths.folder(), expectedFolder);
    QCOMPARE(paths.settingsPath(), expectedFolder + settingsName);
    QCOMPARE(paths.serverListPath(), expectedFolder + QStringLiteral("SERVER.LST"));
    QCOMPARE(paths.peerListPath(), expectedFolder + QStringLiteral("PEER.LST"));
    // Choosing a folder creates nothing.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("config"))));
}

void TestProgramPaths::userFolder_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QString>("expected");

    const QString home = QDir::homePath();
    QTest::newRow("variable set") << QByteArray("/srv/kim/conf")
                                  << QStringLiteral("/srv/kim/conf/mornet/");
    QTest::newRow("trailing separator")
        << QByteArray("/srv/kim/conf/") << QStringLiteral("/srv/kim/conf/mornet/");
    // The null QByteArray makes ScopedEnv remove the variable, and the next row sets it to an
    // empty value. Both fall back to .config in the home folder, as a relative path does.
    QTest::newRow("unset") << QByteArray() << home + QStringLiteral("/.config/mornet/");
    QTest::newRow("empty") << QByteArray("") << home + QStringLiteral("/.config/mornet/");
    QTest::newRow("relative is ignored")
        << QByteArray("conf") << home + QStringLiteral("/.config/mornet/");
}

void TestProgramPaths::userFolder()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QString, expected);

    const ScopedEnv config("XDG_CONFIG_HOME", configHome);
    QCOMPARE(ProgramPaths::userFolder(), expected);
}

// An installed copy starts with no user folder; its first save makes the folder and writes all
// three files there, and the default-directory rule looks there too.
void TestProgramPaths::installedCopySavesInUserFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ScopedEnv config("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    const QString userFolder = dir.filePath(QStringLiteral("config/mornet"));

    // usr/bin is not created, so the program's folder cannot be written and the user folder is
    // chosen, as for a copy installed where the user has no rights.
    PersistedFiles files{ProgramPaths(dir.filePath(QStringLiteral("usr/bin/mornet")))};
    QVERIFY(files.paths().inUserFolder());
    // The reads must come before the saves even though no files exist yet: without them the saves
    // below would return false.
    QVERIFY(files.loadServerList().isEmpty());
    QVERIFY(files.loadPeerList().isEmpty());
    PeerSettings settings = files.readSettings();
    files.applyDefaultDirectories(settings);
    // No Down folder exists yet, so the default rule has nothing to fill in.
    QVERIFY(settings.downDir.isEmpty());
    QVERIFY(!QFileInfo::exists(userFolder));

    QVERIFY(files.saveServerList({"10.203.0.1"}));
    QVERIFY(files.savePeerList({"kim | 10.203.0.1"}));
    settings.id = "kim";
    QVERIFY(files.writeSettings(settings));
    for (const char *name : {"SERVER.LST", "PEER.LST", "mornet.INI"})
        QVERIFY2(QFileInfo(userFolder + u'/' + QLatin1StringView(name)).isFile(), name);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("usr"))));

    // A second run finds what the first kept, and a Down folder made there is the default.
    QVERIFY(QDir().mkpath(userFolder + QStringLiteral("/Down")));
    // A new object with nothing loaded, so what it returns must come from the disk and not from
    // the first run's memory.
    PersistedFiles again{ProgramPaths(dir.filePath(QStringLiteral("usr/bin/mornet")))};
    QCOMPARE(again.loadServerList(), QList<QByteArray>{"10.203.0.1"});
    PeerSettings read = again.readSettings();
    QCOMPARE(read.id, QByteArray("kim"));
    again.applyDefaultDirectories(read);
    QCOMPARE(read.downDir, QFile::encodeName(userFolder + QStringLiteral("/Down")));
}

void TestProgramPaths::directoryText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString current = QDir::currentPath();
    // The root is the one path whose closing separator must stay: dropping it would leave an empty
    // text, which stands for the current directory.
    QTest::newRow("root keeps its separator") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("doubled root") << QStringLiteral("//") << QStringLiteral("/");
    QTest::newRow("plain") << QStringLiteral("/home/kim/share")
                           << QStringLiteral("/home/kim/share");
    QTest::newRow("trailing separator dropped")
        << QStringLiteral("/home/kim/") << QStringLiteral("/home/kim");
    // The doubled separator and the "." vanish, "a" is cancelled by the ".." after it, and the
    // closing separator goes, which leaves /home/kim/share.
    QTest::newRow("dots and doubled separators")
        << QStringLiteral("/home//kim/./a/../share/") << QStringLiteral("/home/kim/share");
    QTest::newRow("relative") << QStringLiteral("sub/dir") << current + QStringLiteral("/sub/dir");
    QTest::newRow("empty is the current directory") << QString() << current;
}

void TestProgramPaths::directoryText()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    // The slot has the same name and hides the free function inside the class, so the leading ::
    // is needed to reach it.
    QCOMPARE(::directoryText(path), expected);
}

QTEST_APPLESS_MAIN(TestProgramPaths)
#include "tst_programpaths.moc"
