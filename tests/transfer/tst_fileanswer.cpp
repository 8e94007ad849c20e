/*
 * Calls the functions that build a server's reply to a file request and to a chunk request, and
 * compares the reply byte for byte with the one expected. One folder tree is built before the
 * first test and shared by every row, so a test must not change what another reads. Data rows
 * write folders as placeholders, which are replaced by the real paths just before use, since the
 * temporary folder is known only at run time. Chunk replies are checked against bytes read
 * straight from the fixture file. The last test goes one level down, to the function that opens a
 * served file, with a watchdog running in case the open blocks.
 */
#include "common/pipewatchdog.h"
#include "transfer/fileanswer.h"
#include "transfer/fileprotocol.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The server's answers on a fixture: a shared and a download folder beside a file outside both.
class TestFileAnswer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs the slot with the _data suffix first, then the slot of the same name once for
    // each row, so the two must agree on column names and types.
    void request_data();
    void request();
    void chunk_data();
    void chunk();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();

private:
    void write(const QString &relative, const QByteArray &bytes);
    QByteArray expand(QByteArray text) const;
    ServeFolders folders(bool shareEmpty) const;

    // Removed with everything in it when the test object is destroyed. Each path in the tests is
    // built from it.
    QTemporaryDir m_root;
    // Kept as bytes, since the name is not valid UTF-8 and may not survive a trip through QString.
    QByteArray m_cp949Path;
};

// Replaces a file that exists, but does not make its folder, which must be there already. A failed
// check here returns only from this helper: the test is marked as failed, yet the caller runs on.
void TestFileAnswer::write(const QString &relative, const QByteArray &bytes)
{
    QFile file(m_root.filePath(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Turns "{share}\\a.txt" into the share's path on disk, a backslash and a.txt. The text is taken
// by value because replace() changes it in place, so the row's own data stays as it was.
QByteArray TestFileAnswer::expand(QByteArray text) const
{
    return text.replace("{share}", QFile::encodeName(m_root.filePath("share")))
        .replace("{down}", QFile::encodeName(m_root.filePath("down")))
        .replace("{root}", QFile::encodeName(m_root.path()));
}

// With shareEmpty the share is a null string while the download folder stays set, so a row can
// show that one unset folder does not stop the other from being served.
ServeFolders TestFileAnswer::folders(bool shareEmpty) const
{
    ServeFolders f;
    f.shareDir = shareEmpty ? QString() : m_root.filePath("share");
    f.downDir = m_root.filePath("down");
    return f;
}

// Runs once, before all the tests. The sizes written here are the numbers the rows expect:
// "0123456789" gives the 10 in the reply for a.txt, and "inner" the 5 for sub\\inner.txt.
void TestFileAnswer::initTestCase()
{
    QVERIFY(m_root.isValid());
    QDir root(m_root.path());
    QVERIFY(root.mkpath("share/sub") && root.mkpath("down") && root.mkpath("old"));
    write("share/a.txt", "0123456789");
    write("share/both.txt", "from share");
    write("share/empty.bin", {});
    // Exactly one full chunk, and below it one byte more, so that the second file needs a second
    // chunk holding just "!".
    write("share/exact.bin", QByteArray(FileProtocol::kChunkLimit, 'e'));
    write("share/over.bin", QByteArray(FileProtocol::kChunkLimit, 'o') + "!");
    write("share/sub/inner.txt", "inner");
    write("share/a:b.txt", "colon");
    write("share/x\\y.txt", "bslash");
    // Not UTF-8: made from its bytes, as an archive made on Windows leaves it.
    m_cp949Path = QFile::encodeName(m_root.filePath("share")) + "/\xB0\xA1.txt";
    // Opened with the system call because QFile takes its name as a QString, which would be
    // encoded again on the way to the disk.
    const int fd = ::open(m_cp949Path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0 && ::write(fd, "949", 3) == 3 && ::close(fd) == 0);
    write("down/b.txt", "downloaded");
    // Longer than its namesake in the share, 24 bytes against 10, so the size in a reply also
    // tells which of the two was found.
    write("down/both.txt", "from the download folder");
    write("outside.txt", "secret");
    write("old/c.txt", "old share");
    // Downloads under way or cut short, and a link to one.
    write("down/.b.txt.mornet-part", "downl");
    // No finished new.bin lies beside this one. The link made below has an ordinary name, so only
    // following it to its target shows that it leads to a partial file.
    write("down/.new.bin.mornet-part", "half of it");
    write("share/.a.txt.mornet-part", "01234");
    QVERIFY(QFile::link(m_root.filePath("down/.new.bin.mornet-part"),
                        m_root.filePath("share/new.bin")));
    // Subfolders: one deep in the bound, one past it, links that stay inside and lead out.
    QVERIFY(root.mkpath("share/1/2/3/4/5/6/7/8") && root.mkpath("share/1/2/3/4/5/6/7/8/9"));
    QVERIFY(root.mkpath("down/kept"));
    write("share/1/2/3/4/5/6/7/8/deep.txt", "deep");
    write("share/1/2/3/4/5/6/7/8/9/deeper.txt", "deeper");
    write("share/sub/.part.bin.mornet-part", "half");
    write("down/kept/d.txt", "in a subfolder of the download folder");
    // Of these three links, the first leads to a folder inside the share, the second to a folder
    // beside it and the third to a file beside it. Their targets exist, so a refusal cannot come
    // from a dangling link.
    QVERIFY(QFile::link(m_root.filePath("share/sub"), m_root.filePath("share/inlink")));
    QVERIFY(QFile::link(m_root.filePath("old"), m_root.filePath("share/outlink")));
    QVERIFY(QFile::link(m_root.filePath("outside.txt"), m_root.filePath("share/sub/out.txt")));
    // A pipe blocks whoever opens it for reading: the server must never try.
    QCOMPARE(mkfifo(QFile::encodeName(m_root.filePath("share/pipe")).constData(), 0600), 0);
}

// The reply column holds the whole expected message: for a file found, its size in bytes and the
// folder's path joined to the requested name by a backslash. Most refused names here point at
// something that does exist, so that a refusal shows the rule at work and not just a missing file.
void TestFileAnswer::request_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("shareEmpty");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray none = "#FILENOTFOUND#";
    QTest::newRow("in the shared folder")
        << QByteArray("a.txt") << false << QByteArray("#FILEDOWNSTART#10#{share}\\a.txt#");
    QTest::newRow("in the download folder")
        << QByteArray("b.txt") << false << QByteArray("#FILEDOWNSTART#10#{down}\\b.txt#");
    // The name exists in both folders, so this row fixes the order in which they are searched.
    QTest::newRow("in both: the shared one")
        << QByteArray("both.txt") << false << QByteArray("#FILEDOWNSTART#10#{share}\\both.txt#");
    QTest::newRow("in neither") << QByteArray("missing.txt") << false << none;
    QTest::newRow("empty file") << QByteArray("empty.bin") << false
                                << QByteArray("#FILEDOWNSTART#0#{share}\\empty.bin#");
    QTest::newRow("a subfolder") << QByteArray("sub") << false << none;
    QTest::newRow("a pipe") << QByteArray("pipe") << false << none;
    QTest::newRow("dot") << QByteArray(".") << false << none;
    QTest::newRow("dot dot") << QByteArray("..") << false << none;
    QTest::newRow("empty name") << QByteArray() << false << none;
    // The file exists at this very path on disk, but only a backslash separates folders in a
    // requested name.
    QTest::newRow("slash to an existing file") << QByteArray("sub/inner.txt") << false << none;
    // The name of a file in a subfolder, as the scan announces it.
    QTest::newRow("backslash to a file in a subfolder")
        << QByteArray("sub\\inner.txt") << false
        << QByteArray("#FILEDOWNSTART#5#{share}\\sub\\inner.txt#");
    QTest::newRow("eight folders deep")
        << QByteArray("1\\2\\3\\4\\5\\6\\7\\8\\deep.txt") << false
        << QByteArray("#FILEDOWNSTART#4#{share}\\1\\2\\3\\4\\5\\6\\7\\8\\deep.txt#");
    QTest::newRow("nine folders deep")
        << QByteArray("1\\2\\3\\4\\5\\6\\7\\8\\9\\deeper.txt") << false << none;
    // The reply repeats the name as it was asked for, with inlink in it, and not the folder the
    // link leads to.
    QTest::newRow("through a link that stays inside")
        << QByteArray("inlink\\inner.txt") << false
        << QByteArray("#FILEDOWNSTART#5#{share}\\inlink\\inner.txt#");
    QTest::newRow("through a folder link that leads out")
        << QByteArray("outlink\\c.txt") << false << none;
    QTest::newRow("a file link in a subfolder that leads out")
        << QByteArray("sub\\out.txt") << false << none;
    // Worked out, this path would end at share/a.txt, which is served under its own name. The ".."
    // part alone is enough to refuse it.
    QTest::newRow("down and up again") << QByteArray("sub\\..\\a.txt") << false << none;
    QTest::newRow("leading backslash") << QByteArray("\\sub\\inner.txt") << false << none;
    QTest::newRow("doubled backslash") << QByteArray("sub\\\\inner.txt") << false << none;
    QTest::newRow("a dot folder") << QByteArray(".\\sub\\inner.txt") << false << none;
    QTest::newRow("a subfolder named as a file") << QByteArray("sub\\") << false << none;
    QTest::newRow("partial file in a subfolder")
        << QByteArray("sub\\.part.bin.mornet-part") << false << none;
    // The file is there, but subfolders are served only below the shared folder.
    QTest::newRow("a subfolder of the download folder")
        << QByteArray("kept\\d.txt") << false << none;
    QTest::newRow("up and out") << QByteArray("../outside.txt") << false << none;
    QTest::newRow("backslashes up and out") << QByteArray("..\\outside.txt") << false << none;
    // No file has this whole name. The row shows that "c:" is not dropped as a drive letter, which
    // would leave a.txt, a file that exists.
    QTest::newRow("colon to an existing file") << QByteArray("c:a.txt") << false << none;
    // On this system ":" and "\\" are letters of a name: such files are served like any other.
    QTest::newRow("a name with a colon")
        << QByteArray("a:b.txt") << false << QByteArray("#FILEDOWNSTART#5#{share}\\a:b.txt#");
    // There is no folder x in the share, so the backslash has to be matched as part of the file's
    // name. The same character separates folders in sub\\inner.txt, so the text alone does not
    // tell the two cases apart.
    QTest::newRow("a name with a backslash")
        << QByteArray("x\\y.txt") << false << QByteArray("#FILEDOWNSTART#6#{share}\\x\\y.txt#");
    QTest::newRow("a name in code page 949")
        << QByteArray("\xB0\xA1.txt") << false
        << QByteArray("#FILEDOWNSTART#3#{share}\\\xB0\xA1.txt#");
    QTest::newRow("partial file in the download folder")
        << QByteArray(".b.txt.mornet-part") << false << none;
    QTest::newRow("partial file in the shared folder")
        << QByteArray(".a.txt.mornet-part") << false << none;
    QTest::newRow("partial file of a file not there yet")
        << QByteArray(".new.bin.mornet-part") << false << none;
    QTest::newRow("link to a partial file") << QByteArray("new.bin") << false << none;
    QTest::newRow("a file beside its partial file")
        << QByteArray("b.txt") << false << QByteArray("#FILEDOWNSTART#10#{down}\\b.txt#");
    // a.txt exists only in the share. With no share set it must not be looked up under an empty
    // folder path, which would make it a path from the root of the disk.
    QTest::newRow("empty shared folder text serves no root") << QByteArray("a.txt") << true << none;
    QTest::newRow("empty shared folder text, download folder still served")
        << QByteArray("b.txt") << true << QByteArray("#FILEDOWNSTART#10#{down}\\b.txt#");
}

void TestFileAnswer::request()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, shareEmpty);
    QFETCH(QByteArray, reply);
    const FileAnswer::Result result = FileAnswer::answerRequest(name, folders(shareEmpty));
    // Not finding a file is a normal reply and not a failure, so this holds for the refused rows
    // too.
    QVERIFY2(!result.failed(), qPrintable(result.failure));
    QCOMPARE(result.reply, expand(reply));
}

// A row ends in one of three ways: a failure text, "#FILENOTFOUND#" when the length is -1, or a
// header followed by length bytes of the file. The constant none is an empty string that serves
// both for no file and for no failure.
void TestFileAnswer::chunk_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("offset");
    QTest::addColumn<QString>("file");    // the file whose bytes come back, relative
    QTest::addColumn<qint64>("length");   // -1: "#FILENOTFOUND#"
    QTest::addColumn<QString>("failure"); // shown instead of answering
    const QString none;
    QTest::newRow("from the start")
        << QByteArray("{share}\\a.txt") << QByteArray("0") << "share/a.txt" << qint64(10) << none;
    QTest::newRow("from the middle")
        << QByteArray("{share}\\a.txt") << QByteArray("4") << "share/a.txt" << qint64(6) << none;
    // Nothing is left to send at offset 10 of 10, yet the answer is a chunk of length 0 and not
    // "#FILENOTFOUND#". The same holds for the offsets past the end below.
    QTest::newRow("offset equal to the size")
        << QByteArray("{share}\\a.txt") << QByteArray("10") << "share/a.txt" << qint64(0) << none;
    QTest::newRow("offset past the end")
        << QByteArray("{share}\\a.txt") << QByteArray("99") << "share/a.txt" << qint64(0) << none;
    // Too large for a 32-bit integer, but it must still count as a valid number: the answer is an
    // empty chunk, not a failure text.
    QTest::newRow("offset past 4 GiB") << QByteArray("{share}\\a.txt") << QByteArray("5000000000")
                                       << "share/a.txt" << qint64(0) << none;
    // A valid number, unlike "4x" in the next row, so it is answered with "#FILENOTFOUND#" and
    // gives no failure text.
    QTest::newRow("negative offset")
        << QByteArray("{share}\\a.txt") << QByteArray("-1") << none << qint64(-1) << none;
    // The length of 0 is not used here, because chunk() returns once the failure text has been
    // compared.
    QTest::newRow("offset not a number") << QByteArray("{share}\\a.txt") << QByteArray("4x") << none
                                         << qint64(0) << "'4x' is not a valid integer value";
    QTest::newRow("empty offset") << QByteArray("{share}\\a.txt") << QByteArray() << none
                                  << qint64(0) << "'' is not a valid integer value";
    QTest::newRow("empty file") << QByteArray("{share}\\empty.bin") << QByteArray("0")
                                << "share/empty.bin" << qint64(0) << none;
    QTest::newRow("102400 bytes in one chunk")
        << QByteArray("{share}\\exact.bin") << QByteArray("0") << "share/exact.bin"
        << qint64(FileProtocol::kChunkLimit) << none;
    QTest::newRow("102401 bytes: first chunk")
        << QByteArray("{share}\\over.bin") << QByteArray("0") << "share/over.bin"
        << qint64(FileProtocol::kChunkLimit) << none;
    // 102401 bytes less the 102400 already sent leave one, the closing "!".
    QTest::newRow("102401 bytes: second chunk")
        << QByteArray("{share}\\over.bin") << QByteArray("102400") << "share/over.bin" << qint64(1)
        << none;
    QTest::newRow("download folder")
        << QByteArray("{down}\\b.txt") << QByteArray("0") << "down/b.txt" << qint64(10) << none;
    QTest::newRow("partial file") << QByteArray("{down}\\.b.txt.mornet-part") << QByteArray("0")
                                  << none << qint64(-1) << none;
    QTest::newRow("link to a partial file")
        << QByteArray("{share}\\new.bin") << QByteArray("0") << none << qint64(-1) << none;
    QTest::newRow("outside both folders")
        << QByteArray("{root}\\outside.txt") << QByteArray("0") << none << qint64(-1) << none;
    QTest::newRow("a name with a colon") << QByteArray("{share}\\a:b.txt") << QByteArray("1")
                                         << "share/a:b.txt" << qint64(4) << none;
    QTest::newRow("a name with a backslash") << QByteArray("{share}\\x\\y.txt") << QByteArray("0")
                                             << "share/x\\y.txt" << qint64(6) << none;
    // "cp949" is not a path but a mark that chunk() replaces with m_cp949Path, as the file column
    // is a QString and cannot carry the raw bytes.
    QTest::newRow("a name in code page 949")
        << QByteArray("{share}\\\xB0\xA1.txt") << QByteArray("0") << "cp949" << qint64(3) << none;
    QTest::newRow("up and out of the shared folder")
        << QByteArray("{share}\\..\\outside.txt") << QByteArray("0") << none << qint64(-1) << none;
    // The file exists, but a chunk is served only for a path in the form the first reply
    // announced, with a backslash after the folder.
    QTest::newRow("slash joined, not as announced")
        << QByteArray("{share}/a.txt") << QByteArray("0") << none << qint64(-1) << none;
    QTest::newRow("into a subfolder")
        << QByteArray("{share}\\sub/inner.txt") << QByteArray("0") << none << qint64(-1) << none;
    QTest::newRow("a file in a subfolder")
        << QByteArray("{share}\\sub\\inner.txt") << QByteArray("1") << "share/sub/inner.txt"
        << qint64(4) << none;
    QTest::newRow("a subfolder link that leads out")
        << QByteArray("{share}\\outlink\\c.txt") << QByteArray("0") << none << qint64(-1) << none;
    QTest::newRow("a subfolder itself")
        << QByteArray("{share}\\sub") << QByteArray("0") << none << qint64(-1) << none;
    QTest::newRow("a pipe") << QByteArray("{share}\\pipe") << QByteArray("0") << none << qint64(-1)
                            << none;
    // The form is the one announced while old was the shared folder, and the file is still there.
    // The path is checked against the folders of now, so an earlier announcement does not keep it
    // open.
    QTest::newRow("a folder that is no longer shared")
        << QByteArray("{root}/old\\c.txt") << QByteArray("0") << none << qint64(-1) << none;
    QTest::newRow("missing file") << QByteArray("{share}\\gone.txt") << QByteArray("0") << none
                                  << qint64(-1) << none;
}

void TestFileAnswer::chunk()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, offset);
    QFETCH(QString, file);
    QFETCH(qint64, length);
    QFETCH(QString, failure);
    const FileAnswer::Result result = FileAnswer::answerChunk(expand(path), offset, folders(false));
    // Compared for every row, so a row that expects an answer also proves that no failure text
    // came with it.
    QCOMPARE(result.failure, failure);
    if (!failure.isEmpty()) {
        QVERIFY(result.reply.isEmpty());
        return;
    }
    if (length < 0) {
        QCOMPARE(result.reply, QByteArray("#FILENOTFOUND#"));
        return;
    }
    // The file named in code page 949 is opened by its bytes.
    QFile source;
    const QByteArray sourcePath =
        file == "cp949" ? m_cp949Path : QFile::encodeName(m_root.filePath(file));
    const int fd = ::open(sourcePath.constData(), O_RDONLY);
    // The QFile takes over the descriptor and closes it when it goes out of scope.
    QVERIFY(fd >= 0 && source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // For offset 99 in a file of 10 bytes this seeks to 10, and reading 0 bytes there gives the
    // empty chunk the row expects.
    QVERIFY(source.seek(std::min(offset.toLongLong(), source.size())));
    const QByteArray expected = FileProtocol::fileDownloadingHeader(length) + source.read(length);
    QCOMPARE(result.reply, expected);
}

// Makes a main() that creates no application object. It can stand ahead of the last two test
// functions because the class already declares them.
QTEST_APPLESS_MAIN(TestFileAnswer)
// What a file answer opens is checked on the open file: a shared name turned into a pipe between
// the check of its name and the open must not hold the event loop in open(), waiting for a writer.
void TestFileAnswer::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opened");
    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("pipe") << "pipe" << false;
    QTest::newRow("folder") << "folder" << false;
}

void TestFileAnswer::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    QFETCH(bool, opened);
    // Each kind gets its own name, since the tree outlives the row and mkfifo() or mkdir() would
    // fail on a name already taken. The folder old is neither the shared nor the download folder:
    // openServed() is given a path and no folders, so only the kind of file decides here.
    const QByteArray path = QFile::encodeName(m_root.filePath("old/served-" + kind));
    if (kind == "file")
        write("old/served-file", "bytes");
    else if (kind == "pipe")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else
        QVERIFY(QDir(m_root.path()).mkdir("old/served-folder"));
    // The word struct is needed, because stat is also the name of a function.
    struct stat status
    {
    };
    // Must exist before the open: if that blocks on the pipe, this thread gets no further and
    // cannot start anything to end the wait.
    PipeWatchdog watchdog(path);
    const int fd = FileAnswer::openServed(path, &status);
    // Checked before the descriptor, so an open that hung is reported as that and not as a wrong
    // result.
    QVERIFY2(!watchdog.finish(), "the open waited on the pipe");
    QCOMPARE(fd >= 0, opened);
    if (fd >= 0) {
        // The 5 bytes of "bytes" show that openServed() filled in the status of the file it
        // opened. The descriptor belongs to the caller, who has to close it.
        QCOMPARE(qint64(status.st_size), 5);
        ::close(fd);
    }
}

#include "tst_fileanswer.moc"
