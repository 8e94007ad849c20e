/*
 * Pins down, byte for byte, how INI text is read, edited and saved. Most cases stay in memory: a
 * text is set, one value is read or written, and the result is compared, with neither load nor
 * save called, so the path given there plays no part. The last four cases work in a temporary
 * directory and follow the whole path from load through setValue to save, then compare the bytes
 * on disk. Reading is lenient about case, blanks and quotes, while writing leaves the lines it
 * does not own exactly as they were.
 */
#include "core/inifile.h"

#include "fileaccess_helper.h"

#include <QTemporaryDir>
#include <QTest>

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readRules_data();
    void readRules();
    void writeRules_data();
    void writeRules();
    void refusesWhatCannotStandOnOneLine_data();
    void refusesWhatCannotStandOnOneLine();
    void writtenValueReadsBackByTheRules_data();
    void writtenValueReadsBackByTheRules();
    void createsMissingFile();
    void loadAndSaveKeepUntouchedBytes();
    void missingOrNonFilePathReadsAsEmpty();
    void failedSaveLeavesOldFileWhole();
};

namespace {

const QByteArray kSection = "PEER";
// No text in the tables contains this value, so getting it back means that the key was not found,
// as opposed to found with an empty value.
const QByteArray kDefault = "<default>";

QByteArray longText(qsizetype size, char fill = 'x')
{
    return QByteArray(size, fill);
}

} // namespace

void TestIniFile::readRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("exact") << QByteArray("[PEER]\r\nID=bob\r\n") << QByteArray("ID")
                           << QByteArray("bob");
    QTest::newRow("section case-blind")
        << QByteArray("[peer]\nID=bob\n") << QByteArray("ID") << QByteArray("bob");
    QTest::newRow("key case-blind")
        << QByteArray("[PEER]\nmaxclient=7\n") << QByteArray("MaxClient") << QByteArray("7");
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ Peer ]  \n \t iD \t=  \t bob  \t\n") << QByteArray("ID")
        << QByteArray("bob");
    QTest::newRow("inner blanks kept")
        << QByteArray("[PEER]\nID= a  b \n") << QByteArray("ID") << QByteArray("a  b");
    // A key with nothing after the equals sign is present: the caller gets empty bytes and must
    // not fall back to the default.
    QTest::newRow("empty value is no default")
        << QByteArray("[PEER]\nID=\n") << QByteArray("ID") << QByteArray("");
    QTest::newRow("blank value") << QByteArray("[PEER]\nID=  \t \n") << QByteArray("ID")
                                 << QByteArray("");
    QTest::newRow("equals in value")
        << QByteArray("[PEER]\nID=a=b\n") << QByteArray("ID") << QByteArray("a=b");
    QTest::newRow("double quotes")
        << QByteArray("[PEER]\nID=\"bob\"\n") << QByteArray("ID") << QByteArray("bob");
    QTest::newRow("single quotes")
        << QByteArray("[PEER]\nID='bob'\n") << QByteArray("ID") << QByteArray("bob");
    // Blanks outside the quotes go first, then the quotes. Blanks inside survive because nothing
    // is trimmed after that.
    QTest::newRow("quotes keep blanks inside")
        << QByteArray("[PEER]\nID=  \" bob \"  \n") << QByteArray("ID") << QByteArray(" bob ");
    // Only the outermost pair comes off: two quotes on each side of bob leave one on each side.
    QTest::newRow("only one pair")
        << QByteArray("[PEER]\nID=\"\"bob\"\"\n") << QByteArray("ID") << QByteArray("\"bob\"");
    QTest::newRow("mismatched quotes kept")
        << QByteArray("[PEER]\nID=\"bob'\n") << QByteArray("ID") << QByteArray("\"bob'");
    QTest::newRow("opening quote only")
        << QByteArray("[PEER]\nID=\"bob\n") << QByteArray("ID") << QByteArray("\"bob");
    QTest::newRow("closing quote only")
        << QByteArray("[PEER]\nID=bob'\n") << QByteArray("ID") << QByteArray("bob'");
    // One quote is both the first and the last byte of the value. Removing a pair needs two bytes,
    // so this one stays.
    QTest::newRow("lone quote") << QByteArray("[PEER]\nID=\"\n") << QByteArray("ID")
                                << QByteArray("\"");
    QTest::newRow("empty quotes") << QByteArray("[PEER]\nID=''\n") << QByteArray("ID")
                                  << QByteArray("");
    QTest::newRow("inner quotes kept")
        << QByteArray("[PEER]\nID=a\"b\"c\n") << QByteArray("ID") << QByteArray("a\"b\"c");
    QTest::newRow("missing key") << QByteArray("[PEER]\nName=bob\n") << QByteArray("ID")
                                 << kDefault;
    QTest::newRow("key without equals")
        << QByteArray("[PEER]\nID\n") << QByteArray("ID") << kDefault;
    QTest::newRow("prefix of key is no key")
        << QByteArray("[PEER]\nIDX=1\n") << QByteArray("ID") << kDefault;
    QTest::newRow("missing section")
        << QByteArray("[OTHER]\nID=bob\n") << QByteArray("ID") << kDefault;
    QTest::newRow("key of another section")
        << QByteArray("[OTHER]\nID=x\n[PEER]\nShareDir=y\n") << QByteArray("ID") << kDefault;
    QTest::newRow("section ends at next header")
        << QByteArray("[PEER]\nShareDir=y\n[OTHER]\nID=x\n") << QByteArray("ID") << kDefault;
    QTest::newRow("no section at all") << QByteArray("ID=bob\n") << QByteArray("ID") << kDefault;
    QTest::newRow("first key wins")
        << QByteArray("[PEER]\nID=a\nid=b\n") << QByteArray("ID") << QByteArray("a");
    // The search ends with the first section of that name even though it lacks the key; a later
    // section of the same name is not consulted.
    QTest::newRow("only the first section counts")
        << QByteArray("[PEER]\nX=1\n[PEER]\nID=b\n") << QByteArray("ID") << kDefault;
    QTest::newRow("comment line is no key")
        << QByteArray("[PEER]\n;ID=x\n") << QByteArray("ID") << kDefault;
    QTest::newRow("commented header is no section")
        << QByteArray(";[PEER]\nID=x\n") << QByteArray("ID") << kDefault;
    QTest::newRow("unclosed header is no section")
        << QByteArray("[PEER\nID=x\n") << QByteArray("ID") << kDefault;
    QTest::newRow("lone CR line ends")
        << QByteArray("[PEER]\rA=1\rID=bob\r") << QByteArray("ID") << QByteArray("bob");
    QTest::newRow("LF CR line ends")
        << QByteArray("[PEER]\n\rID=bob\n\r") << QByteArray("ID") << QByteArray("bob");
    QTest::newRow("last line without end")
        << QByteArray("[PEER]\r\nID=bob") << QByteArray("ID") << QByteArray("bob");
    QTest::newRow("empty file") << QByteArray() << QByteArray("ID") << kDefault;
    QTest::newRow("garbage around")
        << QByteArray("junk\n=novalue\n]][[\n[PEER]\nrandom words\n==\nID=bob\n;end")
        << QByteArray("ID") << QByteArray("bob");
    // The literals are split before the c because a hex escape takes every hex digit that follows
    // it, and c is one.
    QTest::newRow("binary bytes kept in value") << QByteArray("\x01\xff\xfe\n[PEER]\nID=b\xff\x80"
                                                              "c\n")
                                                << QByteArray("ID")
                                                << QByteArray("b\xff\x80"
                                                              "c");
    QTest::newRow("zero byte ends the value")
        << bytes("[PEER]\nID=bo\0b\n") << QByteArray("ID") << QByteArray("bo");
    // Zero bytes do not end the text as a whole: the one after A= affects that line alone, and ID
    // on the next line is still found.
    QTest::newRow("zero bytes elsewhere")
        << bytes("\0\0[x]\n[PEER]\nA=\0\nID=bob\n") << QByteArray("ID") << QByteArray("bob");
    QTest::newRow("only binary") << bytes("\0\xff\x01\x02=\x03") << QByteArray("ID") << kDefault;
    // A value is read up to 2047 bytes. This row sits exactly on the bound, and the next one adds
    // a y as byte 2048, which must be the byte that is dropped.
    QTest::newRow("2047 bytes whole")
        << QByteArray("[PEER]\nID=" + longText(2047) + "\n") << QByteArray("ID") << longText(2047);
    QTest::newRow("2048 bytes cut")
        << QByteArray("[PEER]\nID=" + longText(2047) + "y\n") << QByteArray("ID") << longText(2047);
    QTest::newRow("huge value cut") << QByteArray("[PEER]\nID=" + longText(1 << 20) + "\n")
                                    << QByteArray("ID") << longText(2047);
    // The quoted value is 2049 bytes long. Cutting it first would leave the opening quote and 2046
    // of the x bytes, with no closing quote to pair; removing the quotes first leaves exactly
    // 2047.
    QTest::newRow("quotes removed before cutting")
        << QByteArray("[PEER]\nID=\"" + longText(2047) + "\"\n") << QByteArray("ID")
        << longText(2047);
    // The first line is 4 MiB of opening brackets with none closing, so it is no header, and the
    // real section after it must still be reached.
    QTest::newRow("very long garbage line")
        << QByteArray(longText(1 << 22, '[') + "\n[PEER]\nID=bob\n") << QByteArray("ID")
        << QByteArray("bob");
}

void TestIniFile::readRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    IniFile ini(QStringLiteral("unused.INI"));
    ini.setText(text);
    QCOMPARE(ini.value(kSection, key, kDefault), expected);
}

void TestIniFile::writeRules_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    // The whole key line is rebuilt: the indent, the blanks around the equals sign and the old
    // spelling of the key give way to ID=new, while the line end stays. The same key in [Other]
    // and the comment line are not touched.
    QTest::newRow("replace in place, other lines byte-exact")
        << QByteArray("; top\r\n[Other]\r\nID=x\r\n\r\n[PEER]\r\n; note=1\r\n  id = old "
                      "\r\nShareDir=/s\r\n")
        << QByteArray("new")
        << QByteArray(
               "; top\r\n[Other]\r\nID=x\r\n\r\n[PEER]\r\n; note=1\r\nID=new\r\nShareDir=/s\r\n");
    QTest::newRow("LF file keeps LF")
        << QByteArray("[PEER]\nA=1\nID=old\nB=2\n") << QByteArray("new")
        << QByteArray("[PEER]\nA=1\nID=new\nB=2\n");
    QTest::newRow("lone CR file keeps CR")
        << QByteArray("[PEER]\rID=old\rB=2\r") << QByteArray("new")
        << QByteArray("[PEER]\rID=new\rB=2\r");
    // A replaced line takes over the line end it had, and that includes having none.
    QTest::newRow("replaced last line keeps missing end")
        << QByteArray("[PEER]\nID=old") << QByteArray("new") << QByteArray("[PEER]\nID=new");
    // The key takes the caller's spelling, but the section header keeps the one in the file.
    QTest::newRow("case-blind section and key")
        << QByteArray("[peer]\nid=old\n") << QByteArray("new") << QByteArray("[peer]\nID=new\n");
    QTest::newRow("first of two keys") << QByteArray("[PEER]\nID=a\nID=b\n") << QByteArray("new")
                                       << QByteArray("[PEER]\nID=new\nID=b\n");
    // The new line goes after the last line with content, before the blank line that separates the
    // sections, so the gap stays between them.
    QTest::newRow("missing key after last line of section")
        << QByteArray("[PEER]\r\nA=1\r\n\r\n[X]\r\nB=2\r\n") << QByteArray("new")
        << QByteArray("[PEER]\r\nA=1\r\nID=new\r\n\r\n[X]\r\nB=2\r\n");
    // An inserted line ends in CR LF even where the lines around it end in LF; only a replaced
    // line keeps the file's own line end.
    QTest::newRow("missing key in empty section")
        << QByteArray("[PEER]\n\n[X]\n") << QByteArray("new")
        << QByteArray("[PEER]\nID=new\r\n\n[X]\n");
    // The old last line has no end, so it is given CR LF first. Without that the new key would run
    // on from A=1 and become part of its value.
    QTest::newRow("missing key, section last without end")
        << QByteArray("[PEER]\nA=1") << QByteArray("new")
        << QByteArray("[PEER]\nA=1\r\nID=new\r\n");
    QTest::newRow("missing section") << QByteArray("[X]\nB=2\n") << QByteArray("new")
                                     << QByteArray("[X]\nB=2\n[PEER]\r\nID=new\r\n");
    QTest::newRow("missing section, last line without end")
        << QByteArray("[X]\nB=2") << QByteArray("new")
        << QByteArray("[X]\nB=2\r\n[PEER]\r\nID=new\r\n");
    QTest::newRow("key only in another section") << QByteArray("[X]\nID=x\n") << QByteArray("new")
                                                 << QByteArray("[X]\nID=x\n[PEER]\r\nID=new\r\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray("new")
                                << QByteArray("[PEER]\r\nID=new\r\n");
    QTest::newRow("empty value") << QByteArray("[PEER]\nID=old\n") << QByteArray()
                                 << QByteArray("[PEER]\nID=\n");
    // Writing adds no quotes and trims nothing. Reading does trim, so the blanks at both ends are
    // in the file but do not come back.
    QTest::newRow("value written unchanged")
        << QByteArray("[PEER]\nID=old\n") << QByteArray(" \"a\" = 'b' ")
        << QByteArray("[PEER]\nID= \"a\" = 'b' \n");
    // The bound of 2047 bytes belongs to reading. All 5000 bytes are written.
    QTest::newRow("long value written whole")
        << QByteArray() << longText(5000) << QByteArray("[PEER]\r\nID=" + longText(5000) + "\r\n");
    QTest::newRow("garbage and binary lines kept")
        << bytes("\0\xff junk\r\n[PEER]\nID=old\r\n\x01\x02") << QByteArray("new")
        << bytes("\0\xff junk\r\n[PEER]\nID=new\r\n\x01\x02");
}

void TestIniFile::writeRules()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    IniFile ini(QStringLiteral("unused.INI"));
    ini.setText(before);
    QVERIFY(ini.setValue(kSection, "ID", value));
    // The whole text is compared, not just the value, so a change to any other line fails the case
    // too.
    QCOMPARE(ini.text(), after);
}

void TestIniFile::refusesWhatCannotStandOnOneLine_data()
{
    QTest::addColumn<QByteArray>("value");

    // Written as it stands, this value would become two lines, and the second would read as a key
    // of its own.
    QTest::newRow("line feed") << QByteArray("a\nShareDir=/etc");
    QTest::newRow("carriage return") << QByteArray("a\rb");
    // Reading stops a value at a zero byte, so the b could not be read back.
    QTest::newRow("zero byte") << bytes("a\0b");
}

void TestIniFile::refusesWhatCannotStandOnOneLine()
{
    QFETCH(QByteArray, value);

    const QByteArray before = "[PEER]\r\nID=old\r\nShareDir=/s\r\n";
    IniFile ini(QStringLiteral("unused.INI"));
    ini.setText(before);
    // ID exists and Other does not, so both replacing a line and inserting one are tried. A
    // refusal on either way must leave the text as it was.
    QVERIFY(!ini.setValue(kSection, "ID", value));
    QVERIFY(!ini.setValue(kSection, "Other", value));
    QCOMPARE(ini.text(), before);
}

void TestIniFile::writtenValueReadsBackByTheRules_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("plain") << QByteArray("bob") << QByteArray("bob");
    QTest::newRow("blanks at both ends") << QByteArray("  bob  ") << QByteArray("bob");
    QTest::newRow("quoted") << QByteArray("'bob'") << QByteArray("bob");
    // A value is plain bytes at this level: a word under a key that elsewhere holds a number is
    // neither rejected nor converted.
    QTest::newRow("word for a number") << QByteArray("lots") << QByteArray("lots");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("long") << longText(3000) << longText(2047);
}

void TestIniFile::writtenValueReadsBackByTheRules()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, read);

    IniFile ini(QStringLiteral("unused.INI"));
    // No text is set before this, so the section is created along with the key.
    QVERIFY(ini.setValue(kSection, "MaxClient", written));
    IniFile again(QStringLiteral("unused.INI"));
    // A second object gets only the text, so what it reads cannot come from anything the first one
    // remembers.
    again.setText(ini.text());
    QCOMPARE(again.value("peer", "maxclient", kDefault), read);
}

void TestIniFile::createsMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));

    IniFile ini(path);
    // A missing file is a result of its own, and the object stays usable: values can be set, and
    // save then creates the file.
    QCOMPARE(ini.load(), IniFile::LoadResult::Missing);
    QVERIFY(ini.setValue(kSection, "ID", "bob"));
    // An empty value still gets its line. The section already exists from the call before, so the
    // key is added below ID.
    QVERIFY(ini.setValue(kSection, "ShareDir", ""));
    QVERIFY(ini.save());
    QCOMPARE(fileBytes(path), QByteArray("[PEER]\r\nID=bob\r\nShareDir=\r\n"));
}

void TestIniFile::loadAndSaveKeepUntouchedBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));
    // The front mixes a UTF-8 byte order mark, CR LF, bare LF, a doubled CR, a zero byte and 0xFF.
    // Any translation of line ends or decoding of text on the way through load and save would
    // change these bytes.
    const QByteArray head = bytes("\xef\xbb\xbf; hand-edited\r\n[Window]\nTop=1\r\r\n\0\xff\n");
    const QByteArray tail = "[PEER]\r\nID=old\r\n\r\n[More]\nX= 'y' \r\n";
    QVERIFY(writeFileBytes(path, head + tail));

    IniFile ini(path);
    QCOMPARE(ini.load(), IniFile::LoadResult::Loaded);
    QCOMPARE(ini.value(kSection, "id", kDefault), QByteArray("old"));
    QVERIFY(ini.setValue(kSection, "ID", "new"));
    QVERIFY(ini.save());
    QCOMPARE(fileBytes(path), head + "[PEER]\r\nID=new\r\n\r\n[More]\nX= 'y' \r\n");
}

void TestIniFile::missingOrNonFilePathReadsAsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A directory stands where the file should be. Loading reports it as missing, and the later
    // save must fail without replacing it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.INI")));

    IniFile folder(dir.filePath(QStringLiteral("folder.INI")));
    QCOMPARE(folder.load(), IniFile::LoadResult::Missing);
    QCOMPARE(folder.value(kSection, "ID", kDefault), kDefault);
    // Setting a value works in memory and succeeds although the path cannot be written; the
    // failure shows only in save.
    QVERIFY(folder.setValue(kSection, "ID", "x"));
    QVERIFY(!folder.save());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder.INI"))).isDir());

    IniFile missing(dir.filePath(QStringLiteral("missing.INI")));
    QCOMPARE(missing.load(), IniFile::LoadResult::Missing);
    QCOMPARE(missing.value(kSection, "ID", kDefault), kDefault);
}

void TestIniFile::failedSaveLeavesOldFileWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mornet.INI"));
    const QByteArray old = "[PEER]\r\nID=old\r\n";
    QVERIFY(writeFileBytes(path, old));

    IniFile ini(path);
    QCOMPARE(ini.load(), IniFile::LoadResult::Loaded);
    // The value of 64 KiB makes the new text far larger than the limit set below, so the save
    // cannot complete.
    QVERIFY(ini.setValue(kSection, "ShareDir", longText(64 * 1024)));
    {
        // The old file is 16 bytes, which makes the limit 17: the old content would fit, the new
        // does not. The block ends the limit's lifetime before the results are checked.
        const FileSizeLimit limit(old.size() + 1);
        QVERIFY(limit.active());
        QVERIFY(!ini.save());
    }
    QCOMPARE(fileBytes(path), old);
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("mornet.INI")});
}

QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
