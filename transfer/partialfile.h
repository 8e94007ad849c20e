#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The file one download writes into: ".<name>.mornet-part" beside its target "<name>" in the
// download folder. The target is touched only by commit(), which makes the bytes durable and
// renames the partial file over the target in one step: a target is never seen half-written,
// and a file of that name that was there before survives every download that does not complete.
//
// Writes go straight to the system, with no buffer in between, so a failure shows at the write
// that met it; errorString() then holds the system's reason ("No space left on device").
// Plain code: no QObject, no socket. Runs wherever its owner runs.
class PartialFile
{
public:
    // Written bytes are handed to the disk in steps of this size as they come, at most two steps
    // in flight, so the flush at the commit finds little left to do and never holds the event
    // loop up for long, however slow the disk.
    static constexpr qint64 kWritebackStep = 4 * 1024 * 1024;

    // folder is the download folder; name a bare file name.
    PartialFile(const QString &folder, const QByteArray &name);
    // Discards the partial file unless it was committed.
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    QString targetPath() const { return m_targetPath; }
    QString partialPath() const { return m_partialPath; }
    // The system's reason for the last failure.
    QString errorString() const { return m_error; }

    // Creates the partial file anew, empty; a stale one of that name (left by a copy that was
    // killed) is replaced. Fails when the target is a folder, which no download can replace.
    bool create();
    // Writes all of bytes at the end of the file.
    bool write(QByteArrayView bytes);
    // Flushes the file to the disk, closes it and renames it over the target.
    bool commit();
    // Closes and deletes the partial file if this object created it; the target stays as it is.
    void discard();

private:
    bool fail(int error);
    void closeFile();
    void startWriteback();

    QString m_targetPath;
    QString m_partialPath;
    QString m_error;
    int m_fd = -1;
    bool m_created = false;
    qint64 m_size = 0; // bytes written so far
    qint64 m_handedToDisk = 0; // bytes whose write-back has been started
    qint64 m_onDisk = 0; // bytes whose write-back has been waited for
};
