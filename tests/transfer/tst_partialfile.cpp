#include "common/testfiles.h"
#include "transfer/fileprotocol.h"
#include "transfer/partialfile.h"

#include "share/fileentry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {} // namespace

// The partial file of a download: which names are partial files, and that whatever already
// sits under the partial name or the target name is replaced, never written through.
class TestPartialFile : public QObject
{
    Q_OBJECT

private slots:
    void isPartialName_data();
    void isPartialName();
    void createReplacesWhatIsThere_data();
    void createReplacesWhatIsThere();
    void commitReplacesTheTarget();
    void recordOnlyForMoreThanOneChunk_data();
    void recordOnlyForMoreThanOneChunk();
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

void TestPartialFile::commitReplacesTheTarget()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString target = root.filePath("a.bin");
    QVERIFY(writeFile(target, "old"));
    {
        PartialFile file(root.path(), "a.bin");
        QVERIFY(file.create());
        QVERIFY(file.write("new bytes"));
        // Until the commit the target keeps its bytes.
        QCOMPARE(readFile(target), QByteArray("old"));
        QVERIFY2(file.commit(), qPrintable(file.errorString()));
    }
    // Going out of scope after a commit deletes nothing.
    QCOMPARE(readFile(target), QByteArray("new bytes"));
    QCOMPARE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{"a.bin"});
}

// Bytes handed to the disk step by step while chunks keep coming arrive whole and in order.
void TestPartialFile::recordOnlyForMoreThanOneChunk_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("empty") << qint64(0) << false;
    QTest::newRow("one chunk") << FileProtocol::kChunkLimit << false;
    QTest::newRow("one byte more") << FileProtocol::kChunkLimit + 1 << true;
}

void TestPartialFile::recordOnlyForMoreThanOneChunk()
{
    QFETCH(qint64, size);
    QFETCH(bool, recorded);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const PartialOrigin origin{"10.0.0.1", "/share\\a.bin", size};
    {
        PartialFile file(root.path(), "a.bin");
        QVERIFY2(file.open(origin), qPrintable(file.errorString()));
        QCOMPARE(QFileInfo::exists(file.recordPath()), recorded);
        QVERIFY(file.write(patterned(std::min(size, FileProtocol::kChunkLimit))));
    }
    // Kept as a window closed mid-download would keep it: only a recorded one is resumed.
    PartialFile again(root.path(), "a.bin");
    QVERIFY(again.open(origin));
    QCOMPARE(again.resumedAt(), recorded ? FileProtocol::kChunkLimit : 0);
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
