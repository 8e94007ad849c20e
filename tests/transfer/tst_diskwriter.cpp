#include "transfer/diskwriter.h"
#include "transfer/fullfolder.h"
#include "transfer/partialfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;

QByteArray pattern(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(DiskWriter::Done)

// The writer behind a download: bytes handed over in slots reach the partial file in order,
// the ring bounds what is held, a file's end is reported only once it is done, and a failed
// write spoils nothing that was there before.
class TestDiskWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesInOrderThenCommits();
    void theRingIsBounded();
    void keepRecordsEveryByte();
    void failedWriteEndsTheFile();
    void smallFilesEndInOrder();
    void writesNeedNoEndBehindThem_data();
    void writesNeedNoEndBehindThem();
    void startFailsWithTheSystemsReason();

private:
    // Hands bytes over slot by slot, as the downloader does with the chunks it reads.
    static void hand(DiskWriter &writer, PartialFile &file, const QByteArray &bytes);
    static DiskWriter::Done waitFor(QSignalSpy &finished, DiskWriter::Op op);

    std::optional<QTemporaryDir> m_dir;
};

void TestDiskWriter::init()
{
    qRegisterMetaType<DiskWriter::Done>();
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

void TestDiskWriter::hand(DiskWriter &writer, PartialFile &file, const QByteArray &bytes)
{
    for (qint64 at = 0; at < bytes.size();) {
        int slot = writer.takeSlot();
        if (slot < 0) {
            QSignalSpy freed(&writer, &DiskWriter::slotFreed);
            QVERIFY(freed.wait(kWaitMs));
            slot = writer.takeSlot();
            QVERIFY(slot >= 0);
        }
        const qint64 length = std::min<qint64>(DiskWriter::kSlotBytes - 3, bytes.size() - at);
        // At an offset within the slot, as the bytes after a resumed stretch are.
        std::memcpy(writer.slotData(slot) + 3, bytes.constData() + at, size_t(length));
        writer.write(&file, slot, 3, length);
        at += length;
    }
}

DiskWriter::Done TestDiskWriter::waitFor(QSignalSpy &finished, DiskWriter::Op op)
{
    for (int i = 0;; ++i) {
        while (i >= finished.size()) {
            if (!finished.wait(kWaitMs))
                return {DiskWriter::Op::Write, nullptr, false, QStringLiteral("no report"), -1};
        }
        const auto done = finished.at(i).at(0).value<DiskWriter::Done>();
        if (done.op == op)
            return done;
    }
}

void TestDiskWriter::writesInOrderThenCommits()
{
    const QString folder = m_dir->path();
    const QByteArray content = pattern(20 * DiskWriter::kSlotBytes / 3, 1);
    QVERIFY(QFile(folder + "/a.bin").open(QIODevice::WriteOnly)); // an old file of that name
    DiskWriter writer;
    QSignalSpy finished(&writer, &DiskWriter::finished);
    PartialFile file(folder, "a.bin");
    QVERIFY(file.open({"10.203.44.1", "a.bin", content.size()}));
    hand(writer, file, content);
    writer.commit(&file);
    const DiskWriter::Done done = waitFor(finished, DiskWriter::Op::Commit);
    QVERIFY2(done.ok, qPrintable(done.error));
    QVERIFY(!done.writeFailed);
    QCOMPARE(done.file, &file);
    QCOMPARE(finished.size(), 1); // writes that went well say nothing
    QCOMPARE(readFile(folder + "/a.bin"), content);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"a.bin"});
}

void TestDiskWriter::theRingIsBounded()
{
    DiskWriter writer;
    QSignalSpy freed(&writer, &DiskWriter::slotFreed);
    std::vector<int> taken;
    for (int slot = writer.takeSlot(); slot >= 0; slot = writer.takeSlot())
        taken.push_back(slot);
    QCOMPARE(int(taken.size()), DiskWriter::kSlots);
    std::sort(taken.begin(), taken.end());
    QVERIFY(std::adjacent_find(taken.begin(), taken.end()) == taken.end());
    // A slot written comes back, and the reader that found none learns it.
    PartialFile file(m_dir->path(), "b.bin");
    QVERIFY(file.open({"10.203.44.1", "b.bin", 10}));
    std::memcpy(writer.slotData(taken.front()), "0123456789", 10);
    writer.write(&file, taken.front(), 0, 10);
    QVERIFY(freed.wait(kWaitMs));
    QCOMPARE(writer.takeSlot(), taken.front());
    QCOMPARE(writer.takeSlot(), -1);
    writer.giveBack(taken.back());
    QCOMPARE(writer.takeSlot(), taken.back());
    writer.discard(&file);
    writer.waitForAll();
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDiskWriter::keepRecordsEveryByte()
{
    const QByteArray content = pattern(5 * DiskWriter::kSlotBytes / 2, 2);
    const PartialOrigin origin{"10.203.44.1", "c.bin", content.size() * 2};
    DiskWriter writer;
    QSignalSpy finished(&writer, &DiskWriter::finished);
    {
        PartialFile file(m_dir->path(), "c.bin");
        QVERIFY(file.open(origin));
        hand(writer, file, content);
        writer.keep(&file);
        const DiskWriter::Done done = waitFor(finished, DiskWriter::Op::Keep);
        QVERIFY2(done.ok, qPrintable(done.error));
        QCOMPARE(done.size, content.size());
    }
    // A later download of the same origin goes on from every byte handed over.
    PartialFile again(m_dir->path(), "c.bin");
    QVERIFY(again.open(origin));
    QCOMPARE(again.resumedAt(), content.size());
    QCOMPARE(readFile(again.partialPath()), content);
}

void TestDiskWriter::failedWriteEndsTheFile()
{
    const QString folder = m_dir->path();
    const QByteArray old("the old bytes");
    {
        QFile target(folder + "/d.bin");
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write(old) == old.size());
    }
    const QByteArray content = pattern(6 * DiskWriter::kSlotBytes, 3);
    DiskWriter writer;
    QSignalSpy finished(&writer, &DiskWriter::finished);
    PartialFile file(folder, "d.bin");
    QVERIFY(file.open({"10.203.44.1", "d.bin", content.size()}));
    {
        // Writes past two slots fail as on a full disk; the writer goes on with its other jobs.
        const FileSizeLimit limit(2 * DiskWriter::kSlotBytes);
        hand(writer, file, content);
        writer.commit(&file);
        const DiskWriter::Done done = waitFor(finished, DiskWriter::Op::Commit);
        QVERIFY(!done.ok);
        QCOMPARE(done.error, qt_error_string(EFBIG));
        QVERIFY(done.writeFailed); // the downloader names the write, not the rename
    }
    // The failure was told once, before the end, with the system's reason.
    QCOMPARE(finished.size(), 2);
    const auto first = finished.at(0).at(0).value<DiskWriter::Done>();
    QCOMPARE(first.op, DiskWriter::Op::Write);
    QVERIFY(!first.ok);
    QCOMPARE(first.error, qt_error_string(EFBIG));
    QCOMPARE(readFile(folder + "/d.bin"), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"d.bin"});
}

// A queue of small files: their renames share flushes of the folder, yet every end is told, in
// the order given, and a failure that comes after them is told after them.
void TestDiskWriter::smallFilesEndInOrder()
{
    const QString folder = m_dir->path();
    constexpr int kFiles = DiskWriter::kFolderBatch * 2 + 1;
    DiskWriter writer;
    QSignalSpy finished(&writer, &DiskWriter::finished);
    std::vector<std::unique_ptr<PartialFile>> files;
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray name = "s" + QByteArray::number(i) + ".bin";
        files.push_back(std::make_unique<PartialFile>(folder, name));
        QVERIFY(files.back()->open({"10.203.44.1", name, 100}));
        hand(writer, *files.back(), pattern(100, char(i)));
        writer.commit(files.back().get());
    }
    PartialFile spoilt(folder, "t.bin");
    const QByteArray content = pattern(3 * DiskWriter::kSlotBytes, 9);
    QVERIFY(spoilt.open({"10.203.44.1", "t.bin", content.size()}));
    {
        const FileSizeLimit limit(DiskWriter::kSlotBytes);
        hand(writer, spoilt, content);
        writer.commit(&spoilt);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), kFiles + 2, kWaitMs);
    }
    for (int i = 0; i < kFiles; ++i) {
        const auto done = finished.at(i).at(0).value<DiskWriter::Done>();
        QCOMPARE(done.op, DiskWriter::Op::Commit);
        QCOMPARE(done.file, files[std::size_t(i)].get());
        QVERIFY2(done.ok, qPrintable(done.error));
        QCOMPARE(readFile(files[std::size_t(i)]->targetPath()), pattern(100, char(i)));
    }
    const auto write = finished.at(kFiles).at(0).value<DiskWriter::Done>();
    QCOMPARE(write.op, DiskWriter::Op::Write);
    QVERIFY(!write.ok);
    const auto end = finished.at(kFiles + 1).at(0).value<DiskWriter::Done>();
    QCOMPARE(end.op, DiskWriter::Op::Commit);
    QCOMPARE(end.file, &spoilt);
    QVERIFY(!end.ok);
    QVERIFY(!QFile::exists(spoilt.targetPath()));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), kFiles);
}

void TestDiskWriter::writesNeedNoEndBehindThem_data()
{
    QTest::addColumn<bool>("endBefore");
    QTest::newRow("the writer's first writes") << false;
    QTest::newRow("writes right after another file's end") << true;
}

// Writes are handed over a few at a time, yet a download that stalls after a few chunks, with
// nothing given after them, has them on the disk all the same.
void TestDiskWriter::writesNeedNoEndBehindThem()
{
    QFETCH(bool, endBefore);
    DiskWriter writer;
    QSignalSpy finished(&writer, &DiskWriter::finished);
    PartialFile before(m_dir->path(), "before.bin");
    if (endBefore) {
        QVERIFY(before.open({"10.203.44.1", "before.bin", 10}));
        hand(writer, before, pattern(10, 3));
        writer.commit(&before);
        QVERIFY(waitFor(finished, DiskWriter::Op::Commit).ok);
    }
    const QByteArray content = pattern(3 * (DiskWriter::kSlotBytes - 3), 4);
    PartialFile file(m_dir->path(), "d.bin");
    QVERIFY(file.open({"10.203.44.1", "d.bin", content.size() * 2}));
    hand(writer, file, content);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file.partialPath()).size(), content.size(), kWaitMs);
    QCOMPARE(readFile(file.partialPath()), content);
    writer.discard(&file);
    writer.waitForAll();
}

// With no descriptor left for its wake-up the writer does not run and says why; it runs once
// one is free again.
void TestDiskWriter::startFailsWithTheSystemsReason()
{
    DiskWriter writer;
    {
        const NoDescriptorLeft none;
        QCOMPARE(writer.start(), qt_error_string(EMFILE));
    }
    QCOMPARE(writer.start(), QString());
    PartialFile file(m_dir->path(), "e.bin");
    QVERIFY(file.open({"10.203.44.1", "e.bin", 10}));
    QSignalSpy finished(&writer, &DiskWriter::finished);
    hand(writer, file, "0123456789");
    writer.commit(&file);
    const DiskWriter::Done done = waitFor(finished, DiskWriter::Op::Commit);
    QVERIFY2(done.ok, qPrintable(done.error));
    QCOMPARE(readFile(file.targetPath()), QByteArray("0123456789"));
}

QTEST_GUILESS_MAIN(TestDiskWriter)
#include "tst_diskwriter.moc"
