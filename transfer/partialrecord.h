#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What the bytes of a partial file belong to: the server's address, the path it announced and
// the size it announced. A later download resumes the bytes only when all three are the same.
struct PartialOrigin
{
    QByteArray address;
    QByteArray path;
    qint64 size = 0;

    bool operator==(const PartialOrigin &) const = default;
};

// The record beside a partial file, ".<name>.mornet-part.info": a few lines of text naming the
// origin of the bytes and how many of them are known to be on the disk. Only that many are ever
// resumed: bytes written after the last flush may be missing or zeros after a power loss.
//
// The length stands on the second line at a fixed offset, in a field of fixed width, so that it
// is updated by one small write in place that cannot leave the record half old and half new
// within a sector. Plain code over file descriptors; errors come back as errno values.
class PartialRecord
{
public:
    // A record is a few short lines; anything longer is not one of ours.
    static constexpr qint64 kLimit = 64 * 1024;

    struct Contents
    {
        PartialOrigin origin;
        qint64 length = 0; // bytes of the partial file known to be on the disk
    };

    static QByteArray text(const Contents &contents);
    static std::optional<Contents> parse(const QByteArray &text);
    // Reads the record at path; nothing for a link, a pipe or device, a second name of another
    // file, a file too large to be one, or a bad one.
    static std::optional<Contents> read(const QByteArray &path);

    // Opens a file a download keeps (a partial file or its record) with flags (O_RDONLY or
    // O_RDWR): never through a symbolic link, never blocking (a pipe planted under the name
    // would hold the event loop in open() until someone writes to it), and only a regular file
    // with no other name: written through a hard link, a resume would change a file outside
    // the download folder. The open descriptor, or -errno (ENXIO for a pipe, device or folder,
    // EMLINK for a file with more than one name).
    static int openOwnFile(const QByteArray &path, int flags);
    // What lies under path: nothing, a file of our own (regular, one name), something else, or
    // not known (the look failed for another reason than that nothing is there).
    enum class Found { Nothing, OwnFile, Foreign, Unknown };
    static Found lookAt(const QByteArray &path);

    // Writes a new record at path (which must not exist), flushed to the disk; returns its open
    // descriptor for later updates, or -errno.
    static int create(const QByteArray &path, const Contents &contents);
    // Opens an existing record for updates; -errno when it cannot be.
    static int openForUpdate(const QByteArray &path);
    // Rewrites the length of the open record fd and flushes it; 0 or an errno value.
    static int updateLength(int fd, qint64 length);
};
