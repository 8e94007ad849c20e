#pragma once

#include "transfer/partialrecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// The names a download writes under in its folder: the partial file and its record, named after
// the target's name on disk. Where the record's full name ".<name>.mornet-part.info" would pass
// nameMax (the file system's limit on one name), both take a shorter name made of the front of
// the target's name and a hash of all of it, still hidden and still a partial file's name: every
// name that can be shared can be downloaded.
struct PartialNames
{
    QByteArray partial;
    QByteArray record;
};
PartialNames partialNamesFor(const QByteArray &localName, qsizetype nameMax);

// The target's name on disk for a name as announced and as shown: the shown form in UTF-8, so
// that the user's file manager shows a name sent in code page 949 right; where that passes
// nameMax (a name in code page 949 grows by half in UTF-8), the announced bytes as they are. A
// name holding bytes that no encoding reads (shown as U+FFFD) takes the escaped form instead
// (escapedName), so that two such names stay two files; where that passes nameMax, the
// announced bytes as they are.
QByteArray localNameFor(const QByteArray &announced, const QString &shown, qsizetype nameMax);
// name with "%" and every byte of 0x80 and up written as "%" and two upper-case hexadecimal
// digits: "\x80.txt" is "%80.txt", "50%.txt" is "50%25.txt".
QByteArray escapedName(const QByteArray &name);

// The longest name the file system of folder takes, in bytes.
qsizetype nameLimitOf(const QString &folder);

// The file one download writes into: ".<name>.mornet-part" beside its target "<name>" in the
// download folder. The target is touched only by commit(), which makes the bytes durable and
// renames the partial file over the target in one step: a target is never seen half-written,
// and a file of that name that was there before survives every download that does not complete.
//
// Beside the partial file lies its record (PartialRecord), naming its origin and how many of its
// bytes are on the disk. A file of its own rather than an extended attribute: download folders
// sit on USB sticks and network shares whose file systems keep no attributes, and a user who
// copies or deletes the folder by hand sees and handles both files alike. The order is always
// write, flush, then record: while bytes arrive they are flushed and recorded at checkpoints
// (once every checkpoint interval or step), and keep() does the same when a download stops for
// a reason that may pass. A record is made at the first checkpoint: a small file that arrives at
// once never gets one. A later open() trusts no byte past the recorded length: a copy killed, or
// a machine that lost power, between a write and its checkpoint resumes from the checkpoint.
//
// The checkpoints that write() makes run on a thread of their own, one at a time, while writing
// goes on: a flush of the disk's cache takes milliseconds, and waited for in line it held the
// writer, and with it the network, a quarter of a large download. Each vouches for the bytes
// written when it began, which its flush covers; what it found is taken at the next write, or
// at the end of the file (keep, commit, discard, which wait for it), and a flush that failed
// fails that write or that end with its reason.
//
// Writes go straight to the system, with no buffer in between, so a failure shows at the write
// that met it; errorString() then holds the system's reason ("No space left on device").
// Plain code: no QObject, no socket. Runs wherever its owner runs, its checkpoints' flushes aside.
class PartialFile
{
public:
    // Written bytes are handed to the disk in steps of this size as they come, so the flush at
    // the commit finds little left to do and never holds the event loop up for long, however
    // slow the disk.
    static constexpr qint64 kWritebackStep = 4 * 1024 * 1024;
    // How far the disk may lag behind before a write waits for it: two steps, so waits come
    // only from a disk slower than the network, and the flush at the commit finds at most this
    // much left. A window of 64 MiB was measured no faster, and on a slow disk its flush would
    // hold the window up for seconds.
    static constexpr qint64 kWritebackWindow = 2 * kWritebackStep;
    // The most time between two checkpoints while bytes arrive: what a crash can cost a resumed
    // download.
    static constexpr std::chrono::milliseconds kCheckpointInterval{1000};
    // And the most bytes. A flush of the disk's cache writes out all that came since the last
    // one, and a disk may finish no other write meanwhile: measured on a virtual disk, one flush
    // of a second's worth (some 700 MB) held every write 300-600 ms, and with them the network.
    // A checkpoint every 32 MiB spreads that work over the download; a slow disk still gets one
    // a second.
    static constexpr qint64 kCheckpointStep = 32 * 1024 * 1024;

    // Partial files and records left untouched this long are removed at start.
    static constexpr std::chrono::hours kStaleAge{30 * 24};

    // folder is the download folder; name a bare file name as the server announced it, in any
    // encoding, and shown that name as the user sees it (core/bytetext.h by default); the files
    // on disk are named by localNameFor(). What the bytes belong to is matched on the announced
    // bytes, kept in the record.
    PartialFile(const QString &folder, const QByteArray &name);
    PartialFile(const QString &folder, const QByteArray &name, const QString &shown);
    // Closes the files. Bytes written since the last checkpoint are not recorded, so a later
    // open() does not trust them; keep() records them first.
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    QString targetPath() const;
    QString partialPath() const;
    QString recordPath() const;
    // How many bytes of an earlier download open() kept; 0 after create().
    qint64 resumedAt() const { return m_resumedAt; }
    // Whether open(), openKept() or create() left the file open for writing.
    bool isOpen() const { return m_fd >= 0; }
    // Bytes in the file: those kept from before and those written since.
    qint64 size() const { return m_size; }
    // Bytes the record vouches for: flushed to the disk. A checkpoint under way counts once it
    // is taken (finishCheckpoint(), or the next write).
    qint64 recordedSize() const { return m_recorded; }
    // The system's reason for the last failure.
    QString errorString() const { return m_error; }
    // True when open() found something other than a plain file of its own under the partial
    // or record name (a pipe, a device, a folder, a link or a second name of another file) and
    // started anew beside it rather than read or write it.
    bool replacedForeignFile() const { return m_foreignKept; }

    void setCheckpointInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    // Opens the partial file for a download from origin: bytes recorded for that same origin are
    // kept (those past the recorded length dropped) and written on at their end; anything else
    // is replaced (create()).
    bool open(const PartialOrigin &origin);
    // The first half of open(): opens the bytes recorded for origin, if any; false with nothing
    // open when there are none, and create() makes the file.
    bool openKept(const PartialOrigin &origin);
    // Creates the partial file anew, empty, for origin; whatever lay under either name (an
    // earlier download of that name, a link) is replaced. Fails when the target is a folder,
    // which no download can replace.
    bool create(const PartialOrigin &origin = {});
    // Writes all of bytes at the end of the file, and starts a checkpoint when one is due and
    // none is under way. False with the reason when the write failed, or the checkpoint before
    // it.
    bool write(QByteArrayView bytes);
    // Waits for the checkpoint under way, if any, and takes what it found: false with its
    // reason when its flush or its record failed.
    bool finishCheckpoint();
    // Reads length bytes of the file from offset into into (its block reused); false when the
    // file holds fewer.
    bool readBack(qint64 offset, qint64 length, QByteArray &into) const;
    // Makes every byte written durable, records it and closes the file: what a download that
    // stopped for a reason that may pass leaves for the next Down. A file with no byte in it is
    // deleted with its record instead: nothing is left that could be resumed. After a checkpoint
    // that failed, only what the last record vouches for is kept (false, with that reason): the
    // system tells a failed flush once, and a second flush would pass over the lost pages.
    bool keep();
    // Whether commit() flushes the folder for the rename too, or leaves that to syncFolder(),
    // so that one flush of the folder serves the renames of several files.
    enum class Folder { Sync, Leave };
    // Flushes the file to the disk, closes it and renames it over the target; the rename is on
    // the disk once the folder is flushed.
    bool commit(Folder folder = Folder::Sync);
    // Flushes the download folder: the names made and renamed in it are on the disk.
    void syncFolder() const;
    bool sameFolder(const PartialFile &other) const { return m_folder == other.m_folder; }
    // Closes and deletes the partial file and its record if this object opened them; the target
    // stays as it is.
    void discard();

    // Deletes the partial file of name (shown as shown) and its record when the record names
    // address: that server no longer has the file. Those of other servers stay.
    static void discardFrom(const QString &folder, const QByteArray &name, const QString &shown,
                            const QByteArray &address);
    // Deletes partial files and records in folder not written for maxAge; returns how many
    // files went.
    static int removeStale(const QString &folder, std::chrono::seconds maxAge = kStaleAge);

private:
    bool fail(int error);
    bool resume(const PartialOrigin &origin);
    bool targetIsFolder() const;
    enum class Wait { No, Yes };
    bool startCheckpoint(Wait wait);
    void runCheckpoint();
    void closeFiles();
    void startWriteback();

    QByteArray m_folder; // the paths in the system's encoding
    QByteArray m_target;
    QByteArray m_partial;
    QByteArray m_record;
    QString m_error;
    PartialOrigin m_origin;
    int m_fd = -1;
    int m_recordFd = -1;
    bool m_created = false;
    bool m_foreignKept = false;
    // The last look found nothing under either name (resume), so create() removes nothing.
    bool m_nothingKept = false;
    // A checkpoint of this file failed: nothing past the last record is vouched for any more.
    bool m_checkpointFailed = false;
    qint64 m_size = 0; // bytes in the file, those kept from before included
    qint64 m_resumedAt = 0;
    qint64 m_recorded = 0;     // bytes the record vouches for
    qint64 m_handedToDisk = 0; // bytes whose write-back has been started
    qint64 m_onDisk = 0;       // bytes whose write-back has been waited for
    std::chrono::milliseconds m_interval = kCheckpointInterval;
    QElapsedTimer m_sinceCheckpoint;
    // The checkpoint under way. While it runs, its thread reads the names, the origin and the
    // descriptors, which stay as they are until it is finished; it writes only what is here.
    struct Checkpoint
    {
        std::thread thread;
        bool running = false;
        std::atomic<bool> done{false};
        qint64 size = 0;   // what it vouches for: every byte written when it began
        int recordFd = -1; // the record's descriptor, made by it when there was none
        int error = 0;
    };
    Checkpoint m_checkpoint;
};
