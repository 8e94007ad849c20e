#include "net/blockparser.h"
#include "net/controlmessage.h"

#include <QTest>

// Records every action of the parse, in order, as "kind:value".
static QByteArrayList runParse(const QByteArray &text, bool serverRole, qsizetype *work = nullptr)
{
    QByteArrayList log;
    auto recorder = [&log](const char *kind) {
        return [&log, kind](const QByteArray &value) { log.append(kind + (':' + value)); };
    };
    BlockActions actions;
    actions.peerName = recorder("name");
    actions.server = recorder("server");
    actions.onPeer = recorder("onpeer");
    actions.fileName = recorder("file");
    actions.chat = recorder("chat");
    if (serverRole)
        actions.requestInfo = [&log] { log.append("request"); };
    const qsizetype used = parseBlock(text, actions);
    if (work)
        *work = used;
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
};

void TestBlockParser::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("serverRole");
    QTest::addColumn<QByteArrayList>("actions");

    QTest::newRow("whole info block")
        << QByteArray("#PEERNAME#kim#SERVER#10.0.0.1#SERVER#10.0.0.2#ONPEER#lee | 10.0.0.3"
                      "#FILENAME#10.0.0.1 | a.mp3 |    3 KB#REQUESTINFO#")
        << true
        << QByteArrayList{"name:kim", "server:10.0.0.1", "server:10.0.0.2",
                          "onpeer:lee | 10.0.0.3", "file:10.0.0.1 | a.mp3 |    3 KB", "request"};
    QTest::newRow("empty name and request") << QByteArray("#PEERNAME##REQUESTINFO#") << true
                                            << QByteArrayList{"name:", "request"};
    QTest::newRow("client role ignores the request")
        << QByteArray("#PEERNAME##REQUESTINFO#") << false << QByteArrayList{"name:"};
    QTest::newRow("tag at the very end") << QByteArray("#PEERNAME#kim#SERVER#") << true
                                         << QByteArrayList{"name:kim", "server:"};
    QTest::newRow("empty values in a row") << QByteArray("#ONPEER##ONPEER#x") << true
                                           << QByteArrayList{"onpeer:", "onpeer:x"};
    QTest::newRow("two chat messages make one line")
        << QByteArray("#MSG#kim : hi#MSG#lee : yo") << true
        << QByteArrayList{"chat:kim : hi#MSG#lee : yo"};
    QTest::newRow("chat line holding #") << QByteArray("#MSG#kim : a#b #1") << true
                                         << QByteArrayList{"chat:kim : a#b #1"};
    QTest::newRow("chat line holding #SERVER#")
        << QByteArray("#MSG#kim : one#SERVER#two") << true
        << QByteArrayList{"server: : one", "server:two"};
    QTest::newRow("chat swallows a later request")
        << QByteArray("#MSG#hi#REQUESTINFO#") << true << QByteArrayList{"chat:hi#REQUESTINFO#"};
    QTest::newRow("lower-case tag is no tag") << QByteArray("#msg#kim : hi") << true
                                              << QByteArrayList{};
    QTest::newRow("file name holding #")
        << QByteArray("#FILENAME#1.2.3.4 | a#b.txt |    1 KB#FILENAME#1.2.3.4 | c.txt |    2 KB")
        << true
        << QByteArrayList{"file:1.2.3.4 | a", "file:  1 KB", "file:1.2.3.4 | c.txt |    2 KB"};
    QTest::newRow("name holding #") << QByteArray("#PEERNAME#ki#m#SERVER#1.1.1.1") << true
                                    << QByteArrayList{"name:ki", "server:R"};
    QTest::newRow("drops count from the front")
        << QByteArray("#FILENAME#f1#SERVER#s1") << true
        << QByteArrayList{"server:E", "server:ER"};
    QTest::newRow("name only once") << QByteArray("#PEERNAME#a#PEERNAME#b") << true
                                    << QByteArrayList{"name:a"};
    QTest::newRow("steps in fixed order, not text order")
        << QByteArray("#FILENAME#f#ONPEER#p#SERVER#s") << true
        << QByteArrayList{"server:E", "server:R", "server:R"};
    QTest::newRow("garbage") << QByteArray("hello \x01\xff world ##") << true << QByteArrayList{};
    QTest::newRow("empty text") << QByteArray() << true << QByteArrayList{};
    QTest::newRow("value with high bytes") << QByteArray("#PEERNAME#\xb1\xe8\xc3\xb6#MSG#x")
                                           << true
                                           << QByteArrayList{"name:\xb1\xe8\xc3\xb6", "chat:x"};
}

void TestBlockParser::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, serverRole);
    QFETCH(QByteArrayList, actions);
    QCOMPARE(runParse(text, serverRole), actions);
}

void TestBlockParser::splitBlockIsTakenPartByPart()
{
    // Nothing carries over from one text to the next: each part is parsed on its own.
    QCOMPARE(runParse("#PEERNAME#kim#SERVER#10.0.0.1#SERVER#10.0", true),
             (QByteArrayList{"name:kim", "server:10.0.0.1", "server:10.0"}));
    QCOMPARE(runParse(".0.2#ONPEER#lee#FILENAME#f#REQUESTINFO#", true),
             (QByteArrayList{"onpeer:EER", "file:AME", "request"}));
    // A part cut inside a tag contributes nothing from that tag.
    QCOMPARE(runParse("#PEERNAME#kim#SERV", true), QByteArrayList{"name:kim"});
}

void TestBlockParser::hostileTextRunsInLinearWork_data()
{
    constexpr qsizetype Size = 4 * 1024 * 1024;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("expectedActions");

    QTest::newRow("#x then one #SERVER#") << QByteArray("#x").repeated(Size / 2) + "#SERVER#"
                                          << Size / 8 + 1;
    QTest::newRow("# then one #FILENAME#") << QByteArray(Size, '#') + "#FILENAME#"
                                           << Size / 10 + 1;
    // Each pass drops one "#SERVER#" and takes "SERVER" as the value: two repeats a pass.
    QTest::newRow("#SERVER overlapping") << QByteArray("#SERVER").repeated(Size / 7) + "#"
                                         << Size / 7 / 2;
    QTest::newRow("long chat after many tags")
        << QByteArray("#ONPEER#").repeated(Size / 16) + "#MSG#" + QByteArray(Size / 2, 'a')
        << Size / 16 + 1;
}

void TestBlockParser::hostileTextRunsInLinearWork()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, expectedActions);
    qsizetype work = 0;
    const QByteArrayList log = runParse(text, true, &work);
    QCOMPARE(log.size(), expectedActions);
    // Each of the seven needles may pass over the text about once. Searching the whole remaining
    // text after every drop would examine about n^2/16 bytes instead.
    QVERIFY2(work <= 16 * text.size(), qPrintable(QString::number(work)));
}

void TestBlockParser::infoBlockOrder()
{
    const InfoBlockSource source{"kim", {"10.0.0.1"}, {"lee | 10.0.0.2", "10.0.0.3"}, {"f1", "f2"}};
    const QByteArrayList expected{"#PEERNAME#kim",          "#SERVER#10.0.0.1",
                                  "#ONPEER#lee | 10.0.0.2", "#ONPEER#10.0.0.3",
                                  "#FILENAME#f1",           "#FILENAME#f2"};
    QCOMPARE(infoBlock(source, InfoBlockEnd::WithoutRequest), expected);
    QCOMPARE(infoBlock(source, InfoBlockEnd::WithRequest), expected + QByteArrayList{"#REQUESTINFO#"});
    QCOMPARE(infoBlock({}, InfoBlockEnd::WithRequest),
             (QByteArrayList{"#PEERNAME#", "#REQUESTINFO#"}));
}

void TestBlockParser::infoBlockRoundTrip()
{
    const InfoBlockSource source{"\xb1\xe8 kim", {"10.0.0.1", "10.0.0.9"}, {"lee | 10.0.0.2"},
                                 {"10.0.0.1 | a b.mp3 |    0 KB", "10.0.0.1 | c |    4096 KB"}};
    QByteArrayList expected{"name:" + source.peerName};
    for (const QByteArray &s : source.servers)
        expected.append("server:" + s);
    for (const QByteArray &p : source.online)
        expected.append("onpeer:" + p);
    for (const QByteArray &f : source.files)
        expected.append("file:" + f);
    expected.append("request");
    QCOMPARE(runParse(infoBlock(source, InfoBlockEnd::WithRequest).join(), true), expected);
}

void TestBlockParser::chatAndPeerTexts()
{
    QCOMPARE(chatMessage("kim", "hello"), QByteArray("#MSG#kim : hello"));
    QCOMPARE(chatMessage("kim", ""), QByteArray("#MSG#kim : "));
    QCOMPARE(chatLine("kim", "a#b"), QByteArray("kim : a#b"));
    QCOMPARE(peerEntry("", "10.0.0.5"), QByteArray(" | 10.0.0.5"));
    QCOMPARE(runParse(chatMessage("kim", "a#b"), true), QByteArrayList{"chat:kim : a#b"});
}

QTEST_APPLESS_MAIN(TestBlockParser)
#include "tst_blockparser.moc"
