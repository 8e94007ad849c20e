#include "transfer/fileanswer.h"

#include "core/bytetext.h"
#include "transfer/fileprotocol.h"
#include "sock/socketsend.h"
#include "share/fileentry.h"
#include "share/sharescan.h"

#include <QFile>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileAnswer::Result reply(const QByteArray &bytes)
{
    return FileAnswer::Result{bytes, {}};
}

FileAnswer::Result failure(const QString &text)
{
    return FileAnswer::Result{{}, text};
}

QString cannotOpenText(const QString &path)
{
    return QStringLiteral("Cannot open file %1").arg(path);
}

// A download's bytes are whole only once it has completed: a link to its partial file must not
// serve them either.
bool isLinkToPartialFile(const QByteArray &path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return false;
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return false;
    const QByteArrayView target(real);
    const bool partial = isPartialFileName(target.sliced(target.lastIndexOf('/') + 1));
    ::free(real);
    return partial;
}

} // namespace

QByteArray FileAnswer::announcedPath(const QString &folder, QByteArrayView name)
{
    QByteArray path = QFile::encodeName(folder) + FileProtocol::kPathJoin;
    return path.append(name);
}

QByteArray FileAnswer::servable(const QString &folder, QByteArrayView name, Depth depth)
{
    // A file the catalogue does not announce for its name is not served either. Any other name
    // of one file in the folder is, ":" and "\\" included: on this system they are letters.
    if (folder.isEmpty() || !FileProtocol::isLocalName(name) || isPartialFileName(name) ||
        !canCarryName(name))
        return {};
    // The name's bytes as they are, UTF-8 or not: they are the name on disk.
    QByteArray path = QFile::encodeName(folder) + '/';
    path.append(name);
    struct stat status;
    // Regular files only (links followed): never a folder, pipe or device.
    if (::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
        !isLinkToPartialFile(path))
        return path;
    // Not a file of that name in the folder itself: the name of a file in a subfolder, as the
    // scan announces it.
    if (depth == Depth::Subfolders && name.contains(FileProtocol::kPathJoin))
        return inSubfolder(folder, name);
    return {};
}

QByteArray FileAnswer::inSubfolder(const QString &folder, QByteArrayView name)
{
    const QList<QByteArray> parts = name.toByteArray().split(FileProtocol::kPathJoin);
    if (parts.size() - 1 > kMaxShareDepth)
        return {};
    QByteArray path = QFile::encodeName(folder);
    for (const QByteArray &part : parts) {
        // No "..", no empty part that would make the path absolute or skip a level.
        if (!FileProtocol::isLocalName(part))
            return {};
        path.append('/').append(part);
    }
    if (isPartialFileName(parts.constLast()))
        return {};
    struct stat status;
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        isLinkToPartialFile(path))
        return {};
    // Wherever links on the way lead, the file must lie inside the shared folder.
    const QByteArray root = realPath(QFile::encodeName(folder));
    if (root.isEmpty() || !isInside(realPath(path), root))
        return {};
    return path;
}

QByteArray FileAnswer::resolveAnnounced(QByteArrayView path, const ServeFolders &folders)
{
    for (const QString &folder : {folders.shareDir, folders.downDir}) {
        if (folder.isEmpty())
            continue;
        const QByteArray prefix = QFile::encodeName(folder) + FileProtocol::kPathJoin;
        if (!path.startsWith(prefix))
            continue;
        const QByteArray real =
            servable(folder, path.sliced(prefix.size()),
                     folder == folders.shareDir ? Depth::Subfolders : Depth::Folder);
        if (!real.isEmpty())
            return real;
    }
    return {};
}

bool FileAnswer::namesFile(QByteArrayView name, const ServeFolders &folders)
{
    return !servable(folders.shareDir, name, Depth::Subfolders).isEmpty() ||
           !servable(folders.downDir, name, Depth::Folder).isEmpty();
}

int FileAnswer::openServed(const QByteArray &file, struct stat *status)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

FileAnswer::Result FileAnswer::answerRequest(QByteArrayView name, const ServeFolders &folders,
                                             ChunkSource *source)
{
    for (const QString &folder : {folders.shareDir, folders.downDir}) {
        const QByteArray real =
            servable(folder, name, folder == folders.shareDir ? Depth::Subfolders : Depth::Folder);
        if (real.isEmpty())
            continue;
        const QByteArray path = announcedPath(folder, name);
        ChunkSource own;
        ChunkSource &kept = source ? *source : own;
        if (!openSource(kept, path, folders, real))
            return failure(cannotOpenText(decodeText(path)));
        return reply(FileProtocol::fileDownStart(kept.size, path));
    }
    return reply(FileProtocol::fileNotFound());
}

FileAnswer::Result FileAnswer::answerChunk(QByteArrayView path, QByteArrayView offsetText,
                                           const ServeFolders &folders)
{
    ChunkSource source;
    OpenChunk chunk;
    QByteArray bytes;
    const QString failed = openChunkInto(path, offsetText, folders, source, chunk, bytes);
    if (!failed.isEmpty())
        return failure(failed);
    // The chunk's bytes; of a file cut short since its length was taken, as many as are left.
    if (chunk.fd >= 0)
        appendFileBytes(chunk.fd, chunk.offset, chunk.length, bytes);
    return reply(bytes);
}

void FileAnswer::ChunkSource::reset()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    path.clear();
    file.clear();
    folders = {};
}

bool FileAnswer::ChunkSource::unchanged() const
{
    struct stat open;
    struct stat named;
    return ::fstat(fd, &open) == 0 && open.st_size == size && open.st_mtim.tv_sec == changedSec &&
           open.st_mtim.tv_nsec == changedNsec && ::stat(file.constData(), &named) == 0 &&
           quint64(named.st_dev) == device && quint64(named.st_ino) == inode;
}

bool FileAnswer::openSource(ChunkSource &source, QByteArrayView path, const ServeFolders &folders,
                            const QByteArray &file)
{
    source.reset();
    struct stat status;
    const int fd = openServed(file, &status);
    if (fd < 0)
        return false;
    source.path = path.toByteArray();
    source.folders = folders;
    source.file = file;
    source.fd = fd;
    source.device = quint64(status.st_dev);
    source.inode = quint64(status.st_ino);
    source.size = status.st_size;
    source.changedSec = status.st_mtim.tv_sec;
    source.changedNsec = status.st_mtim.tv_nsec;
    return true;
}

FileAnswer::Source FileAnswer::findChunkFile(QByteArrayView path, const ServeFolders &folders,
                                             ChunkSource &source)
{
    if (source.fd >= 0 && source.path == path && source.folders == folders)
        return source.unchanged() ? Source::Open : Source::Changed;
    source.reset();
    const QByteArray real = resolveAnnounced(path, folders);
    if (real.isEmpty())
        return Source::None;
    return openSource(source, path, folders, real) ? Source::Open : Source::Unopenable;
}

QString FileAnswer::openChunkInto(QByteArrayView path, QByteArrayView offsetText,
                                  const ServeFolders &folders, ChunkSource &source,
                                  OpenChunk &chunk, QByteArray &reply)
{
    qint64 offset = 0;
    if (!FileProtocol::parseNumber(offsetText, &offset))
        return FileProtocol::invalidNumberText(offsetText);
    const Source found = offset < 0 ? Source::None : findChunkFile(path, folders, source);
    if (found == Source::Unopenable)
        return cannotOpenText(decodeText(path));
    if (found != Source::Open) {
        // The bytes sent so far belong to the file as it was: none of another may follow them.
        if (found == Source::Changed)
            source.reset();
        reply = FileProtocol::fileNotFound();
        return {};
    }
    chunk.fd = source.fd;
    chunk.offset = offset;
    chunk.length = std::clamp<qint64>(source.size - offset, 0, FileProtocol::kChunkLimit);
    FileProtocol::fileDownloadingHeaderInto(chunk.length, reply);
    return {};
}
