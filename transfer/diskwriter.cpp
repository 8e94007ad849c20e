#include "transfer/diskwriter.h"

#include "transfer/partialfile.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <sys/eventfd.h>
#include <unistd.h>

DiskWriter::DiskWriter(QObject *parent) : QObject(parent)
{}

DiskWriter::~DiskWriter()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    for (char *slot : m_slots)
        std::free(slot);
    // The notifier goes before the descriptor it watches.
    delete m_notifier;
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

QString DiskWriter::start()
{
    // The slots, the thread and its wake-up are made at the first download, not for every
    // downloader that never downloads (a benchmark makes a hundred).
    if (m_thread.joinable())
        return {};
    for (int i = 0; i < kSlots; ++i) {
        if (!m_slots[std::size_t(i)])
            m_slots[std::size_t(i)] = static_cast<char *>(
                std::aligned_alloc(std::size_t(kSlotAlign), std::size_t(kSlotBytes)));
        if (!m_slots[std::size_t(i)])
            return qt_error_string(ENOMEM);
        // Taken from the back: the slot given back last is used again first, so a disk that
        // keeps up leaves the rest of the ring untouched and out of the resident memory.
        m_free[std::size_t(i)] = kSlots - 1 - i;
    }
    m_freeCount = kSlots;
    if (m_eventFd < 0)
        m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_eventFd < 0)
        return qt_error_string(errno);
    if (!m_notifier) {
        m_notifier = new QSocketNotifier(m_eventFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &DiskWriter::onPoked);
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &error) {
        return qt_error_string(error.code().value());
    }
    return {};
}

void DiskWriter::mustStart()
{
    // The downloader starts the writer before it takes a slot or gives a job: only a caller that
    // skipped start() gets here with a writer that cannot run.
    if (const QString why = start(); !why.isEmpty())
        qFatal("the disk writer cannot start: %s", qPrintable(why));
}

int DiskWriter::takeSlot()
{
    mustStart();
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_freeCount == 0) {
        m_wantSlot = true;
        return -1;
    }
    return m_free[std::size_t(--m_freeCount)];
}

void DiskWriter::giveBack(int slot)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_free[std::size_t(m_freeCount++)] = slot;
}

void DiskWriter::write(PartialFile *file, int slot, qint64 from, qint64 length)
{
    submit({Op::Write, file, slot, from, length});
}

void DiskWriter::keep(PartialFile *file)
{
    submit({Op::Keep, file, -1, 0, 0});
}

void DiskWriter::commit(PartialFile *file)
{
    submit({Op::Commit, file, -1, 0, 0});
}

void DiskWriter::discard(PartialFile *file)
{
    submit({Op::Discard, file, -1, 0, 0});
}

void DiskWriter::barrier()
{
    submit({Op::Barrier, nullptr, -1, 0, 0});
}

void DiskWriter::submit(const Job &job)
{
    mustStart();
    bool wake = true;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Bounded by construction: a write holds a slot, and ends are few.
        Q_ASSERT(m_jobCount < kJobs);
        m_jobs[std::size_t((m_jobHead + m_jobCount) % kJobs)] = job;
        ++m_jobCount;
        // Waking a writer that sleeps costs both threads a switch: a write waits for company
        // unless it has waited kWakeDelay already. Anything but a write wakes it at once.
        const auto now = std::chrono::steady_clock::now();
        wake = job.op != Op::Write || m_jobCount >= kWakeBatch || now - m_lastWake >= kWakeDelay;
        if (wake)
            m_lastWake = now;
    }
    if (wake)
        m_wake.notify_one();
}

void DiskWriter::waitForAll()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock<std::mutex> hold(m_lock);
    m_hurry = true;
    m_wake.notify_one();
    m_idle.wait(hold, [this] { return m_jobCount == 0 && !m_busy && m_renamedCount == 0; });
    m_hurry = false;
}

void DiskWriter::run()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        if (m_renamedCount > 0 &&
            (m_stop || m_hurry || m_renamedCount == kFolderBatch ||
             std::chrono::steady_clock::now() >= m_firstRenamed + kFolderWait)) {
            reportRenamed(hold);
            continue;
        }
        if (m_jobCount == 0) {
            if (m_stop)
                return; // stopped, with every job run and told
            const auto due = [this] {
                return m_jobCount > 0 || m_stop || (m_hurry && m_renamedCount > 0);
            };
            // A write given within kWakeDelay of the last wake-up does not wake the writer
            // (submit): until then it looks by itself, so that no write waits longer; after
            // that, the next write wakes it.
            auto until = std::chrono::steady_clock::time_point::max();
            if (std::chrono::steady_clock::now() < m_lastWake + kWakeDelay)
                until = m_lastWake + kWakeDelay;
            if (m_renamedCount > 0)
                until = std::min(until, m_firstRenamed + kFolderWait);
            if (until == std::chrono::steady_clock::time_point::max())
                m_wake.wait(hold, due);
            else
                m_wake.wait_until(hold, until, due);
            continue;
        }
        const Job job = m_jobs[std::size_t(m_jobHead)];
        m_jobHead = (m_jobHead + 1) % kJobs;
        --m_jobCount;
        m_busy = true;
        hold.unlock();
        Done done = execute(job);
        hold.lock();
        m_busy = false;
        bool tell = false;
        if (job.op == Op::Write) {
            m_free[std::size_t(m_freeCount++)] = job.slot;
            tell = std::exchange(m_wantSlot, false);
        }
        if (job.op == Op::Commit && done.ok) {
            // Renamed; told once its folder is flushed.
            if (m_renamedCount == 0)
                m_firstRenamed = std::chrono::steady_clock::now();
            m_renamed[std::size_t(m_renamedCount++)] = std::move(done);
        } else if (job.op != Op::Write || !done.ok) {
            // A write that went well says nothing but that its slot is free. Anything else is
            // told after the renames held back, which came before it.
            if (m_renamedCount > 0)
                reportRenamed(hold);
            tellDone(std::move(done));
            tell = true;
        }
        if (m_jobCount == 0 && m_renamedCount == 0)
            m_idle.notify_all();
        if (tell) {
            hold.unlock();
            poke();
            hold.lock();
        }
    }
}

void DiskWriter::tellDone(Done &&done)
{
    Q_ASSERT(m_doneCount < kJobs);
    m_done[std::size_t((m_doneHead + m_doneCount) % kJobs)] = std::move(done);
    ++m_doneCount;
}

void DiskWriter::reportRenamed(std::unique_lock<std::mutex> &hold)
{
    // waitForAll() waits while m_renamedCount is not 0, through the flush too.
    const int count = m_renamedCount;
    hold.unlock();
    // Each folder once: a queue downloads into one folder, unless the user changed it meanwhile.
    for (int i = 0; i < count; ++i) {
        const PartialFile *file = m_renamed[std::size_t(i)].file;
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j)
            seen = m_renamed[std::size_t(j)].file->sameFolder(*file);
        if (!seen)
            file->syncFolder();
    }
    hold.lock();
    for (int i = 0; i < count; ++i)
        tellDone(std::move(m_renamed[std::size_t(i)]));
    m_renamedCount = 0;
    if (m_jobCount == 0)
        m_idle.notify_all();
    hold.unlock();
    poke();
    hold.lock();
}

DiskWriter::Done DiskWriter::execute(const Job &job)
{
    Done done{job.op, job.file, true, QString(), 0};
    if (job.op == Op::Barrier)
        return done;
    PartialFile &file = *job.file;
    const bool failedBefore = m_failed == job.file;
    switch (job.op) {
    case Op::Write:
        // After a failed write the file has a hole where those bytes belong: nothing after it
        // is written, and the failure was told once.
        if (failedBefore)
            return done;
        if (!file.write(QByteArrayView(slotData(job.slot) + job.from, job.length))) {
            m_failed = job.file;
            m_failure = file.errorString();
            done.ok = false;
            done.error = m_failure;
        }
        break;
    case Op::Keep:
        // What the file took before a failed write is kept all the same: keep() vouches only
        // for what is there.
        done.ok = file.keep();
        done.error = file.errorString();
        break;
    case Op::Commit:
        if (failedBefore) {
            file.discard();
            done.ok = false;
            done.error = m_failure;
            done.writeFailed = true;
        } else if (!file.commit(PartialFile::Folder::Leave)) {
            done.ok = false;
            done.error = file.errorString();
            file.discard();
        }
        break;
    case Op::Discard:
        file.discard();
        break;
    case Op::Barrier:
        break;
    }
    // What a kept file leaves for the next Down is what its record vouches for.
    done.size = job.op == Op::Keep ? file.recordedSize() : file.size();
    if (job.op != Op::Write && failedBefore) {
        m_failed = nullptr;
        m_failure.clear();
    }
    return done;
}

void DiskWriter::poke()
{
    const std::uint64_t one = 1;
    // A counter that is already set wakes the reader all the same: a full one needs no more.
    (void)!::write(m_eventFd, &one, sizeof one);
}

void DiskWriter::onPoked()
{
    std::uint64_t count = 0;
    (void)!::read(m_eventFd, &count, sizeof count);
    for (;;) {
        Done done;
        bool slotsBack = false;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            slotsBack = m_freeCount > 0;
            if (m_doneCount == 0) {
                if (slotsBack)
                    break;
                return;
            }
            done = std::move(m_done[std::size_t(m_doneHead)]);
            m_doneHead = (m_doneHead + 1) % kJobs;
            --m_doneCount;
        }
        emit finished(done);
    }
    emit slotFreed();
}
