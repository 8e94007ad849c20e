/*
 * Checks the text protocol of a file transfer at three levels: building and reading single fields,
 * cutting a request stream into messages, and cutting a reply stream into events. The tests with a
 * table run once per row of the slot whose name adds "_data", so a new case is usually just a new
 * row. For the two streams, a helper feeds a row's pieces as separate reads and writes what comes
 * out as text lines, which the test compares with the expected list. Each run makes its own framer
 * or parser, so no bytes carry over from one row to the next.
 */
#include "transfer/fileprotocol.h"
#include "transfer/filereplyparser.h"
#include "transfer/filerequestframer.h"

#include <QtTest>

using Pieces = QList<QByteArray>;

namespace {

// Feeds the pieces to a framer as separate reads and writes each whole message as a line.
QStringList frameRequests(const Pieces &pieces, bool burstEnds)
{
    FileRequestFramer framer;
    QStringList seen;
    // One read can hold several messages, so this takes until the framer has none left. The flag
    // tells the framer whether the burst is over, which decides if a request with no closing #
    // counts as whole.
    auto drain = [&](bool ended) {
        while (const auto message = framer.take(ended)) {
            if (message->kind == FileRequestFramer::Message::Kind::RequestFile)
                seen << "request:" + QString::fromLatin1(message->name);
            else
                seen << "chunk:" + QString::fromLatin1(message->path) + "|" +
                            QString::fromLatin1(message->offsetText);
        }
    };
    for (const QByteArray &piece : pieces) {
        framer.append(piece);
        // Draining after each piece, with the burst still open, shows which messages are
        // recognised before the sender pauses.
        drain(false);
    }
    if (burstEnds) {
        drain(true);
        // Bytes still held after the burst add a line that no row expects, so rows that end the
        // burst also prove that the framer was emptied.
        if (!framer.isEmpty())
            seen << "left:" + QString::number(framer.size());
    }
    return seen;
}

// Feeds the pieces to a reply parser; runs of chunk bytes are joined into one line.
QStringList parseReplies(const Pieces &pieces)
{
    FileReplyParser parser;
    QStringList seen;
    QByteArray bytes;
    // Chunk bytes can arrive in several events. Joining them keeps the rows independent of how the
    // parser slices them: "abc", "defg" and "hij" become one line, "bytes:abcdefghij". An empty
    // run writes no line.
    auto flushBytes = [&] {
        if (!bytes.isEmpty())
            seen << "bytes:" + QString::fromLatin1(bytes);
        bytes.clear();
    };
    using Kind = FileReplyParser::Event::Kind;
    for (const QByteArray &piece : pieces) {
        parser.append(piece);
        for (auto e = parser.next(); e.kind != Kind::NeedMore; e = parser.next()) {
            if (e.kind == Kind::ChunkBytes) {
                bytes += e.bytes.toByteArray();
                continue;
            }
            // Any event other than chunk bytes ends the run, so the bytes are written first and
            // the lines keep the order of the stream.
            flushBytes();
            if (e.kind == Kind::Refusal)
                seen << "refusal";
            else if (e.kind == Kind::Announcement)
                seen
                    << QStringLiteral("start:%1:%2").arg(e.number).arg(QString::fromLatin1(e.path));
            else if (e.kind == Kind::ChunkHeader)
                seen << QStringLiteral("header:%1").arg(e.number);
            else if (e.kind == Kind::BadNumber)
                seen << "bad:" + QString::fromLatin1(e.text);
            else
                seen << "malformed";
            // These two end the conversation: later pieces are not fed, and the bytes gathered
            // before them have already been written above.
            if (e.kind == Kind::BadNumber || e.kind == Kind::Malformed)
                return seen;
        }
    }
    // A chunk at the very end of the input has no later event to write its bytes out.
    flushBytes();
    return seen;
}

} // namespace

class TestFileProtocol : public QObject
{
    Q_OBJECT

private slots:
    void builders();
    void parseNumber_data();
    void parseNumber();
    void bareNames_data();
    void bareNames();
    void namePart_data();
    void namePart();
    void downloadName_data();
    void downloadName();
    void framer_data();
    void framer();
    void framerCap();
    void replies_data();
    void replies();
    void replyHeaderCap();
};

void TestFileProtocol::builders()
{
    // A file request carries no closing #, unlike the other messages built here. That is why the
    // framer needs to know when a burst has ended.
    QCOMPARE(FileProtocol::requestFile("song.mp3"), QByteArray("#REQUESTFILE#song.mp3"));
    // 5000000000 does not fit in 32 bits, so a narrower size would show up here. The path goes out
    // as given, with its blank and both kinds of separator.
    QCOMPARE(FileProtocol::fileDownStart(5000000000LL, "/s\\a b"),
             QByteArray("#FILEDOWNSTART#5000000000#/s\\a b#"));
    QCOMPARE(FileProtocol::fileNotFound(), QByteArray("#FILENOTFOUND#"));
    // Here the path comes before the number, while the announcement above puts the number first.
    QCOMPARE(FileProtocol::fileDownloaded("/s\\a", 0), QByteArray("#FILEDOWNLOADED#/s\\a#0#"));
    QCOMPARE(FileProtocol::fileDownloaded("/s\\a", 3000000000LL),
             QByteArray("#FILEDOWNLOADED#/s\\a#3000000000#"));
    // Only the header is built; the chunk's own bytes follow its closing # on the wire.
    QCOMPARE(FileProtocol::fileDownloadingHeader(102400), QByteArray("#FILEDOWNLOADING#102400#"));
}

void TestFileProtocol::parseNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<qint64>("value");
    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("chunk") << QByteArray("102400") << true << qint64(102400);
    // This is 2^31, the first value that a signed 32-bit integer cannot hold.
    QTest::newRow("over 2 GiB") << QByteArray("2147483648") << true << qint64(2147483648LL);
    // A negative number converts. Refusing it is left to whoever uses the value, as the reply
    // parser does with a chunk length of -1.
    QTest::newRow("negative") << QByteArray("-1") << true << qint64(-1);
    QTest::newRow("largest") << QByteArray("9223372036854775807") << true
                             << std::numeric_limits<qint64>::max();
    QTest::newRow("lowest") << QByteArray("-9223372036854775808") << true
                            << std::numeric_limits<qint64>::min();
    // Overflow must fail, not wrap round or stop at the largest value.
    QTest::newRow("one past largest") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("far too long") << QByteArray(40, '9') << false << qint64(0);
    QTest::newRow("empty") << QByteArray() << false << qint64(0);
    QTest::newRow("sign only") << QByteArray("-") << false << qint64(0);
    QTest::newRow("letters") << QByteArray("12a") << false << qint64(0);
    // A leading blank is refused, although a function such as strtoll would skip it.
    QTest::newRow("blank") << QByteArray(" 12") << false << qint64(0);
}

void TestFileProtocol::parseNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, converts);
    QFETCH(qint64, value);
    // No row expects 42, so it shows both that a success writes the value and that a failure
    // leaves the caller's variable untouched.
    qint64 got = 42;
    QCOMPARE(FileProtocol::parseNumber(text, &got), converts);
    if (converts)
        QCOMPARE(got, value);
    else
        QCOMPARE(got, qint64(42));
}

void TestFileProtocol::bareNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("bare");
    QTest::newRow("plain") << QByteArray("song.mp3") << true;
    // Two dots are refused only as the whole name, not inside a longer one.
    QTest::newRow("blanks and dots") << QByteArray("a b..c") << true;
    QTest::newRow("hidden") << QByteArray(".profile") << true;
    QTest::newRow("utf-8") << QByteArray("노래.mp3") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("dot") << QByteArray(".") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("slash") << QByteArray("a/b") << false;
    QTest::newRow("backslash") << QByteArray("a\\b") << false;
    QTest::newRow("colon") << QByteArray("c:x") << false;
    // The length is given because a QByteArray made from the literal alone would stop at the zero
    // byte and hold just "a", which is a bare name.
    QTest::newRow("nul") << QByteArray("a\0b", 3) << false;
}

void TestFileProtocol::bareNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, bare);
    QCOMPARE(FileProtocol::isBareName(name), bare);
}

void TestFileProtocol::namePart_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("linux server") << QByteArray("/home/kim/share\\song.mp3")
                                  << QByteArray("song.mp3");
    QTest::newRow("windows server") << QByteArray("C:\\share\\a.txt") << QByteArray("a.txt");
    // Whichever separator comes last decides, whatever its kind; in "C:a.txt" below, the colon
    // counts as one too.
    QTest::newRow("slash after backslash") << QByteArray("x\\y/z") << QByteArray("z");
    QTest::newRow("drive only") << QByteArray("C:a.txt") << QByteArray("a.txt");
    QTest::newRow("no separator") << QByteArray("a.txt") << QByteArray("a.txt");
    QTest::newRow("trailing separator") << QByteArray("/share\\") << QByteArray();
    // The part is returned unchecked, even when it is ".." or, as in the row above, empty. A
    // caller must still test it before using it as a file name.
    QTest::newRow("parent") << QByteArray("/share\\..") << QByteArray("..");
}

void TestFileProtocol::namePart()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, name);
    QCOMPARE(FileProtocol::namePart(path), name);
}

void TestFileProtocol::downloadName_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("local"); // a name that names one file in a folder here
    QTest::newRow("plain") << QByteArray("/s\\song.mp3") << QByteArray("song.mp3")
                           << QByteArray("song.mp3") << true;
    QTest::newRow("windows server")
        << QByteArray("C:\\share\\a.txt") << QByteArray("a.txt") << QByteArray("a.txt") << true;
    // Cutting at the last separator would give "b.txt". The whole requested name stands behind the
    // backslash in the path, so it is kept.
    QTest::newRow("a colon stays in the name")
        << QByteArray("/s\\a:b.txt") << QByteArray("a:b.txt") << QByteArray("a:b.txt") << true;
    QTest::newRow("a backslash stays in the name")
        << QByteArray("/s\\x\\y.txt") << QByteArray("x\\y.txt") << QByteArray("x\\y.txt") << true;
    QTest::newRow("joined with a slash")
        << QByteArray("/s/a:b.txt") << QByteArray("a:b.txt") << QByteArray("a:b.txt") << true;
    QTest::newRow("other file than asked for")
        << QByteArray("/s\\other.txt") << QByteArray("a:b.txt") << QByteArray("other.txt") << true;
    // The path does end in "a.txt", but the byte before it is "x" and not a separator. A match at
    // the end alone is not enough, and the name falls back to "xa.txt".
    QTest::newRow("the name not behind a separator")
        << QByteArray("/s\\xa.txt") << QByteArray("a.txt") << QByteArray("xa.txt") << true;
    QTest::newRow("asked for with a folder")
        << QByteArray("/s\\b.txt") << QByteArray("sub/b.txt") << QByteArray("b.txt") << true;
    QTest::newRow("parent asked for")
        << QByteArray("/s\\..") << QByteArray("..") << QByteArray("..") << false;
    // This is one file name here, since only the slash separates folders, so it counts as local
    // although a bare name may not hold a backslash.
    QTest::newRow("parent behind a backslash")
        << QByteArray("/s\\..\\x") << QByteArray("..\\x") << QByteArray("..\\x") << true;
    QTest::newRow("empty name") << QByteArray("/s\\") << QByteArray() << QByteArray() << false;
}

// The name a download is saved under: the one asked for, whole, when the server announces it
// behind a separator, so that names holding ":" or "\" keep them; never one with a folder in it.
void TestFileProtocol::downloadName()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, requested);
    QFETCH(QByteArray, name);
    QFETCH(bool, local);
    QCOMPARE(FileProtocol::downloadName(path, requested), name);
    // Choosing a name and accepting it are separate steps: ".." is returned by the first call and
    // refused only by this one.
    QCOMPARE(FileProtocol::isLocalName(name), local);
}

void TestFileProtocol::framer_data()
{
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<bool>("burstEnds");
    QTest::addColumn<QStringList>("seen");
    // Without a closing # the name could still grow with the next read, so nothing is handed out
    // yet.
    QTest::newRow("request waits for the burst to end")
        << Pieces{"#REQUESTFILE#song.mp3"} << false << QStringList{};
    QTest::newRow("request taken when the burst ends")
        << Pieces{"#REQUESTFILE#song.mp3"} << true << QStringList{"request:song.mp3"};
    QTest::newRow("request split in its tag and name")
        << Pieces{"#REQUES", "TFILE#so", "ng.mp3"} << true << QStringList{"request:song.mp3"};
    QTest::newRow("request ended by # is whole at once")
        << Pieces{"#REQUESTFILE#song.mp3#"} << false << QStringList{"request:song.mp3"};
    QTest::newRow("empty request name")
        << Pieces{"#REQUESTFILE#"} << true << QStringList{"request:"};
    QTest::newRow("chunk request whole at once")
        << Pieces{"#FILEDOWNLOADED#/s\\a#0#"} << false << QStringList{"chunk:/s\\a|0"};
    QTest::newRow("chunk request split in tag, path and number")
        << Pieces{"#FILEDOWN", "LOADED#/s\\", "a#1024", "00#"} << false
        << QStringList{"chunk:/s\\a|102400"};
    // The digits "12" may be the start of a longer number, so they are not passed on as an offset.
    // The empty text then fails to convert in parseNumber.
    QTest::newRow("chunk request cut short: offset comes out empty")
        << Pieces{"#FILEDOWNLOADED#/s\\a#12"} << true << QStringList{"chunk:/s\\a|"};
    QTest::newRow("chunk request without any #")
        << Pieces{"#FILEDOWNLOADED#/s"} << true << QStringList{"chunk:|"};
    QTest::newRow("two chunk requests in one read keep their order")
        << Pieces{"#FILEDOWNLOADED#p#0##FILEDOWNLOADED#p#5#"} << false
        << QStringList{"chunk:p|0", "chunk:p|5"};
    QTest::newRow("garbage before a tag is dropped")
        << Pieces{"xx#yy#FILEDOWNLOADED#p#7#"} << false << QStringList{"chunk:p|7"};
    QTest::newRow("garbage alone is dropped when the burst ends")
        << Pieces{"hello world"} << true << QStringList{};
    // The second tag ends the name as a closing # would, so the request comes out although the
    // burst is still open.
    QTest::newRow("chunk request tag inside a name ends the name")
        << Pieces{"#REQUESTFILE#a#FILEDOWNLOADED#p#1#"} << false
        << QStringList{"request:a", "chunk:p|1"};
    QTest::newRow("tag bytes inside a path are the path's")
        << Pieces{"#FILEDOWNLOADED#", "p#", "3#"} << false << QStringList{"chunk:p|3"};
}

void TestFileProtocol::framer()
{
    QFETCH(Pieces, pieces);
    QFETCH(bool, burstEnds);
    QFETCH(QStringList, seen);
    QCOMPARE(frameRequests(pieces, burstEnds), seen);
}

void TestFileProtocol::framerCap()
{
    FileRequestFramer framer;
    framer.append("#REQUESTFILE#" + QByteArray(FileRequestFramer::kBufferCap, 'a'));
    // The name has no end yet, so there is no message to take. Going over the cap is not reported
    // by take; the caller has to ask isOverCap.
    QVERIFY(!framer.take(false));
    QVERIFY(framer.isOverCap());
}

void TestFileProtocol::replies_data()
{
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("refusal") << Pieces{"#FILENOTFOUND#"} << QStringList{"refusal"};
    // The first piece is a proper beginning of a tag, so the parser must wait for more and not
    // call it malformed.
    QTest::newRow("refusal split in its tag")
        << Pieces{"#FILENOT", "FOUND#"} << QStringList{"refusal"};
    QTest::newRow("announcement") << Pieces{"#FILEDOWNSTART#12#/s\\a#"}
                                  << QStringList{"start:12:/s\\a"};
    QTest::newRow("announcement of a 5 GB file")
        << Pieces{"#FILEDOWNSTART#5000000000#p#"} << QStringList{"start:5000000000:p"};
    QTest::newRow("announcement split in tag, number and path")
        << Pieces{"#FILEDOWNST", "ART#1", "2#/s", "\\a#"} << QStringList{"start:12:/s\\a"};
    QTest::newRow("chunk over three reads") << Pieces{"#FILEDOWNLOADING#10#abc", "defg", "hij"}
                                            << QStringList{"header:10", "bytes:abcdefghij"};
    QTest::newRow("header split inside its tag and number")
        << Pieces{"#FILEDOWNL", "OADING#1", "0#abcdefghij"}
        << QStringList{"header:10", "bytes:abcdefghij"};
    // The three tags are 14, 15 and 17 bytes long, 46 together, so the announced length covers
    // them exactly and none is read as a message.
    QTest::newRow("tags inside chunk bytes are bytes")
        << Pieces{"#FILEDOWNLOADING#46#", "#FILENOTFOUND##FILEDOWNSTART##FILEDOWNLOADING#"}
        << QStringList{"header:46", "bytes:#FILENOTFOUND##FILEDOWNSTART##FILEDOWNLOADING#"};
    QTest::newRow("empty chunk") << Pieces{"#FILEDOWNLOADING#0#"} << QStringList{"header:0"};
    // Exactly two bytes belong to the chunk; the # after them begins a new message.
    QTest::newRow("bytes after the chunk are framed again")
        << Pieces{"#FILEDOWNLOADING#2#ab#FILENOTFOUND#"}
        << QStringList{"header:2", "bytes:ab", "refusal"};
    QTest::newRow("size that does not convert")
        << Pieces{"#FILEDOWNSTART#12x#p#"} << QStringList{"bad:12x"};
    QTest::newRow("empty size") << Pieces{"#FILEDOWNSTART##p#"} << QStringList{"bad:"};
    QTest::newRow("chunk length that does not convert")
        << Pieces{"#FILEDOWNLOADING#x#"} << QStringList{"bad:x"};
    // 102401 converts but is one past the largest chunk, so the result is malformed and not a bad
    // number, which is kept for text that does not convert.
    QTest::newRow("chunk length over the limit")
        << Pieces{"#FILEDOWNLOADING#102401#"} << QStringList{"malformed"};
    QTest::newRow("negative chunk length")
        << Pieces{"#FILEDOWNLOADING#-1#"} << QStringList{"malformed"};
    QTest::newRow("bytes that start no message") << Pieces{"hello"} << QStringList{"malformed"};
    // The framer drops garbage before a tag, but the reply parser gives up at the first byte that
    // cannot begin a message.
    QTest::newRow("a tag further on is not searched for")
        << Pieces{"x#FILENOTFOUND#"} << QStringList{"malformed"};
}

void TestFileProtocol::replies()
{
    QFETCH(Pieces, pieces);
    QFETCH(QStringList, seen);
    QCOMPARE(parseReplies(pieces), seen);
}

void TestFileProtocol::replyHeaderCap()
{
    FileReplyParser parser;
    // The path never ends, and the tag and number add 17 bytes to it, so the header is over the
    // cap. Unlike the framer, the parser reports this as an event from next.
    parser.append("#FILEDOWNSTART#1#" + QByteArray(FileReplyParser::kHeaderCap, 'p'));
    QCOMPARE(parser.next().kind, FileReplyParser::Event::Kind::Malformed);
}

// No application object is made, as nothing here needs an event loop. The include after it is
// required because a class with Q_OBJECT is declared in this source file.
QTEST_APPLESS_MAIN(TestFileProtocol)
#include "tst_fileprotocol.moc"
