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
    // Reads the record at path; nothing for a link, a file too large to be one, or a bad one.
    static std::optional<Contents> read(const QByteArray &path);

    // Writes a new record at path (which must not exist), flushed to the disk; returns its open
    // descriptor for later updates, or -errno.
    static int create(const QByteArray &path, const Contents &contents);
    // Opens an existing record for updates; -errno when it cannot be.
    static int openForUpdate(const QByteArray &path);
    // Rewrites the length of the open record fd and flushes it; 0 or an errno value.
    static int updateLength(int fd, qint64 length);
};
