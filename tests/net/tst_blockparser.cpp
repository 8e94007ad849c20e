#include "net/blockparser.h"
#include "net/controlmessage.h"

#include <QTest>

// The parsed value as one list in the order it is applied, each item "kind:value".
static QByteArrayList runParse(const QByteArray &text, qsizetype *work = nullptr)
{
    // The block holds each kind in a field of its own, so the order between kinds in the log is
    // set by this function; only the order within one kind comes from the parser.
    const ParsedBlock block = parseBlock(text);
    QByteArrayList log;
    auto add = [&log](const char *kind, const QByteArrayList &values) {
        for (const QByteArray &value : values)
            log.append(kind + (':' + value));
    };
    // A name that is present but empty gives "name:", while an absent one gives no line.
    if (block.peerName)
        add("name", {*block.peerName});
    add("server", block.servers);
    add("onpeer", block.onPeers);
    add("file", block.files);
    if (block.chat)
        add("chat", {*block.chat});
    if (block.requestInfo)
        log.append("request");
    if (work)
        *work = block.work;
    return log;
}

class TestBlockParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void splitBlockIsTakenPartByPart();
    void hostileTextRunsInLinearWork_data();
    void hostileTextRunsInLinearWork();
    void infoBlockOrder();
    void infoBlockRoundTrip();
    void chatAndPeerTexts();
    void lastMessageStart_data();
    void lastMessageStart();
};

void TestBlockParser::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("actions");

    QTest::newRow("whole info block")
        << QByteArray("#PEERNAME#kim#SERVER#10.0.0.1#SERVER#10.0.0.2#ONPEER#lee | 10.0.0.3"
                      "#FILENAME#10.0.0.1 | a.mp3 |    3 KB#REQUESTINFO#")
        << QByteArrayList{"name:kim",
                          "server:10.0.0.1",
                          "server:10.0.0.2",
                          "onpeer:lee | 10.0.0.3",
                          "file:10.0.0.1 | a.mp3 |    3 KB",
                          "request"};
    QTest::newRow("empty name and request")
        << QByteArray("#PEERNAME##REQUESTINFO#") << QByteArrayList{"name:", "request"};
    QTest::newRow("tag at the very end")
        << QByteArray("#PEERNAME#kim#SERVER#") << QByteArrayList{"name:kim", "server:"};
    QTest::newRow("empty values in a row")
        << QByteArray("#ONPEER##ONPEER#x") << QByteArrayList{"onpeer:", "onpeer:x"};
    QTest::newRow("two chat messages make one line")
        << QByteArray("#MSG#kim : hi#MSG#lee : yo") << QByteArrayList{"chat:kim : hi#MSG#lee : yo"};
    QTest::newRow("chat line holding #")
        << QByteArray("#MSG#kim : a#b #1") << QByteArrayList{"chat:kim : a#b #1"};
    // Servers are taken before chat. The eight bytes of "#SERVER#" come off the front, which
    // removes "#MSG#kim" and leaves " : one" as the first value; the real tag then gives "two",
    // and no chat tag is left to find.
    QTest::newRow("chat line holding #SERVER#")
        << QByteArray("#MSG#kim : one#SERVER#two") << QByteArrayList{"server: : one", "server:two"};
    // Chat runs to the end of the text and is taken before the request is looked for, so the
    // request is lost.
    QTest::newRow("chat swallows a later request")
        << QByteArray("#MSG#hi#REQUESTINFO#") << QByteArrayList{"chat:hi#REQUESTINFO#"};
    QTest::newRow("lower-case tag is no tag") << QByteArray("#msg#kim : hi") << QByteArrayList{};
    QTest::newRow("file name holding #")
        << QByteArray("#FILENAME#1.2.3.4 | a#b.txt |    1 KB#FILENAME#1.2.3.4 | c.txt |    2 KB")
        << QByteArrayList{"file:1.2.3.4 | a", "file:  1 KB", "file:1.2.3.4 | c.txt |    2 KB"};
    QTest::newRow("name holding #")
        << QByteArray("#PEERNAME#ki#m#SERVER#1.1.1.1") << QByteArrayList{"name:ki", "server:R"};
    // The first pass drops "#FILENAM" and takes "E"; the second drops "#f1#SERV" and takes "ER".
    // Only "#s1" remains, so the file step finds no tag.
    QTest::newRow("drops count from the front")
        << QByteArray("#FILENAME#f1#SERVER#s1") << QByteArrayList{"server:E", "server:ER"};
    QTest::newRow("name only once")
        << QByteArray("#PEERNAME#a#PEERNAME#b") << QByteArrayList{"name:a"};
    QTest::newRow("steps in fixed order, not text order")
        << QByteArray("#FILENAME#f#ONPEER#p#SERVER#s")
        << QByteArrayList{"server:E", "server:R", "server:R"};
    QTest::newRow("garbage") << QByteArray("hello \x01\xff world ##") << QByteArrayList{};
    QTest::newRow("empty text") << QByteArray() << QByteArrayList{};
    QTest::newRow("value with high bytes") << QByteArray("#PEERNAME#\xb1\xe8\xc3\xb6#MSG#x")
                                           << QByteArrayList{"name:\xb1\xe8\xc3\xb6", "chat:x"};
}

void TestBlockParser::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, actions);
    QCOMPARE(runParse(text), actions);
}

void TestBlockParser::splitBlockIsTakenPartByPart()
{
    // Nothing carries over from one text to the next: each part is parsed on its own.
    QCOMPARE(runParse("#PEERNAME#kim#SERVER#10.0.0.1#SERVER#10.0"),
             (QByteArrayList{"name:kim", "server:10.0.0.1", "server:10.0"}));
    // ".0.2#ONP" goes for "#ONPEER#" and leaves "EER"; then "#lee#FILEN" goes for "#FILENAME#" and
    // leaves "AME".
    QCOMPARE(runParse(".0.2#ONPEER#lee#FILENAME#f#REQUESTINFO#"),
             (QByteArrayList{"onpeer:EER", "file:AME", "request"}));
    // A part cut inside a tag contributes nothing from that tag.
    QCOMPARE(runParse("#PEERNAME#kim#SERV"), QByteArrayList{"name:kim"});
}

void TestBlockParser::hostileTextRunsInLinearWork_data()
{
    constexpr qsizetype kSize = 4 * 1024 * 1024;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("expectedActions");

    // Each pass drops eight bytes, "#x" four times, and takes an empty value up to the next '#'.
    // That is 524288 passes, and the closing tag gives one more.
    QTest::newRow("#x then one #SERVER#")
        << QByteArray("#x").repeated(kSize / 2) + "#SERVER#" << kSize / 8 + 1;
    // After 419430 passes of ten bytes, four hashes are left before the tag; the last pass drops
    // "#####FILEN" and takes "AME".
    QTest::newRow("# then one #FILENAME#")
        << QByteArray(kSize, '#') + "#FILENAME#" << kSize / 10 + 1;
    // Each pass drops one "#SERVER#" and takes "SERVER" as the value: two repeats a pass.
    QTest::newRow("#SERVER overlapping")
        << QByteArray("#SERVER").repeated(kSize / 7) + "#" << kSize / 7 / 2;
    QTest::newRow("long chat after many tags")
        << QByteArray("#ONPEER#").repeated(kSize / 16) + "#MSG#" + QByteArray(kSize / 2, 'a')
        << kSize / 16 + 1;
}

void TestBlockParser::hostileTextRunsInLinearWork()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, expectedActions);
    qsizetype work = 0;
    const QByteArrayList log = runParse(text, &work);
    QCOMPARE(log.size(), expectedActions);
    // Each of the seven needles may pass over the text about once. Searching the whole remaining
    // text after every drop would examine about n^2/16 bytes instead.
    QVERIFY2(work <= 16 * text.size(), qPrintable(QString::number(work)));
}

void TestBlockParser::infoBlockOrder()
{
    const InfoBlockSource source{"kim", {"10.0.0.1"}, {"lee | 10.0.0.2", "10.0.0.3"}, {"f1", "f2"}};
    const QByteArray expected = "#PEERNAME#kim#SERVER#10.0.0.1#ONPEER#lee | 10.0.0.2"
                                "#ONPEER#10.0.0.3#FILENAME#f1#FILENAME#f2";
    QCOMPARE(infoBlock(source, InfoBlockEnd::WithoutRequest), expected);
    QCOMPARE(infoBlock(source, InfoBlockEnd::WithRequest), expected + "#REQUESTINFO#");
    // The name tag is written even when the name is empty, while an empty list writes no tag at
    // all.
    QCOMPARE(infoBlock({}, InfoBlockEnd::WithRequest), QByteArray("#PEERNAME##REQUESTINFO#"));
}

void TestBlockParser::infoBlockRoundTrip()
{
    const InfoBlockSource source{"\xb1\xe8 kim",
                                 {"10.0.0.1", "10.0.0.9"},
                                 {"lee | 10.0.0.2"},
                                 {"10.0.0.1 | a b.mp3 |    0 KB", "10.0.0.1 | c |    4096 KB"}};
    // None of these values holds a '#', which is what lets each one come back unchanged.
    QByteArrayList expected{"name:" + source.peerName};
    for (const QByteArray &s : source.servers)
        expected.append("server:" + s);
    for (const QByteArray &p : source.online)
        expected.append("onpeer:" + p);
    for (const QByteArray &f : source.files)
        expected.append("file:" + f);
    expected.append("request");
    QCOMPARE(runParse(infoBlock(source, InfoBlockEnd::WithRequest)), expected);
}

void TestBlockParser::chatAndPeerTexts()
{
    QCOMPARE(chatMessage("kim", "hello"), QByteArray("#MSG#kim : hello"));
    QCOMPARE(chatMessage("kim", ""), QByteArray("#MSG#kim : "));
    QCOMPARE(chatLine("kim", "a#b"), QByteArray("kim : a#b"));
    QCOMPARE(peerEntry("", "10.0.0.5"), QByteArray(" | 10.0.0.5"));
    QCOMPARE(runParse(chatMessage("kim", "a#b")), QByteArrayList{"chat:kim : a#b"});
}

void TestBlockParser::lastMessageStart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("start");

    QTest::newRow("no tag") << QByteArray("abc#def#") << qsizetype(-1);
    QTest::newRow("one tag at the front") << QByteArray("#SERVER#a") << qsizetype(0);
    // "#PEERNAME#k" is 11 bytes long and "#SERVER#a" 9, so the third tag starts at 20.
    QTest::newRow("last of several")
        << QByteArray("#PEERNAME#k#SERVER#a#FILENAME#b") << qsizetype(20);
    QTest::newRow("an unfinished tag is no tag") << QByteArray("#SERVER#a#FILENA") << qsizetype(0);
    QTest::newRow("tag after stray hashes") << QByteArray("###MSG#x##") << qsizetype(2);
    QTest::newRow("tag written in other case") << QByteArray("#SERVER#a#server#b") << qsizetype(0);
    QTest::newRow("request at the end") << QByteArray("#ONPEER#x#REQUESTINFO#") << qsizetype(9);
}

void TestBlockParser::lastMessageStart()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, start);
    // Without the leading "::" the name would mean this test method instead of the function under
    // test.
    QCOMPARE(::lastMessageStart(text), start);
}

QTEST_APPLESS_MAIN(TestBlockParser)
#include "tst_blockparser.moc"
