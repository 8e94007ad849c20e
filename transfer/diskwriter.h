#pragma once

#include "transfer/fileprotocol.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

class PartialFile;
class QSocketNotifier;

// Writes the bytes of downloads on a thread of its own, so that the event loop that reads the
// socket never waits for the disk and the network and the disk work at once.
//
// The bytes pass through a small ring of slots, each large enough for one chunk, allocated once
// (at the first use) and aligned to the page: the reader takes a free slot, reads the socket
// straight into it and hands it over with write(); the writer thread writes it to the partial
// file, starts the checkpoints the file asks for (each flushes on a thread of its own, see
// PartialFile), and gives the slot back. When every slot is with the writer, takeSlot() has none
// and the reader stops asking the server for more until slotFreed: memory stays bounded however
// slow the disk, and nothing is allocated per chunk.
// Writes are handed over a batch at a time (kWakeBatch): until the batch is full, a few chunks
// may wait in their slots for a moment, never for an end of a file, which wakes the writer.
//
// Jobs run in the order they were given. The end of a file is a job too (keep, commit or
// discard), reported by finished() only once it is on the disk: a commit is reported when the
// bytes are flushed, the partial file renamed over the target and the folder flushed. Renames
// wait a moment (kFolderWait, at most kFolderBatch of them) for the next file's, so that one
// flush of the folder serves several small files; ends are still reported in order. A write
// that fails is reported at once; later writes to that file are skipped, and a commit of it
// fails with the same reason (the partial file is then deleted, the target left as it was).
//
// A PartialFile given to a job belongs to the writer until its end is reported: the caller keeps
// the object alive and touches nothing of it but its paths meanwhile. Lives on the thread that
// created it; finished() and slotFreed() are emitted there.
class DiskWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSlots = 32;
    // Renames that share one flush of their folder: at most this many, waiting at most this
    // long after the first. A download that ends alone is reported that much later; a queue of
    // small files flushes its folder once for this many files instead of once each.
    static constexpr int kFolderBatch = 4;
    static constexpr std::chrono::milliseconds kFolderWait{5};
    static constexpr qint64 kSlotAlign = 4096;
    // A writer that sleeps is woken for writes once this many wait, or the first comes this long
    // after the last wake-up, and at once for anything else: at one wake-up per chunk the
    // switches took a sixth of the fetching copy's time. Fewer than kSlots, so that the reader
    // always has a free slot while the writer sleeps.
    static constexpr int kWakeBatch = 16;
    static constexpr std::chrono::milliseconds kWakeDelay{20};
    static constexpr qint64 kSlotBytes =
        (FileProtocol::kChunkLimit + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    static_assert(kWakeBatch < kSlots);

    // Barrier does nothing but report, once every job given before it has run.
    enum class Op { Write, Keep, Commit, Discard, Barrier };
    struct Done
    {
        Op op = Op::Write;
        const PartialFile *file = nullptr;
        bool ok = true;
        QString error;   // the system's reason when !ok
        qint64 size = 0; // bytes in the file after the job; after keep, those it recorded
        // A commit that failed because an earlier write of the file had: error is that write's.
        bool writeFailed = false;
    };

    explicit DiskWriter(QObject *parent = nullptr);
    // Runs every job already given to its end, then stops the thread.
    ~DiskWriter() override;
    DiskWriter(const DiskWriter &) = delete;
    DiskWriter &operator=(const DiskWriter &) = delete;

    // Makes the slots, the thread and its wake-up unless they are made: the system's reason when
    // they cannot be (no memory, no descriptor, no thread left), empty when the writer runs.
    // Called before the first slot or job; may be called again after a failure.
    QString start();
    // A free slot, or -1 when every slot is with the writer (slotFreed follows when one is back).
    int takeSlot();
    char *slotData(int slot) const { return m_slots[std::size_t(slot)]; }
    // Gives a slot taken but not written back, unwritten.
    void giveBack(int slot);

    // Writes length bytes of slot from offset from to the end of file; the slot comes back.
    void write(PartialFile *file, int slot, qint64 from, qint64 length);
    void keep(PartialFile *file);
    void commit(PartialFile *file);
    void discard(PartialFile *file);
    void barrier();
    // Blocks until every job given has run: for the end of the program only.
    void waitForAll();

signals:
    void finished(const DiskWriter::Done &done);
    void slotFreed();

private:
    struct Job
    {
        Op op = Op::Write;
        PartialFile *file = nullptr;
        int slot = -1;
        qint64 from = 0;
        qint64 length = 0;
    };
    // Every slot in a write, and a few ends of files at once: more ends are never pending, since
    // a download's end is given once, and only the downloads being flushed (Downloader's
    // kMaxFlushing) and the one under way can have theirs given.
    static constexpr int kJobs = kSlots + 8;

    void submit(const Job &job);
    void run();
    Done execute(const Job &job);
    // Flushes the folders of the renamed files and reports them; with m_lock held.
    void reportRenamed(std::unique_lock<std::mutex> &hold);
    void tellDone(Done &&done);
    void poke();
    void onPoked();
    void mustStart();

    std::array<char *, kSlots> m_slots{};
    QSocketNotifier *m_notifier = nullptr;
    int m_eventFd = -1;
    std::thread m_thread;

    // Everything below is shared between the two threads and guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_wake; // for the writer: a job, or the stop
    std::condition_variable m_idle; // for waitForAll
    std::array<Job, kJobs> m_jobs{};
    int m_jobHead = 0;
    int m_jobCount = 0;
    bool m_busy = false; // the writer runs a job
    std::array<Done, kJobs> m_done{};
    int m_doneHead = 0;
    int m_doneCount = 0;
    std::array<int, kSlots> m_free{};
    int m_freeCount = 0;
    bool m_wantSlot = false;
    bool m_stop = false;
    std::chrono::steady_clock::time_point m_lastWake;
    bool m_hurry = false; // waitForAll: renames are not held back
    // Commits whose file is renamed and whose folder is not yet flushed, in order.
    std::array<Done, kFolderBatch> m_renamed{};
    int m_renamedCount = 0;
    std::chrono::steady_clock::time_point m_firstRenamed;
    // The writer thread's own: the file whose write failed, and why.
    const PartialFile *m_failed = nullptr;
    QString m_failure;
};
