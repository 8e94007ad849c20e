/*
 * Checks how peer settings are read from and written to an INI file, and how empty folder settings
 * are filled in from folders that exist beside the program. Each test works in its own temporary
 * folder and compares exact bytes or whole field lists, so that line endings, key order and
 * untouched lines count as well. Table rows carry the settings as plain lists, turned to and from
 * PeerSettings by two helpers that share one order. Failures are compared by their message, and
 * the permission cases run under an ordinary user's file access.
 */
#include "core/peersettings.h"
#include "core/settingsfile.h"

#include "fileaccess_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using Fields = QList<QByteArray>;

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void writesNewFileInKeyOrder();
    void writeReplacesInPlaceAndAddsMissing();
    void writtenSettingsReadBack();
    void unreadableFileFailsToRead();
    void writeFailures_data();
    void writeFailures();
    void discoveryKey_data();
    void discoveryKey();
    void defaultDirectories_data();
    void defaultDirectories();
};

namespace {

// The order here is that of settingsOf, of kDefaults and of the seven-value table rows; a change
// to one needs the same change in the others. The discovery setting is left out and has its own
// test.
Fields fieldsOf(const PeerSettings &s)
{
    return {s.id, s.shareDir, s.maxClient, s.maxUpSpeed, s.maxDownSpeed, s.downDir, s.tempDir};
}

PeerSettings settingsOf(const Fields &f)
{
    // The values go in by position, and the list must hold at least seven, since at() does not
    // accept an index past the end. The discovery setting is not given and keeps its default.
    return {f.at(0), f.at(1), f.at(2), f.at(3), f.at(4), f.at(5), f.at(6)};
}

const Fields kDefaults = {"none", "", "10", "50", "50", "", ""};

} // namespace

void TestSettingsFile::read_data()
{
    // An optional without a value means that no file is made at all, which is a different case
    // from a file of no bytes.
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<Fields>("expected");

    QTest::newRow("no file") << std::optional<QByteArray>() << kDefaults;
    QTest::newRow("empty file") << std::optional<QByteArray>("") << kDefaults;
    QTest::newRow("other section only")
        << std::optional<QByteArray>("[Other]\r\nID=x\r\n") << kDefaults;
    QTest::newRow("all seven")
        << std::optional<QByteArray>(
               "[PEER]\r\nID=kim\r\nShareDir=/s\r\nMaxClient=lots\r\nMaxUpSpeed=1\r\n"
               "MaxDownSpeed=2\r\nDownDir=/d\r\nTempDir=/t\r\n")
        << Fields{"kim", "/s", "lots", "1", "2", "/d", "/t"};
    // Section and key names match in any letter case. Blanks around a bare value are dropped, so
    // "= 7 " reads as "7", while quotes are removed and the blanks inside them kept.
    QTest::newRow("some keys, any case and order")
        << std::optional<QByteArray>("[peer]\nmaxdownspeed= 7 \nid=\" kim \"\n")
        << Fields{" kim ", "", "10", "50", "7", "", ""};
    // A key that is present with nothing after it reads as empty; a default such as the 50 for
    // MaxUpSpeed stands in only for a key that is missing.
    QTest::newRow("empty values are not defaults")
        << std::optional<QByteArray>("[PEER]\nID=\nMaxClient=\n")
        << Fields{"", "", "", "50", "50", "", ""};
    // The content starts with a null byte and has no PEER section, so reading must get past it
    // without failing and leave the defaults.
    QTest::newRow("garbage file") << std::optional<QByteArray>(
                                         bytes("\0\xff\xfe\x01garbage=\r\n[[[\n===\n"))
                                  << kDefaults;
}

void TestSettingsFile::read()
{
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(Fields, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));
    if (file)
        QVERIFY(writeFileBytes(path, *file));
    QCOMPARE(fieldsOf(SettingsFile(path).read()), expected);
}

// The key that turns LAN discovery off: read like the others, written only when it says
// something, so that a file without it keeps its shape.
void TestSettingsFile::discoveryKey_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("fileAfter");
    // The seven other keys as this test writes them: the id is set to "kim" below and the rest are
    // defaults, in the order in which missing keys are added.
    const QByteArray rest = "ID=kim\r\nShareDir=\r\nMaxClient=10\r\nMaxUpSpeed=50\r\n"
                            "MaxDownSpeed=50\r\nDownDir=\r\nTempDir=\r\n";
    // A missing key reads as "1", and writing "1" back adds no Discovery line.
    QTest::newRow("missing is on, on stays missing")
        << QByteArray() << QByteArray("1") << QByteArray("1") << "[PEER]\r\n" + rest;
    QTest::newRow("off is written") << QByteArray() << QByteArray("1") << QByteArray("0")
                                    << "[PEER]\r\n" + rest + "Discovery=0\r\n";
    // Once the line exists it is replaced where it stands, even by the default "1". Leaving it
    // alone would keep discovery off at the next read. The missing keys follow it.
    QTest::newRow("off is read, on is written over it")
        << QByteArray("[PEER]\r\nDiscovery=0\r\n") << QByteArray("0") << QByteArray("1")
        << "[PEER]\r\nDiscovery=1\r\n" + rest;
}

void TestSettingsFile::discoveryKey()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, fileAfter);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));
    // An empty table value means no file, so the first read has to manage without one. The QFile
    // closes at the end of this block, which gets the bytes to disk before they are read.
    if (!file.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    PeerSettings settings = SettingsFile(path).read();
    QCOMPARE(settings.discovery, read);
    settings.id = "kim";
    settings.discovery = written;
    SettingsFile(path).write(settings);
    QCOMPARE(fileBytes(path), fileAfter);
    QCOMPARE(SettingsFile(path).read().discovery, written);
}

void TestSettingsFile::writesNewFileInKeyOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));

    SettingsFile(path).write(settingsOf({"kim", "/home/kim/share", "10", "50", "50", "", ""}));
    // A new file has CRLF line ends and lists empty values too; discovery is at its default and so
    // gets no line.
    QCOMPARE(fileBytes(path),
             QByteArray("[PEER]\r\nID=kim\r\nShareDir=/home/kim/share\r\nMaxClient=10\r\n"
                        "MaxUpSpeed=50\r\nMaxDownSpeed=50\r\nDownDir=\r\nTempDir=\r\n"));
}

void TestSettingsFile::writeReplacesInPlaceAndAddsMissing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));
    // The file uses bare LF, odd key case and blanks around "=", with the keys in another order
    // than the writer's.
    QVERIFY(writeFileBytes(
        path,
        "; mine\n[Window]\nTop=3\n\n[peer]\ntempdir=/old\n; keep me\nID = old\n\n[Tail]\nX=1\n"));

    SettingsFile(path).write(settingsOf({"kim", "/s", "1", "2", "3", "/d", "/t"}));
    // The two existing keys are rewritten on their own lines with the usual spelling and keep
    // their LF ends. The five missing ones go in with CRLF after the section's last filled line,
    // ahead of the blank line and [Tail]. Comments and other sections stay as they were.
    QCOMPARE(fileBytes(path),
             QByteArray(
                 "; mine\n[Window]\nTop=3\n\n[peer]\nTempDir=/t\n; keep me\nID=kim\nShareDir=/s\r\n"
                 "MaxClient=1\r\nMaxUpSpeed=2\r\nMaxDownSpeed=3\r\nDownDir=/d\r\n\n[Tail]\nX=1\n"));
}

void TestSettingsFile::writtenSettingsReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));
    // The round trip is not exact by design of the format: values are written as they are, but
    // reading drops outer blanks and a pair of quotes. So "  kim  " comes back as "kim" and '50'
    // as 50, while inner blanks survive.
    const Fields written = {"  kim  ", "/s p a c e", "many", "'50'", "", "/d", "\xea\xb9\x80"};

    SettingsFile(path).write(settingsOf(written));
    // The blanks are in the file, which shows that the trimming belongs to reading and not to
    // writing.
    QVERIFY(fileBytes(path).contains("\r\nID=  kim  \r\n"));
    QCOMPARE(fieldsOf(SettingsFile(path).read()),
             (Fields{"kim", "/s p a c e", "many", "50", "", "/d", "\xea\xb9\x80"}));
}

void TestSettingsFile::unreadableFileFailsToRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));
    QVERIFY(writeFileBytes(path, "[PEER]\r\nID=kim\r\n"));
    // A QTemporaryDir is open to its owner alone. Opening it up leaves the file's own permissions
    // as the one obstacle, so that the failure tested is the intended one.
    QVERIFY(QFile::setPermissions(dir.path(), kOpenFolder));
    QVERIFY(QFile::setPermissions(path, kNoAccess));

    // Permission bits do not stop a privileged user, so the test needs this guard to be active,
    // and it is skipped where that cannot be had.
    const UnprivilegedFileAccess access;
    if (!access.active())
        QSKIP("cannot take an ordinary user's view of the file system");
    const QString failure = failureOf([&] { SettingsFile(path).read(); });
    QCOMPARE(failure, QStringLiteral("Cannot open file %1").arg(path));
}

void TestSettingsFile::writeFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("after");

    const QByteArray old = "[PEER]\r\nID=old\r\nDownDir=/old\r\n";
    QTest::newRow("read-only folder") << QStringLiteral("read-only") << QByteArray("kim") << old;
    // What the file holds cannot be merged if it cannot be read, so the write must fail and leave
    // the old bytes, not put a new file in its place.
    QTest::newRow("existing file unreadable now")
        << QStringLiteral("unreadable") << QByteArray("kim") << old;
    // The empty last column means that the content is not compared for this case.
    QTest::newRow("folder is a file")
        << QStringLiteral("under-file") << QByteArray("kim") << QByteArray();
    // Written as it stands, this id would add a DownDir line of its own. The ID line therefore
    // keeps "old", the other keys are still written, with DownDir as /new, and the call reports a
    // failure all the same.
    QTest::newRow("line break in a value: the other keys written")
        << QStringLiteral("writable") << QByteArray("kim\r\nDownDir=/etc")
        << QByteArray(
               "[PEER]\r\nID=old\r\nDownDir=/new\r\nShareDir=\r\nMaxClient=10\r\nMaxUpSpeed=50\r\n"
               "MaxDownSpeed=50\r\nTempDir=\r\n");
}

void TestSettingsFile::writeFailures()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The settings file sits one level down, so that this folder can be made read-only while the
    // one above stays open.
    const QString folder = dir.filePath(QStringLiteral("prog"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("prog")));
    QString path = folder + QStringLiteral("/mornet.INI");
    QVERIFY(writeFileBytes(path, "[PEER]\r\nID=old\r\nDownDir=/old\r\n"));
    QVERIFY(QFile::setPermissions(dir.path(), kOpenFolder));
    if (setup == QStringLiteral("read-only"))
        QVERIFY(QFile::setPermissions(folder, kReadOnlyFolder));
    if (setup == QStringLiteral("unreadable"))
        QVERIFY(QFile::setPermissions(path, kNoAccess));
    // The path now runs through the settings file as if it were a folder, so nothing can be
    // created there.
    if (setup == QStringLiteral("under-file"))
        path += QStringLiteral("/mornet.INI");

    PeerSettings settings;
    settings.id = id;
    settings.downDir = "/new";
    QString failure;
    {
        // The guard exists only for the two permission cases and ends with this block, before the
        // permissions are put back and the results are read.
        std::optional<UnprivilegedFileAccess> access;
        if (setup == QStringLiteral("read-only") || setup == QStringLiteral("unreadable"))
            access.emplace();
        if (access && !access->active())
            QSKIP("cannot take an ordinary user's view of the file system");
        failure = failureOf([&] { SettingsFile(path).write(settings); });
    }
    // The folder is made writable again before the checks, so that a failed comparison still lets
    // the temporary folder be removed.
    QVERIFY(QFile::setPermissions(folder, kOpenFolder));
    QCOMPARE(failure, QStringLiteral("Unable to write to %1").arg(path));
    if (!after.isEmpty())
        QCOMPARE(fileBytes(path), after);
    // Hidden files are listed too: a failed or partial write must leave no helper file beside the
    // settings.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("mornet.INI")});
}

void TestSettingsFile::defaultDirectories_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<Fields>("before"); // share, down, temp
    QTest::addColumn<Fields>("after");  // "@" stands for the program folder

    const QStringList all = {QStringLiteral("ShareDir"), QStringLiteral("Down"),
                             QStringLiteral("Temp")};
    QTest::newRow("all three folders")
        << all << QStringList() << Fields{"", "", ""} << Fields{"@ShareDir", "@Down", "@Temp"};
    QTest::newRow("Temp missing") << QStringList{QStringLiteral("ShareDir"), QStringLiteral("Down")}
                                  << QStringList() << Fields{"", "", ""}
                                  << Fields{"@ShareDir", "@Down", ""};
    QTest::newRow("no folders") << QStringList() << QStringList() << Fields{"", "", ""}
                                << Fields{"", "", ""};
    // A single blank counts as set, so only a truly empty field is filled. Whether a set folder
    // exists is not looked at: /gone stays.
    QTest::newRow("set fields left alone, even when missing")
        << all << QStringList() << Fields{"/gone", " ", "/tmp"} << Fields{"/gone", " ", "/tmp"};
    QTest::newRow("only the empty one filled")
        << all << QStringList() << Fields{"/gone", "", "/x"} << Fields{"/gone", "@Down", "/x"};
    QTest::newRow("files are no folders")
        << QStringList() << all << Fields{"", "", ""} << Fields{"", "", ""};
    // Names that differ only in letter case do not count, even where the file system would open
    // them.
    QTest::newRow("names are exact")
        << QStringList{QStringLiteral("sharedir"), QStringLiteral("DOWN")} << QStringList()
        << Fields{"", "", ""} << Fields{"", "", ""};
}

void TestSettingsFile::defaultDirectories()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(Fields, before);
    QFETCH(Fields, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir program(dir.path());
    for (const QString &name : folders)
        QVERIFY(program.mkdir(name));
    for (const QString &name : files)
        QVERIFY(writeFileBytes(program.filePath(name), "x"));
    // The folder is passed with its closing slash, so "@Down" expands to the folder followed
    // directly by the name.
    const QString programFolder = dir.path() + u'/';
    // The entries are noted before the call and compared after it, which shows that missing
    // folders are not created.
    const QStringList present = program.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    PeerSettings settings;
    settings.shareDir = before.at(0);
    settings.downDir = before.at(1);
    settings.tempDir = before.at(2);
    applyDefaultDirectories(settings, programFolder);

    Fields expected;
    // The loop variable is a copy because replace() changes the array it is called on. Fields
    // without "@" pass through unchanged.
    for (QByteArray field : after)
        expected.append(field.replace('@', QFile::encodeName(programFolder)));
    QCOMPARE((Fields{settings.shareDir, settings.downDir, settings.tempDir}), expected);
    QCOMPARE((Fields{settings.id, settings.maxClient, settings.maxUpSpeed, settings.maxDownSpeed}),
             (Fields{"none", "10", "50", "50"}));
    QCOMPARE(program.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), present);
}

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
