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

QByteArray realPathOf(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    ::free(real);
    return out;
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
    const QByteArray root = realPathOf(QFile::encodeName(folder));
    const QByteArray real = realPathOf(path);
    if (root.isEmpty() || real.isEmpty())
        return {};
    if (root != "/" &&
        !(real.startsWith(root) && real.size() > root.size() && real.at(root.size()) == '/'))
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

FileAnswer::Result FileAnswer::answerRequest(QByteArrayView name, const ServeFolders &folders)
{
    for (const QString &folder : {folders.shareDir, folders.downDir}) {
        const QByteArray real =
            servable(folder, name, folder == folders.shareDir ? Depth::Subfolders : Depth::Folder);
        if (real.isEmpty())
            continue;
        const int fd = ::open(real.constData(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        const bool opened = fd >= 0 && ::fstat(fd, &status) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!opened)
            return failure(cannotOpenText(decodeText(announcedPath(folder, name))));
        return reply(FileProtocol::fileDownStart(status.st_size, announcedPath(folder, name)));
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

bool FileAnswer::findChunkFile(QByteArrayView path, const ServeFolders &folders,
                               ChunkSource &source)
{
    // lstat: a link is checked the long way on every request, since where it leads may change.
    struct stat status;
    // The same file as before, not only the same name: a folder on the way that was swapped for
    // a link since would lead to another file, which is then checked the long way too.
    if (!source.file.isEmpty() && source.path == path && source.folders == folders &&
        ::lstat(source.file.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
        quint64(status.st_dev) == source.device && quint64(status.st_ino) == source.inode)
        return true;
    source = ChunkSource{};
    const QByteArray real = resolveAnnounced(path, folders);
    if (real.isEmpty() || ::stat(real.constData(), &status) != 0)
        return false;
    source = ChunkSource{path.toByteArray(), folders, real, quint64(status.st_dev),
                         quint64(status.st_ino)};
    return true;
}

FileAnswer::OpenChunk::~OpenChunk()
{
    if (fd >= 0)
        ::close(fd);
}

QString FileAnswer::openChunkInto(QByteArrayView path, QByteArrayView offsetText,
                                  const ServeFolders &folders, ChunkSource &source,
                                  OpenChunk &chunk, QByteArray &reply)
{
    qint64 offset = 0;
    if (!FileProtocol::parseNumber(offsetText, &offset))
        return FileProtocol::invalidNumberText(offsetText);
    if (offset < 0 || !findChunkFile(path, folders, source)) {
        reply = FileProtocol::fileNotFound();
        return {};
    }
    const QString failed = openChunkFile(path, offset, source.file, chunk);
    if (failed.isEmpty())
        FileProtocol::fileDownloadingHeaderInto(chunk.length, reply);
    return failed;
}

QString FileAnswer::openChunkFile(QByteArrayView path, qint64 offset, const QByteArray &file,
                                  OpenChunk &chunk)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return cannotOpenText(decodeText(path));
    }
    chunk.fd = fd;
    chunk.offset = offset;
    chunk.length = std::clamp<qint64>(status.st_size - offset, 0, FileProtocol::kChunkLimit);
    return {};
}
