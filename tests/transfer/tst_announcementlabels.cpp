#include "app/downloadlabels.h"
#include "transfer/downloader.h"
#include "transfer/downloadfixture.h"

#include <QtTest>

// Every announcement first shows both sizes as "0 KByte", also one that is then refused or
// fails: the labels never keep what an earlier state left in them.
class TestAnnouncementLabels : public QObject, protected DownloadFixture
{
    Q_OBJECT

private slots:
    void init() { setUpFixture(); }
    void cleanup() { tearDownFixture(); }
    void sizesResetOnFailedAnnouncement_data();
    void sizesResetOnFailedAnnouncement();
};

void TestAnnouncementLabels::sizesResetOnFailedAnnouncement_data()
{
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<bool>("folderMissing");

    QTest::newRow("name that cannot be a file")
        << FileProtocol::fileDownStart(2048, "C:\\share\\..") << false;
    QTest::newRow("size that does not convert")
        << QByteArray("#FILEDOWNSTART#12x#C:\\share\\a.bin#") << false;
    QTest::newRow("target that cannot be created")
        << FileProtocol::fileDownStart(2048, "C:\\share\\a.bin") << true;
}

void TestAnnouncementLabels::sizesResetOnFailedAnnouncement()
{
    QFETCH(QByteArray, announcement);
    QFETCH(bool, folderMissing);

    const QString folder = folderMissing ? m_root->filePath("no-such-folder") : m_downDir;
    Downloader downloader(&m_display);
    downloader.setDownloadFolder(folder);
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    // Before the first download the size labels are empty.
    QCOMPARE(DownloadLabels::of(downloader.figures()).size, QString());
    downloader.setReqFileName("a.bin");
    QVERIFY(downloader.start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, "a.bin"));
    m_peer->send(announcement);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, FakeFilePeer::kWaitMs);
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    QCOMPARE(DownloadLabels::of(downloader.figures()).size, QStringLiteral("0 KByte"));
    QCOMPARE(DownloadLabels::of(downloader.figures()).receive, QStringLiteral("0 KByte"));
    // The name and speed are left as they were: only the sizes are reset first.
    QCOMPARE(DownloadLabels::of(downloader.figures()).filename, QStringLiteral(" "));
    QCOMPARE(DownloadLabels::of(downloader.figures()).fast, QString());
}

QTEST_GUILESS_MAIN(TestAnnouncementLabels)
#include "tst_announcementlabels.moc"
