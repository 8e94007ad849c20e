/*
 * Checks how a list of byte rows becomes the text of a list file and back, first in memory and
 * then on disk. The in-memory tests feed literal bytes to parse and serialize from data tables.
 * The disk tests work in a fresh QTemporaryDir on each run, so no state passes between them.
 * Expected failures are caught through failureOf, whose result is compared with the exact message,
 * or with an empty string for success. After a failed save, the folder is inspected for what was
 * left behind.
 */
#include "core/listfile.h"

#include "fileaccess_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using Rows = QList<QByteArray>;

// Qt Test runs the private slots in the order of declaration. A slot ending in _data is no test
// itself: it fills the table for the slot named without that ending, which then runs once per row,
// so the two names must stay in step.
class TestListFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void serialize_data();
    void serialize();
    void saveAndLoadOnDisk_data();
    void saveAndLoadOnDisk();
    void presence();
    void unreadableFile_data();
    void unreadableFile();
    void cannotCreate_data();
    void cannotCreate();
    void writeErrorKeepsOldFile();
};

// CR LF counts as one line end, while a CR or LF outside that pair ends a line by itself. Text
// after the last end becomes a row just when it holds at least one byte: "a\r\n" gives one row,
// "a\r\nb" gives two.
void TestListFile::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << Rows{"a", "b"};
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << Rows{"a", "b"};
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << Rows{"a", "b"};
    // Order inside the pair matters: LF ends "a", then CR ends an empty line, and the same happens
    // after "b", so four rows result.
    QTest::newRow("LF CR ends two lines") << QByteArray("a\n\rb\n\r") << Rows{"a", "", "b", ""};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << Rows{"a", "", "b"};
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\rd") << Rows{"a", "b", "c", "d"};
    QTest::newRow("last line without end") << QByteArray("a\r\nb") << Rows{"a", "b"};
    QTest::newRow("single line without end") << QByteArray("a") << Rows{"a"};
    QTest::newRow("end at the very end adds no row") << QByteArray("a\r\n") << Rows{"a"};
    QTest::newRow("only a line end") << QByteArray("\r\n") << Rows{""};
    QTest::newRow("empty file") << QByteArray() << Rows{};
    QTest::newRow("empty lines inside")
        << QByteArray("a\r\n\r\n\n\rb\r\n") << Rows{"a", "", "", "", "b"};
    // What stands before the zero byte still counts as a last line without an end, so "b" is a
    // row, while "c" and the line "d" are dropped.
    QTest::newRow("zero byte ends the text") << bytes("a\r\nb\0c\r\nd\r\n") << Rows{"a", "b"};
    QTest::newRow("zero byte first") << bytes("\0a\r\n") << Rows{};
    QTest::newRow("zero byte after line end") << bytes("a\r\n\0b\r\n") << Rows{"a"};
    QTest::newRow("duplicates kept") << QByteArray("x\r\nx\r\nX\r\n") << Rows{"x", "x", "X"};
    QTest::newRow("rows as they stand")
        << QByteArray("  a  \r\n\tb | 1.2.3.4\xff\r\n") << Rows{"  a  ", "\tb | 1.2.3.4\xff"};
}

void TestListFile::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(Rows, rows);

    QCOMPARE(ListFile::parse(text), rows);
}

// A row holding a CR, an LF or a zero byte could not be read back as the same single row, so it is
// dropped whole instead of being cut or split. The rows around it keep their order.
void TestListFile::serialize_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty list, 0 bytes") << Rows{} << QByteArray("");
    QTest::newRow("one row") << Rows{"a"} << QByteArray("a\r\n");
    QTest::newRow("CR LF after every row") << Rows{"a", "b", "c"} << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("empty rows") << Rows{"", "a", ""} << QByteArray("\r\na\r\n\r\n");
    QTest::newRow("duplicates and blanks kept")
        << Rows{" x ", " x "} << QByteArray(" x \r\n x \r\n");
    // The literal goes through bytes() because a QByteArray built from a char pointer stops at the
    // zero; the row would then be a plain "b" and would be written.
    QTest::newRow("row with a zero byte left out whole")
        << Rows{"a", bytes("b\0c"), "d"} << QByteArray("a\r\nd\r\n");
    QTest::newRow("peer row with a zero byte in its name left out whole")
        << Rows{"kim | 10.0.0.1", bytes("le\0e | 10.0.0.2"), "park | 10.0.0.3"}
        << QByteArray("kim | 10.0.0.1\r\npark | 10.0.0.3\r\n");
    QTest::newRow("rows with line ends left out whole")
        << Rows{"a\r\nb", "c\rd", "e\nf", "g"} << QByteArray("g\r\n");
}

void TestListFile::serialize()
{
    QFETCH(Rows, rows);
    QFETCH(QByteArray, text);

    QCOMPARE(ListFile::serialize(rows), text);
}

void TestListFile::saveAndLoadOnDisk_data()
{
    QTest::addColumn<Rows>("rows");

    QTest::newRow("empty") << Rows{};
    QTest::newRow("one empty row") << Rows{""};
    QTest::newRow("entries") << Rows{"alice | 10.0.0.1", "10.0.0.2", "10.0.0.2", "",
                                     "\xea\xb9\x80"};
}

void TestListFile::saveAndLoadOnDisk()
{
    QFETCH(Rows, rows);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("SERVER.LST"));
    // The old content is 46 bytes and the longest new one 45, so bytes left over from the old file
    // would show in the comparisons below.
    QVERIFY(writeFileBytes(path, "old\r\nrows\r\nthat are longer than the new ones\r\n"));

    ListFile::save(path, rows);
    QCOMPARE(fileBytes(path), ListFile::serialize(rows));
    QCOMPARE(QFileInfo(path).size(), ListFile::serialize(rows).size());
    QVERIFY(ListFile::isPresent(path));
    QCOMPARE(ListFile::load(path), rows);
}

// Present means a regular file, reached directly or through a link. A link is judged by its
// target, so the one to "file" counts and the one to "gone" does not.
void TestListFile::presence()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("file")), "a\r\n"));
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("empty")), ""));
    QVERIFY(folder.mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("file")),
                        folder.filePath(QStringLiteral("link"))));
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone")),
                        folder.filePath(QStringLiteral("dangling"))));
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    QVERIFY(ListFile::isPresent(folder.filePath(QStringLiteral("file"))));
    QVERIFY(ListFile::isPresent(folder.filePath(QStringLiteral("empty"))));
    QVERIFY(ListFile::isPresent(folder.filePath(QStringLiteral("link"))));
    QVERIFY(!ListFile::isPresent(folder.filePath(QStringLiteral("missing"))));
    QVERIFY(!ListFile::isPresent(folder.filePath(QStringLiteral("folder"))));
    QVERIFY(!ListFile::isPresent(folder.filePath(QStringLiteral("dangling"))));
    // Opening a pipe for reading would wait for a writer forever.
    QVERIFY(!ListFile::isPresent(fifo));
    QCOMPARE(ListFile::load(folder.filePath(QStringLiteral("empty"))), Rows{});
}

void TestListFile::unreadableFile_data()
{
    QTest::addColumn<bool>("readable");

    QTest::newRow("readable, as a check on the fixture") << true;
    QTest::newRow("no read permission") << false;
}

// isPresent is true in both rows, so a list that cannot be read surfaces as an error from load and
// does not pass for a missing one.
void TestListFile::unreadableFile()
{
    QFETCH(bool, readable);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PEER.LST"));
    QVERIFY(writeFileBytes(path, "bob | 10.0.0.1\r\n"));
    // QTemporaryDir creates its folder for the owner alone. It is opened up so that the mode of
    // the file itself decides the outcome.
    QVERIFY(QFile::setPermissions(dir.path(), kOpenFolder));
    QVERIFY(QFile::setPermissions(path, readable ? kReadableFile : kNoAccess));

    // Mode bits do not hold back root, hence the ordinary user's view. The modes are set before
    // this point, while the test still has its own rights.
    const UnprivilegedFileAccess access;
    if (!access.active())
        QSKIP("cannot take an ordinary user's view of the file system");
    QVERIFY(ListFile::isPresent(path));
    Rows rows;
    const QString failure = failureOf([&] { rows = ListFile::load(path); });
    if (readable) {
        QCOMPARE(failure, QString());
        QCOMPARE(rows, Rows{"bob | 10.0.0.1"});
    } else {
        QCOMPARE(failure, QStringLiteral("Cannot open file %1").arg(path));
    }
}

void TestListFile::cannotCreate_data()
{
    QTest::addColumn<QString>("setup");

    QTest::newRow("folder is a file") << QStringLiteral("under-file");
    QTest::newRow("list path is a folder") << QStringLiteral("is-folder");
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
}

// Each setup blocks the save differently: the parent "plain" is a file, a folder already sits at
// the list path, or the folder holding the old list takes no new entries. All three must end in
// the same message with the full path.
void TestListFile::cannotCreate()
{
    QFETCH(QString, setup);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("prog")));
    const QString folder = root.filePath(QStringLiteral("prog"));
    const QByteArray old = "old row\r\n";
    QString path = folder + QStringLiteral("/SERVER.LST");
    if (setup == QStringLiteral("under-file")) {
        QVERIFY(writeFileBytes(root.filePath(QStringLiteral("plain")), old));
        path = root.filePath(QStringLiteral("plain/SERVER.LST"));
    } else if (setup == QStringLiteral("is-folder")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("SERVER.LST")));
    } else {
        QVERIFY(writeFileBytes(path, old));
        QVERIFY(QFile::setPermissions(dir.path(), kOpenFolder));
        QVERIFY(QFile::setPermissions(folder, kReadOnlyFolder));
    }

    QString failure;
    {
        // Only the mode bits of the read-only folder need an ordinary user to take effect.
        std::optional<UnprivilegedFileAccess> access;
        // For the other two setups the optional stays empty and save runs with the test's own
        // rights, since those obstacles stop root as well.
        if (setup == QStringLiteral("read-only"))
            access.emplace();
        if (access && !access->active())
            QSKIP("cannot take an ordinary user's view of the file system");
        failure = failureOf([&] { ListFile::save(path, {"new row"}); });
    }
    // Comes after the block, once the access object is destroyed. Removing the temporary folder
    // needs write permission here to delete the entries.
    QVERIFY(QFile::setPermissions(folder, kOpenFolder));
    QCOMPARE(failure, QStringLiteral("Cannot create file %1").arg(path));
    if (setup == QStringLiteral("read-only"))
        QCOMPARE(fileBytes(path), old);
    if (setup == QStringLiteral("is-folder"))
        QVERIFY(QFileInfo(path).isDir());
    // Hidden is included so that a leftover working file with a leading dot would be found. In the
    // is-folder case SERVER.LST is a directory, which QDir::Files leaves out, so the expected list
    // is empty there too.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             setup == QStringLiteral("read-only") ? QStringList{QStringLiteral("SERVER.LST")}
                                                  : QStringList());
}

// The 10000 rows of 15 bytes need 170000 bytes with their line ends, against a limit of 6, the
// size of the old file. The old row must survive, so new content may not take its place before it
// has been written completely.
void TestListFile::writeErrorKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PEER.LST"));
    const QByteArray old = "kept\r\n";
    QVERIFY(writeFileBytes(path, old));
    const Rows rows(10000, QByteArray("peer | 10.0.0.1"));

    QString failure;
    {
        const FileSizeLimit limit(old.size());
        QVERIFY(limit.active());
        failure = failureOf([&] { ListFile::save(path, rows); });
    }
    QCOMPARE(failure, QStringLiteral("Stream write error"));
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("PEER.LST")});
}

QTEST_APPLESS_MAIN(TestListFile)
#include "tst_listfile.moc"
