#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>

// What the bytes of a partial file belong to: the server's address, the path it announced and
// the size it announced. A later download resumes the bytes only when all three are the same.
struct PartialOrigin
{
    QByteArray address;
    QByteArray path;
    qint64 size = 0;

    bool operator==(const PartialOrigin &) const = default;
};

// The file one download writes into: ".<name>.mornet-part" beside its target "<name>" in the
// download folder. The target is touched only by commit(), which makes the bytes durable and
// renames the partial file over the target in one step: a target is never seen half-written,
// and a file of that name that was there before survives every download that does not complete.
//
// Beside the partial file lies its record, ".<name>.mornet-part.info", a few lines of text naming
// its origin. A file of its own rather than an extended attribute: download folders sit on USB
// sticks and network shares whose file systems keep no attributes, and a user who copies or
// deletes the folder by hand sees and handles both files alike. The record says nothing about
// the length: that is the partial file's own size, which is exactly the bytes written (whole
// chunks), so a copy killed between a write and a record update can never disagree with it.
//
// Writes go straight to the system, with no buffer in between, so a failure shows at the write
// that met it; errorString() then holds the system's reason ("No space left on device").
// Plain code: no QObject, no socket. Runs wherever its owner runs.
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

    // Partial files and records left untouched this long are removed at start.
    static constexpr std::chrono::hours kStaleAge{30 * 24};
    // A record is a few short lines; anything longer is not one of ours.
    static constexpr qint64 kRecordLimit = 64 * 1024;

    // folder is the download folder; name a bare file name as the server announced it, in any
    // encoding. The files on disk are named with its shown form in UTF-8 (core/bytetext.h), so
    // the user's file manager shows a name sent in code page 949 right; what the bytes belong
    // to is matched on the announced bytes, kept in the record.
    PartialFile(const QString &folder, const QByteArray &name);
    // Closes the file and keeps it with its record, unless it was committed or discarded: a
    // download that stopped for a reason that may pass (the window closed, the server went
    // away) goes on from there next time.
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    QString targetPath() const { return m_targetPath; }
    QString partialPath() const { return m_partialPath; }
    QString recordPath() const { return m_recordPath; }
    // How many bytes of an earlier download open() kept; 0 after create().
    qint64 resumedAt() const { return m_resumedAt; }
    // Bytes in the file: those kept from before and those written since.
    qint64 size() const { return m_size; }
    // The system's reason for the last failure.
    QString errorString() const { return m_error; }

    // Opens the partial file for a download from origin: one recorded for that same origin and no
    // longer than its size is kept and written on at its end; any other is replaced (create()).
    bool open(const PartialOrigin &origin);
    // Creates the partial file anew, empty, and records origin when the file is larger than one
    // chunk (a smaller one is never resumed); whatever lay under either name
    // (an earlier download of that name, a link) is replaced. Fails when the target is a folder,
    // which no download can replace.
    bool create(const PartialOrigin &origin = {});
    // Writes all of bytes at the end of the file.
    bool write(QByteArrayView bytes);
    // Flushes the file to the disk, closes it and renames it over the target.
    bool commit();
    // Closes and deletes the partial file and its record if this object opened them; the target
    // stays as it is.
    void discard();

    // Deletes the partial file of name and its record when the record names address: that
    // server no longer has the file. Those of other servers stay.
    static void discardFrom(const QString &folder, const QByteArray &name,
                            const QByteArray &address);
    // Deletes partial files and records in folder not written for maxAge; returns how many
    // files went.
    static int removeStale(const QString &folder, std::chrono::seconds maxAge = kStaleAge);

private:
    bool fail(int error);
    bool resume(const PartialOrigin &origin);
    bool writeRecord(const PartialOrigin &origin);
    void closeFile();
    void startWriteback();

    QString m_targetPath;
    QString m_partialPath;
    QString m_recordPath;
    QString m_error;
    int m_fd = -1;
    bool m_created = false;
    qint64 m_size = 0; // bytes in the file, those kept from before included
    qint64 m_resumedAt = 0;
    qint64 m_handedToDisk = 0; // bytes whose write-back has been started
    qint64 m_onDisk = 0;       // bytes whose write-back has been waited for
};
