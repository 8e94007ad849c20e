/*
 * Checks the flat scan of one folder into file entries, and the choice of this machine's own
 * address. A single temporary folder is filled once with files that should and should not be
 * listed, and the later tests only read it. Results are compared as sorted lists because the scan
 * promises no order. The large-file test uses a folder of its own, so the expected list of seven
 * entries stays valid for the others.
 */
#include "core/rowlistmodel.h"
#include "share/hostaddress.h"
#include "share/sharescan.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QByteArray kHost = "10.0.0.7";

// Gives false on a failed open or a short write. Size 0 works too, since writing nothing returns
// 0, and the file is closed when it goes out of scope.
bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

QByteArrayList sorted(QByteArrayList rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

class TestShareScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scansEligibleFilesOnly();
    void noFolderScansNothing_data();
    void noFolderScansNothing();
    void sameFolderTwiceListsTwice();
    void largeFileKeepsItsSize();
    void hostAddress();

private:
    QTemporaryDir m_dir;
};

// Seven of these names must be listed. Adding an eligible file here also changes the expected list
// in scansEligibleFilesOnly and the counts 14 and 7 in sameFolderTwiceListsTwice.
void TestShareScan::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path();
    QVERIFY(writeFile(d + "/zero", 0));
    QVERIFY(writeFile(d + "/b1023", 1023));
    QVERIFY(writeFile(d + "/b1024", 1024));
    QVERIFY(writeFile(d + "/b1048575", 1048575));
    QVERIFY(writeFile(d + "/.hidden", 10));
    // A download under way is no file to offer; a name that only looks alike is.
    QVERIFY(writeFile(d + "/.song.mp3.mornet-part", 2048));
    // Neither a leading dot nor the suffix alone excludes a file: .hidden and this one are both
    // listed, and only the name with both is left out.
    QVERIFY(writeFile(d + "/notes.mornet-part", 2048));
    QVERIFY(writeFile(d + QString::fromUtf8("/노래 a.MP3"), 4096));
    QVERIFY(QDir(d).mkdir("sub"));
    QVERIFY(writeFile(d + "/sub/inner", 5000));
    QVERIFY(QDir(d).mkpath("onlydirs/a/deeper"));
    QVERIFY(writeFile(d + "/onlydirs/a/deeper/file", 5000));
    // A link to a file is listed under its own name with the target's size, here 1 KB. The
    // dangling link and the link to a folder made next are left out.
    QVERIFY(QFile::link(d + "/b1024", d + "/link"));
    QVERIFY(QFile::link(d + "/missing", d + "/broken"));
    QVERIFY(QFile::link(d + "/sub", d + "/dirlink"));
    // A pipe is neither a folder nor a regular file, so the scan has to look at the type and not
    // merely skip folders.
    QCOMPARE(::mkfifo(QFile::encodeName(d + "/pipe").constData(), 0600), 0);
}

void TestShareScan::scansEligibleFilesOnly()
{
    const QByteArrayList expected{"10.0.0.7 | b1023 |    0 KB",
                                  "10.0.0.7 | b1024 |    1 KB",
                                  "10.0.0.7 | b1048575 |    1023 KB",
                                  "10.0.0.7 | .hidden |    0 KB",
                                  "10.0.0.7 | link |    1 KB",
                                  "10.0.0.7 | notes.mornet-part |    2 KB",
                                  QByteArray("10.0.0.7 | ") +
                                      QString::fromUtf8("노래 a.MP3").toUtf8() + " |    4 KB"};
    // The order is the directory's own; only the set of entries is fixed.
    QCOMPARE(sorted(scanShareDir(m_dir.path(), kHost)), sorted(expected));
    // A trailing slash on the folder must not change the entries.
    QCOMPARE(sorted(scanShareDir(m_dir.path() + "/", kHost)), sorted(expected));
}

void TestShareScan::noFolderScansNothing_data()
{
    QTest::addColumn<QString>("directory");
    QTest::newRow("empty text") << QString();
    QTest::newRow("missing folder") << m_dir.path() + "/nowhere";
    QTest::newRow("a file, not a folder") << m_dir.path() + "/b1024";
    // The scan does not descend, so the file further down in onlydirs stays unseen.
    QTest::newRow("folder of folders only") << m_dir.path() + "/onlydirs";
}

void TestShareScan::noFolderScansNothing()
{
    QFETCH(QString, directory);
    // An empty setting must not fall back to the working folder, which here has files.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QByteArrayList entries = scanShareDir(directory, kHost);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests in the wrong working folder.
    QDir::setCurrent(previous);
    QCOMPARE(entries, QByteArrayList{});
}

void TestShareScan::sameFolderTwiceListsTwice()
{
    // The window scans the shared and the download folder into the catalogue as they are.
    RowListModel catalogue;
    catalogue.appendMany(scanShareDir(m_dir.path(), kHost));
    catalogue.appendMany(scanShareDir(m_dir.path(), kHost));
    const QByteArrayList rows = catalogue.rows();
    // Two scans of seven entries each: the model keeps duplicates. Comparing the halves unsorted
    // relies on an unchanged folder being read in the same order both times.
    QCOMPARE(rows.size(), 14);
    QCOMPARE(rows.count("10.0.0.7 | b1024 |    1 KB"), 2);
    QCOMPARE(rows.mid(0, 7), rows.mid(7));
}

void TestShareScan::largeFileKeepsItsSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile big(dir.filePath("big"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 4 GiB are 4194304 KB and the extra 2048 bytes add 2, giving 4194306. A size cut to 32 bits
    // would show as 2 KB instead.
    const qint64 size = qint64(4) * 1024 * 1024 * 1024 + 2048; // wraps to 2048 in 32 bits
    if (!big.resize(size))
        QSKIP("this file system cannot hold a sparse 4 GiB file");
    big.close();
    QCOMPARE(scanShareDir(dir.path(), kHost), QByteArrayList{"10.0.0.7 | big |    4194306 KB"});
}

void TestShareScan::hostAddress()
{
    const QByteArray address = thisHostAddress();
    const QHostAddress parsed(QString::fromLatin1(address));
    QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
    QVERIFY(address != "0.0.0.0");
    // The running interfaces first, then those only up; the loopback when there is neither.
    QByteArrayList running;
    // Addresses of interfaces that are up but not running. They count only when the running list
    // is empty.
    QByteArrayList up;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            (flags.testFlag(QNetworkInterface::IsRunning) ? running : up)
                .append(entry.ip().toString().toLatin1());
        }
    }
    // Membership is tested, not equality, since a machine may have several addresses in the same
    // class and any of them is accepted.
    if (!running.isEmpty())
        QVERIFY2(running.contains(address), address.constData());
    else if (!up.isEmpty())
        QVERIFY2(up.contains(address), address.constData());
    else
        QCOMPARE(address, QByteArray("127.0.0.1"));
}

QTEST_APPLESS_MAIN(TestShareScan)
#include "tst_sharescan.moc"
