// Every name a copy can share can be downloaded and resumed: names up to the file system's limit
// of 255 bytes (whose partial files would pass it), names holding ":" or "\" (plain letters on
// this system), and names on disk that are not UTF-8, which travel as their bytes.
#include "common/testfiles.h"
#include "core/bytetext.h"
#include "transfer/downloader.h"
#include "transfer/downloadfixture.h"
#include "transfer/fileserver.h"

#include <QtTest>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = FakeFilePeer::kWaitMs;
constexpr qint64 kChunk = FileProtocol::kChunkLimit;
constexpr qint64 kSize = 250000;

// "가" in code page 949 and in UTF-8.
const QByteArray kGa949("\xB0\xA1");
const QByteArray kGaUtf8("\xEA\xB0\x80");

// A file made from its name's bytes, which need not be UTF-8.
bool writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readRaw(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<missing>";
    return file.readAll();
}

// The names in folder as the bytes on disk, which QDir would show decoded.
QByteArrayList entriesOf(const QString &folder)
{
    QByteArrayList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TestEveryName : public QObject, protected DownloadFixture
{
    Q_OBJECT

private slots:
    void init() { setUpFixture(); }
    void cleanup() { tearDownFixture(); }
    void downloadedAndResumed_data();
    void downloadedAndResumed();

private:
    void fetchFromServer(const QByteArray &name, const QByteArray &local,
                         const QByteArray &content);
    void cutAndResume(const QByteArray &name, const QByteArray &local, const QByteArray &content);
};

void TestEveryName::downloadedAndResumed_data()
{
    QTest::addColumn<QByteArray>("name");  // as shared, the bytes on the server's disk
    QTest::addColumn<QByteArray>("local"); // as saved here
    QTest::addColumn<qint64>("size");
    const auto add = [](const char *row, const QByteArray &name, const QByteArray &local,
                        qint64 size = kSize) { QTest::newRow(row) << name << local << size; };
    add("237 bytes", QByteArray(233, 'a') + ".bin", QByteArray(233, 'a') + ".bin");
    add("238 bytes", QByteArray(234, 'a') + ".bin", QByteArray(234, 'a') + ".bin");
    add("243 bytes, one chunk", QByteArray(239, 'b') + ".bin", QByteArray(239, 'b') + ".bin", 1000);
    add("255 bytes", QByteArray(251, 'c') + ".bin", QByteArray(251, 'c') + ".bin");
    add("255 bytes of Hangul and ASCII", kGaUtf8.repeated(84) + "123",
        kGaUtf8.repeated(84) + "123");
    add("a colon", "a:b.txt", "a:b.txt");
    add("a backslash", "x\\y.txt", "x\\y.txt");
    add("a colon and a backslash in front", "c:\\z.txt", "c:\\z.txt");
    add("dots and a backslash", "..\\up.txt", "..\\up.txt");
    // Not UTF-8 on the server's disk: saved here under the name as shown, in UTF-8.
    add("code page 949", kGa949.repeated(3) + ".mp3", kGaUtf8.repeated(3) + ".mp3");
    add("code page 949, 160 bytes", kGa949.repeated(78) + ".mp3", kGaUtf8.repeated(78) + ".mp3");
    // 172 bytes: 258 in UTF-8, past the limit, so the bytes stay as the server has them.
    add("code page 949, too long in UTF-8", kGa949.repeated(84) + ".mp3",
        kGa949.repeated(84) + ".mp3");
}

void TestEveryName::downloadedAndResumed()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, local);
    QFETCH(qint64, size);
    const QByteArray content = patterned(size, 13);
    fetchFromServer(name, local, content);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(::unlink((QFile::encodeName(m_downDir) + '/' + local).constData()), 0);
    if (size > kChunk)
        cutAndResume(name, local, content);
}

// A real server shares the file; the downloader fetches it by the name in its entry.
void TestEveryName::fetchFromServer(const QByteArray &name, const QByteArray &local,
                                    const QByteArray &content)
{
    const QString share = m_root->filePath("share");
    QVERIFY(QDir().mkpath(share));
    QVERIFY(writeRaw(QFile::encodeName(share) + '/' + name, content));
    FileServer server(&m_display);
    server.setFolders(share, QString());
    QVERIFY(server.listen(0, QHostAddress::LocalHost));
    Downloader downloader(&m_display);
    downloader.setDownloadFolder(m_downDir);
    downloader.setReqFileName(name);
    QSignalSpy log(&downloader, &Downloader::logLine);
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    QVERIFY(downloader.start("127.0.0.1", server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    QVERIFY2(ended.at(0).at(0).toBool(), qPrintable(log.last().at(0).toString()));
    QCOMPARE(entriesOf(m_downDir), QByteArrayList{local});
    QVERIFY(readRaw(QFile::encodeName(m_downDir) + '/' + local) == content);
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

// Cut off after a chunk and a half, then resumed from a server that announces the file as a
// copy on Windows would: every byte comes out as the server has it.
void TestEveryName::cutAndResume(const QByteArray &name, const QByteArray &local,
                                 const QByteArray &content)
{
    const QByteArray path = "C:\\share\\" + name;
    Downloader downloader(&m_display);
    downloader.setDownloadFolder(m_downDir);
    downloader.setReqFileName(name);
    QSignalSpy ended(&downloader, &Downloader::downloadEnded);
    QVERIFY(downloader.start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(1, name));
    m_peer->send(FileProtocol::fileDownStart(content.size(), path));
    QCOMPARE(m_peer->takeChunkRequest(path), 0);
    m_peer->send(chunkMessage(content, 0));
    QCOMPARE(m_peer->takeChunkRequest(path), kChunk);
    m_peer->send(chunkMessage(content, kChunk).first(kChunk / 2));
    m_peer->socket()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWaitMs);
    // The partial file and its record, under whatever names fit.
    QCOMPARE(entriesOf(m_downDir).size(), 2);

    QVERIFY(downloader.start("127.0.0.1", m_peer->port()));
    QVERIFY(m_peer->takeFileRequest(2, name));
    const QList<qint64> offsets = m_peer->serve(content, path, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, kWaitMs);
    QCOMPARE(ended.at(1).at(0).toBool(), true);
    QVERIFY(offsets.value(0) > 0);
    QCOMPARE(entriesOf(m_downDir), QByteArrayList{local});
    QVERIFY(readRaw(QFile::encodeName(m_downDir) + '/' + local) == content);
}

QTEST_GUILESS_MAIN(TestEveryName)
#include "tst_everyname.moc"
