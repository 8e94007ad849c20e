// Names announced in any encoding: the request carries the announced bytes, the file lands
// under the name as shown in UTF-8, byte for byte equal to the server's, and a download cut
// short goes on from its partial file, which is found by the same name.
#include "common/testfiles.h"
#include "transfer/downloader.h"
#include "transfer/downloadfixture.h"

#include <QtTest>

namespace {

constexpr int kWaitMs = FakeFilePeer::kWaitMs;
constexpr qint64 kChunk = FileProtocol::kChunkLimit;
constexpr qint64 kFileSize = 250000;

} // namespace

class TestEncodedNames : public QObject, protected DownloadFixture
{
    Q_OBJECT

private slots:
    void init() { setUpFixture(); }
    void cleanup() { tearDownFixture(); }
    void landsUnderShownName_data();
    void landsUnderShownName();
};

void TestEncodedNames::landsUnderShownName_data()
{
    QTest::addColumn<QByteArray>("announced");
    QTest::addColumn<QString>("local");

    QTest::newRow("code page 949")
        << QByteArray("\xB3\xEB\xB7\xA1 1.mp3") << QStringLiteral("노래 1.mp3");
    QTest::newRow("utf-8") << QByteArray("\xEB\x85\xB8\xEB\x9E\x98 1.mp3")
                           << QStringLiteral("노래 1.mp3");
    // Shown as U+FFFD, which many names share: the bytes are escaped, so each keeps its own.
    QTest::newRow("bytes that fit nothing")
        << QByteArray("a\xFF\xB0.txt") << QStringLiteral("a%FF%B0.txt");
    QTest::newRow("another byte that fits nothing")
        << QByteArray("\x80.txt") << QStringLiteral("%80.txt");
}

void TestEncodedNames::landsUnderShownName()
{
    QFETCH(QByteArray, announced);
    QFETCH(QString, local);
    const QByteArray path = "C:\\share\\" + announced;
    const QByteArray content = patterned(kFileSize);
    Downloader downloader(&m_display);
    downloader.setDownloadFolder(m_downDir);
    downloader.setReqFileName(announced);
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);

    // Cut off after the first chunk: the bytes so far wait in the partial file, named as shown.
    QVERIFY(downloader.start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, announced));
    m_peer->send(FileProtocol::fileDownStart(content.size(), path));
    QCOMPARE(m_peer->takeChunkRequest(path), 0);
    m_peer->send(chunkMessage(content, 0));
    QCOMPARE(m_peer->takeChunkRequest(path), kChunk);
    m_peer->socket()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QCOMPARE(readFile(m_downDir + "/." + local + ".mornet-part"), content.first(kChunk));
    QVERIFY(QFileInfo::exists(m_downDir + "/." + local + ".mornet-part.info"));

    // The next Down asks with the same bytes and goes on from there.
    QVERIFY(downloader.start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, announced));
    const QList<qint64> offsets = m_peer->serve(content, path, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, kWaitMs);
    QCOMPARE(ended.at(1).at(0).toBool(), true);
    QCOMPARE(offsets.value(0), kChunk - Downloader::kResumeCheckBytes);
    QVERIFY(readFile(m_downDir + '/' + local) == content);
    QCOMPARE(QDir(m_downDir).entryList(QDir::Files | QDir::Hidden), QStringList{local});
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

QTEST_MAIN(TestEncodedNames)
#include "tst_encodednames.moc"
