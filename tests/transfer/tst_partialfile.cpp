#include "common/pipewatchdog.h"
#include "common/testfiles.h"
#include "transfer/fileprotocol.h"
#include "transfer/partialfile.h"

#include "core/bytetext.h"
#include "share/fileentry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {} // namespace

// The partial file of a download: which names are partial files, that whatever already sits
// under the partial name or the target name is replaced, never written through, what a later
// download resumes, and the names used where the full ones would be too long.
class TestPartialFile : public QObject
{
    Q_OBJECT

private slots:
    void isPartialName_data();
    void isPartialName();
    void createReplacesWhatIsThere_data();
    void createReplacesWhatIsThere();
    void commitReplacesTheTarget_data();
    void commitReplacesTheTarget();
    void aNameTakenAfterTheLookIsLeftAlone();
    void resumesWhatWasRecorded_data();
    void resumesWhatWasRecorded();
    void aCheckpointEveryStep();
    void aFailedCheckpointFailsWhatFollows_data();
    void aFailedCheckpointFailsWhatFollows();
    void recordAndFileDisagree_data();
    void recordAndFileDisagree();
    void foreignFilesAreNeverUsed_data();
    void foreignFilesAreNeverUsed();
    void readBack();
    void longNames_data();
    void longNames();
    void shortNamesKeepTheirFiles();
    void localName_data();
    void localName();
    void manyStepsOfWriteback();
    void staleOnesAreRemoved_data();
    void staleOnesAreRemoved();
};

void TestPartialFile::isPartialName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("partial");
    QTest::newRow("a download's partial file") << partialFileName("song.mp3") << true;
    QTest::newRow("of a hidden file") << partialFileName(".hidden") << true;
    QTest::newRow("a partial file's record") << partialInfoFileName("song.mp3") << true;
    QTest::newRow("the record suffix alone") << QByteArray(".mornet-part.info") << false;
    QTest::newRow("record without leading dot") << QByteArray("song.mornet-part.info") << false;
    QTest::newRow("the suffix alone") << QByteArray(".mornet-part") << false;
    QTest::newRow("dot and the suffix, no name") << QByteArray("..mornet-part") << false;
    QTest::newRow("no leading dot") << QByteArray("song.mp3.mornet-part") << false;
    QTest::newRow("something after the suffix") << QByteArray(".song.mornet-part.txt") << false;
    QTest::newRow("other letter case") << QByteArray(".song.MORNET-PART") << false;
    QTest::newRow("a plain file") << QByteArray("song.mp3") << false;
}

void TestPartialFile::isPartialName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, partial);
    QCOMPARE(isPartialFileName(name), partial);
}

void TestPartialFile::createReplacesWhatIsThere_data()
{
    QTest::addColumn<QString>("there"); // what sits under the partial name beforehand
    QTest::newRow("nothing") << QString();
    QTest::newRow("a stale partial file") << "stale";
    QTest::newRow("a link to a file elsewhere") << "link";
}

void TestPartialFile::createReplacesWhatIsThere()
{
    QFETCH(QString, there);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkdir("down"));
    const QString down = root.filePath("down");
    const QString elsewhere = root.filePath("elsewhere.txt");
    QVERIFY(writeFile(elsewhere, "keep me"));
    const QString partialPath = down + "/.a.bin.mornet-part";
    if (there == "stale")
        QVERIFY(writeFile(partialPath, "left by a copy that was killed"));
    else if (there == "link")
        QVERIFY(QFile::link(elsewhere, partialPath));

    PartialFile file(down, "a.bin");
    QCOMPARE(file.partialPath(), partialPath);
    QCOMPARE(file.targetPath(), down + "/a.bin");
    QVERIFY2(file.create(), qPrintable(file.errorString()));
    QVERIFY(file.write("new"));
    QVERIFY(!QFileInfo(partialPath).isSymLink());
    QCOMPARE(readFile(partialPath), QByteArray("new"));
    file.discard();
    QVERIFY(!QFileInfo::exists(partialPath) && !QFileInfo(partialPath).isSymLink());
    QCOMPARE(readFile(elsewhere), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(file.targetPath()));
}

void TestPartialFile::commitReplacesTheTarget_data()
{
    QTest::addColumn<bool>("checkpointed"); // a record was written before the commit
    QTest::newRow("never checkpointed") << false;
    QTest::newRow("checkpointed") << true;
}

void TestPartialFile::commitReplacesTheTarget()
{
    QFETCH(bool, checkpointed);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString target = root.filePath("a.bin");
    QVERIFY(writeFile(target, "old"));
    {
        PartialFile file(root.path(), "a.bin");
        QVERIFY(file.create());
        if (checkpointed)
            file.setCheckpointInterval(std::chrono::milliseconds(0));
        QVERIFY(file.write("new bytes"));
        QVERIFY(file.finishCheckpoint());
        QCOMPARE(QFileInfo::exists(file.recordPath()), checkpointed);
        // Until the commit the target keeps its bytes.
        QCOMPARE(readFile(target), QByteArray("old"));
        QVERIFY2(file.commit(), qPrintable(file.errorString()));
    }
    // Going out of scope after a commit deletes nothing.
    QCOMPARE(readFile(target), QByteArray("new bytes"));
    QCOMPARE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{"a.bin"});
}

// Between the look for kept bytes and the new file something may take the partial name: it is
// neither removed nor written through, and no file is made.
void TestPartialFile::aNameTakenAfterTheLookIsLeftAlone()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const PartialOrigin origin{"10.0.0.1", "/share\\a.bin", 10000};
    const QString outside = root.filePath("precious");
    QVERIFY(writeFile(outside, "keep me"));
    PartialFile file(root.path(), "a.bin");
    QVERIFY(!file.openKept(origin));
    QVERIFY(QFile::link(outside, file.partialPath()));
    QVERIFY(!file.create(origin));
    QVERIFY(!file.errorString().isEmpty());
    QCOMPARE(readFile(outside), QByteArray("keep me"));
    QVERIFY(QFileInfo(file.partialPath()).isSymLink());
}

// Only bytes flushed and then recorded are resumed: written bytes that no checkpoint covered are
// not, and an empty partial file is never left.
void TestPartialFile::resumesWhatWasRecorded_data()
{
    QTest::addColumn<int>("checkpointed"); // chunks written with a checkpoint after each
    QTest::addColumn<int>("unrecorded");   // chunks written after them, with no checkpoint
    QTest::addColumn<QString>("end");      // "keep", or "crash" (the object just goes)
    QTest::addColumn<qint64>("resumed");
    QTest::addColumn<bool>("left"); // partial file and record left after the end
    const qint64 chunk = FileProtocol::kChunkLimit;
    QTest::newRow("kept: every byte") << 2 << 1 << "keep" << 3 * chunk << true;
    QTest::newRow("kept, never checkpointed") << 0 << 2 << "keep" << 2 * chunk << true;
    QTest::newRow("crash after checkpoints") << 2 << 1 << "crash" << 2 * chunk << true;
    QTest::newRow("crash before any checkpoint") << 0 << 2 << "crash" << qint64(0) << false;
    QTest::newRow("kept with nothing written") << 0 << 0 << "keep" << qint64(0) << false;
}

void TestPartialFile::resumesWhatWasRecorded()
{
    QFETCH(int, checkpointed);
    QFETCH(int, unrecorded);
    QFETCH(QString, end);
    QFETCH(qint64, resumed);
    QFETCH(bool, left);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray content = patterned(5 * FileProtocol::kChunkLimit, 3);
    const PartialOrigin origin{"10.0.0.1", "/share\\a.bin", content.size()};
    qint64 written = 0;
    {
        PartialFile file(root.path(), "a.bin");
        QVERIFY2(file.open(origin), qPrintable(file.errorString()));
        const auto writeChunk = [&] {
            QVERIFY(file.write(content.sliced(written, FileProtocol::kChunkLimit)));
            written += FileProtocol::kChunkLimit;
        };
        file.setCheckpointInterval(std::chrono::milliseconds(0));
        for (int i = 0; i < checkpointed; ++i) {
            writeChunk();
            QVERIFY(file.finishCheckpoint());
        }
        QCOMPARE(file.recordedSize(), written);
        file.setCheckpointInterval(std::chrono::hours(1));
        for (int i = 0; i < unrecorded; ++i)
            writeChunk();
        if (end == "keep") {
            QVERIFY2(file.keep(), qPrintable(file.errorString()));
            QCOMPARE(file.recordedSize(), written);
        }
        // A crash after a write lands the bytes in the file, but not in the record.
    }
    const QString partial = root.filePath(".a.bin.mornet-part");
    QCOMPARE(QFileInfo::exists(root.filePath(".a.bin.mornet-part.info")), left);
    if (end == "keep")
        QCOMPARE(QFileInfo::exists(partial), left);
    PartialFile again(root.path(), "a.bin");
    QVERIFY(again.open(origin));
    QCOMPARE(again.resumedAt(), resumed);
    // Bytes past the recorded ones are gone: what is written next lands right after them.
    QCOMPARE(readFile(partial), content.first(resumed));
}

// A fast download gets a checkpoint every step of bytes, long before a second has passed; the
// checkpoint runs while writing goes on and vouches for what was written when it began.
void TestPartialFile::aCheckpointEveryStep()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const PartialOrigin origin{"10.0.0.1", "/share\\big.bin", 4 * PartialFile::kCheckpointStep};
    const qint64 chunk = FileProtocol::kChunkLimit;
    const qint64 chunksToStep = (PartialFile::kCheckpointStep + chunk - 1) / chunk;
    QByteArray bytes(chunk, Qt::Uninitialized);
    {
        PartialFile file(root.path(), "big.bin");
        QVERIFY(file.open(origin));
        file.setCheckpointInterval(std::chrono::hours(1));
        for (qint64 i = 0; i < chunksToStep + 2; ++i) {
            bytes.fill(char(i));
            QVERIFY2(file.write(bytes), qPrintable(file.errorString()));
        }
        QVERIFY2(file.finishCheckpoint(), qPrintable(file.errorString()));
        QCOMPARE(file.recordedSize(), chunksToStep * chunk);
        // The copy is killed here: the two chunks after the checkpoint are not trusted.
    }
    PartialFile again(root.path(), "big.bin");
    QVERIFY(again.open(origin));
    QCOMPARE(again.resumedAt(), chunksToStep * chunk);
}

// A checkpoint that fails on its own thread is not lost: the next write, or the end of the file,
// fails with its reason, and a commit leaves the target as it was. Nothing past the last record
// is kept afterwards, even once a checkpoint could be made again.
void TestPartialFile::aFailedCheckpointFailsWhatFollows_data()
{
    QTest::addColumn<QString>("then"); // "write", "commit" or "keep"
    QTest::newRow("the next write") << "write";
    QTest::newRow("the commit") << "commit";
    QTest::newRow("keep") << "keep";
}

void TestPartialFile::aFailedCheckpointFailsWhatFollows()
{
    QFETCH(QString, then);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString target = root.filePath("a.bin");
    QVERIFY(writeFile(target, "old"));
    PartialFile file(root.path(), "a.bin");
    QVERIFY(file.create({"10.0.0.1", "/share\\a.bin", 10000}));
    // The record cannot be made: a folder holds its name.
    QVERIFY(QDir().mkpath(file.recordPath()));
    file.setCheckpointInterval(std::chrono::milliseconds(0));
    QVERIFY(file.write("first"));
    if (then == "write")
        QVERIFY(QTest::qWaitFor([&] { return !file.write("more"); }, 5000));
    else if (then == "commit")
        QVERIFY(!file.commit());
    else
        QVERIFY(!file.keep());
    QCOMPARE(file.errorString(), qt_error_string(EEXIST));
    QCOMPARE(readFile(target), QByteArray("old"));
    // The record could be made now; a file still open is kept only as far as it was recorded.
    QVERIFY(QDir().rmdir(file.recordPath()));
    if (file.isOpen())
        QVERIFY(!file.keep());
    QCOMPARE(file.recordedSize(), 0);
    QVERIFY(!QFileInfo::exists(file.recordPath()));
}

// A power loss leaves zeros where the file system had not written yet; bytes past the record are
// dropped, and a record that vouches for more than the file holds is brought down to it before
// anything new is written.
void TestPartialFile::recordAndFileDisagree_data()
{
    QTest::addColumn<qint64>("recorded");
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<qint64>("resumed");
    QTest::newRow("zeros past the record") << qint64(1000) << qint64(5000) << qint64(1000);
    QTest::newRow("file shorter than the record") << qint64(5000) << qint64(1000) << qint64(1000);
    QTest::newRow("record of nothing") << qint64(0) << qint64(5000) << qint64(0);
    QTest::newRow("empty file") << qint64(1000) << qint64(0) << qint64(0);
}

void TestPartialFile::recordAndFileDisagree()
{
    QFETCH(qint64, recorded);
    QFETCH(qint64, onDisk);
    QFETCH(qint64, resumed);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const PartialOrigin origin{"10.0.0.1", "/share\\a.bin", 10000};
    const QByteArray bytes = patterned(onDisk, 5);
    QVERIFY(writeFile(root.filePath(".a.bin.mornet-part"),
                      bytes.first(std::min(recorded, onDisk)) +
                          QByteArray(std::max<qint64>(onDisk - recorded, 0), '\0')));
    QVERIFY(writeFile(root.filePath(".a.bin.mornet-part.info"),
                      PartialRecord::text({origin, recorded})));
    {
        PartialFile file(root.path(), "a.bin");
        QVERIFY(file.open(origin));
        QCOMPARE(file.resumedAt(), resumed);
        QCOMPARE(QFileInfo(file.partialPath()).size(), resumed);
        if (resumed > 0) {
            // Written and lost in a crash before the next checkpoint.
            file.setCheckpointInterval(std::chrono::hours(1));
            QVERIFY(file.write(QByteArray(3000, 'n')));
        }
    }
    PartialFile again(root.path(), "a.bin");
    QVERIFY(again.open(origin));
    QCOMPARE(again.resumedAt(), resumed);
    QCOMPARE(readFile(again.partialPath()), bytes.first(resumed));
}

// Only this copy writes under the partial and record names, so whatever else lies there was put
// there by someone else: a pipe (whose open would wait for a writer and freeze the window), or a
// second name of a file outside the download folder (which a resume would write into). Neither
// is read nor written; the download starts anew beside it and says so.
void TestPartialFile::foreignFilesAreNeverUsed_data()
{
    QTest::addColumn<QString>("name"); // which of the two names holds the foreign file
    QTest::addColumn<QString>("kind"); // "pipe" or "hard link"
    QTest::newRow("pipe as the partial file") << ".a.bin.mornet-part"
                                              << "pipe";
    QTest::newRow("pipe as the record") << ".a.bin.mornet-part.info"
                                        << "pipe";
    QTest::newRow("second name of an outside file as the partial file") << ".a.bin.mornet-part"
                                                                        << "hard link";
    QTest::newRow("second name of an outside file as the record") << ".a.bin.mornet-part.info"
                                                                  << "hard link";
}

void TestPartialFile::foreignFilesAreNeverUsed()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("down") && QDir(root.path()).mkpath("elsewhere"));
    const QString down = root.filePath("down");
    const PartialOrigin origin{"10.0.0.1", "/share\\a.bin", 10000};
    const QByteArray kept = patterned(4000, 9);
    QVERIFY(writeFile(down + "/.a.bin.mornet-part", kept));
    QVERIFY(writeFile(down + "/.a.bin.mornet-part.info", PartialRecord::text({origin, 4000})));
    // The outside file holds what the planted name held, so that only the link count tells.
    const QString planted = down + '/' + name;
    const QString outside = root.filePath("elsewhere/precious");
    const QByteArray outsideBytes = readFile(planted);
    QVERIFY(QFile::rename(planted, outside));
    const QByteArray plantedPath = QFile::encodeName(planted);
    if (kind == "pipe")
        QCOMPARE(::mkfifo(plantedPath.constData(), 0600), 0);
    else
        QCOMPARE(::link(QFile::encodeName(outside).constData(), plantedPath.constData()), 0);

    PartialFile file(down, "a.bin");
    PipeWatchdog watchdog(plantedPath);
    const bool opened = file.open(origin);
    QVERIFY2(!watchdog.finish(), "open() waited on the pipe");
    QVERIFY2(opened, qPrintable(file.errorString()));
    QCOMPARE(file.resumedAt(), 0);
    QVERIFY(file.replacedForeignFile());
    file.setCheckpointInterval(std::chrono::milliseconds(0));
    QVERIFY(file.write("new"));
    QVERIFY(file.keep());
    QCOMPARE(readFile(outside), outsideBytes);
    QCOMPARE(readFile(file.partialPath()), QByteArray("new"));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(file.partialPath()).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode) && info.st_nlink == 1);

    // A plain pair of files is resumed, and not reported.
    PartialFile again(down, "a.bin");
    QVERIFY(again.open(origin));
    QCOMPARE(again.resumedAt(), 3);
    QVERIFY(!again.replacedForeignFile());
}

// The stretch before the end of the kept bytes, read back to be compared with the server's.
void TestPartialFile::readBack()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray content = patterned(3000, 9);
    PartialFile file(root.path(), "a.bin");
    QVERIFY(file.create());
    QVERIFY(file.write(content));
    QByteArray into = "left over";
    QVERIFY(file.readBack(1000, 2000, into));
    QCOMPARE(into, content.sliced(1000));
    QVERIFY(!file.readBack(2000, 1001, into));
}

void TestPartialFile::longNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("full"); // the full forms fit
    QTest::newRow("236 bytes") << QByteArray(236, 'a') << true;
    QTest::newRow("237 bytes: the record just fits") << QByteArray(237, 'a') << true;
    QTest::newRow("238 bytes") << QByteArray(238, 'a') << false;
    QTest::newRow("243 bytes") << QByteArray(243, 'a') << false;
    QTest::newRow("255 bytes") << QByteArray(251, 'a') + ".mp3" << false;
    // 3 bytes a character: the front is cut between characters, never inside one.
    QTest::newRow("Hangul in UTF-8") << QString(84, QChar(0xAC00)).toUtf8() << false;
    QTest::newRow("hidden name") << "." + QByteArray(250, 'h') << false;
}

// Every name that fits the file system can be downloaded: where the partial file's or its
// record's name would pass 255 bytes, both take a shorter hidden name of their own.
void TestPartialFile::longNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, full);
    constexpr qsizetype kLimit = 255;
    const PartialNames names = partialNamesFor(name, kLimit);
    QCOMPARE(names.partial == partialFileName(name), full);
    QCOMPARE(names.record, names.partial + ".info");
    QVERIFY(names.record.size() <= kLimit);
    QVERIFY(names.partial.startsWith('.'));
    QVERIFY(isPartialFileName(names.partial) && isPartialFileName(names.record));
    QCOMPARE(names.partial.isValidUtf8(), name.isValidUtf8());
    QCOMPARE(partialNamesFor(name, kLimit).partial, names.partial);
    // Names alike in all they keep of the front still get names of their own.
    QByteArray other = name;
    other[other.size() - 1] = 'z';
    QVERIFY(partialNamesFor(other, kLimit).partial != names.partial);
}

void TestPartialFile::shortNamesKeepTheirFiles()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QCOMPARE(nameLimitOf(root.path()), 255);
    const QByteArray name = QByteArray(251, 'n') + ".bin";
    const QByteArray sibling = QByteArray(251, 'n') + ".dat";
    const QByteArray content = patterned(3 * FileProtocol::kChunkLimit, 2);
    const PartialOrigin origin{"10.0.0.1", "/share\\" + name, content.size()};
    {
        PartialFile file(root.path(), name);
        QVERIFY2(file.open(origin), qPrintable(file.errorString()));
        QVERIFY(file.write(content.first(FileProtocol::kChunkLimit)));
        QVERIFY2(file.keep(), qPrintable(file.errorString()));
    }
    // A name that shares the front is another download.
    PartialFile other(root.path(), sibling);
    QVERIFY(other.open({"10.0.0.1", "/share\\" + sibling, content.size()}));
    QCOMPARE(other.resumedAt(), 0);
    other.discard();

    PartialFile file(root.path(), name);
    QVERIFY(file.open(origin));
    QCOMPARE(file.resumedAt(), FileProtocol::kChunkLimit);
    QVERIFY(file.write(content.sliced(FileProtocol::kChunkLimit)));
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromLatin1(name)});
    QVERIFY(readFile(root.filePath(QString::fromLatin1(name))) == content);
}

void TestPartialFile::localName_data()
{
    QTest::addColumn<QByteArray>("announced");
    QTest::addColumn<QByteArray>("local");
    const QByteArray ga949("\xB0\xA1");      // "가" in code page 949
    const QByteArray gaUtf8("\xEA\xB0\x80"); // and in UTF-8
    QTest::newRow("utf-8 as it is") << gaUtf8.repeated(85) << gaUtf8.repeated(85);
    QTest::newRow("code page 949 shown in utf-8") << ga949.repeated(85) << gaUtf8.repeated(85);
    // 86 characters: 172 bytes as announced, 258 in UTF-8.
    QTest::newRow("code page 949 too long in utf-8") << ga949.repeated(86) << ga949.repeated(86);
    QTest::newRow("too long either way") << QByteArray(256, 'x') << QByteArray(256, 'x');
    // Bytes no encoding reads: each name keeps its bytes apart from the others'.
    QTest::newRow("undecodable 0x80") << QByteArray("\x80.txt") << QByteArray("%80.txt");
    QTest::newRow("undecodable 0xFF") << QByteArray("\xff.txt") << QByteArray("%FF.txt");
    QTest::newRow("undecodable with a percent sign")
        << QByteArray("50%\xff.txt") << QByteArray("50%25%FF.txt");
    QTest::newRow("undecodable beside code page 949")
        << QByteArray("\xB0\xA1\xff") << QByteArray("%B0%A1%FF");
    QTest::newRow("undecodable, escaped too long")
        << QByteArray(100, '\xff') << QByteArray(100, '\xff');
    QTest::newRow("a percent sign in a readable name stays")
        << QByteArray("50%.txt") << QByteArray("50%.txt");
}

void TestPartialFile::localName()
{
    QFETCH(QByteArray, announced);
    QFETCH(QByteArray, local);
    QCOMPARE(localNameFor(announced, decodeText(announced), 255), local);
}

void TestPartialFile::manyStepsOfWriteback()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    constexpr qint64 kChunk = 102400;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray all;
    PartialFile file(root.path(), "big.bin");
    QVERIFY(file.create());
    for (int i = 0; all.size() < 5 * PartialFile::kWritebackStep / 2; ++i) {
        chunk.fill(char(i));
        QVERIFY(file.write(chunk));
        all += chunk;
    }
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QVERIFY(readFile(file.targetPath()) == all);
}

void TestPartialFile::staleOnesAreRemoved_data()
{
    QTest::addColumn<QStringList>("old");   // files last written 31 days ago
    QTest::addColumn<QStringList>("fresh"); // files written now
    QTest::addColumn<QStringList>("left");
    const QString part = ".a.bin.mornet-part";
    const QString info = ".a.bin.mornet-part.info";
    QTest::newRow("an old pair goes") << QStringList{part, info} << QStringList() << QStringList();
    QTest::newRow("a fresh pair stays")
        << QStringList() << QStringList{part, info} << QStringList{part, info};
    // A download resumed a month after it began writes its bytes, not its record.
    QTest::newRow("an old record of fresh bytes stays")
        << QStringList{info} << QStringList{part} << QStringList{part, info};
    QTest::newRow("an old record alone goes")
        << QStringList{info} << QStringList() << QStringList();
    QTest::newRow("old files of the user stay")
        << QStringList{"a.bin", ".hidden", "b.mornet-part"} << QStringList()
        << QStringList{".hidden", "a.bin", "b.mornet-part"};
}

void TestPartialFile::staleOnesAreRemoved()
{
    QFETCH(QStringList, old);
    QFETCH(QStringList, fresh);
    QFETCH(QStringList, left);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDateTime monthAgo = QDateTime::currentDateTime().addDays(-31);
    for (const QString &name : old) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush());
        QVERIFY(file.setFileTime(monthAgo, QFileDevice::FileModificationTime));
    }
    for (const QString &name : fresh)
        QVERIFY(writeFile(root.filePath(name), "y"));
    PartialFile::removeStale(root.path());
    QDir dir(root.path());
    dir.setSorting(QDir::Name);
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), left);
}

QTEST_APPLESS_MAIN(TestPartialFile)
#include "tst_partialfile.moc"
