#include "transfer/fileanswer.h"

#include "core/bytetext.h"
#include "transfer/fileprotocol.h"
#include "sock/socketsend.h"
#include "share/fileentry.h"

#include <QFile>
#include <QFileInfo>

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
bool isLinkToPartialFile(const QFileInfo &info)
{
    if (!info.isSymLink())
        return false;
    const QString target = QFileInfo(info.canonicalFilePath()).fileName();
    return isPartialFileName(QFile::encodeName(target));
}

} // namespace

QByteArray FileAnswer::announcedPath(const QString &folder, QByteArrayView name)
{
    QByteArray path = QFile::encodeName(folder) + FileProtocol::kPathJoin;
    return path.append(name);
}

QString FileAnswer::servable(const QString &folder, QByteArrayView name)
{
    const QByteArray bareName = name.toByteArray();
    // A file the catalogue leaves out for its name is not served either.
    if (folder.isEmpty() || !FileProtocol::isBareName(bareName) || isPartialFileName(name) ||
        !canCarryName(name))
        return {};
    const QString path = folder + u'/' + QFile::decodeName(bareName);
    const QFileInfo info(path);
    // isFile() is true only for regular files (links followed): never a folder, pipe or device.
    if (!info.isFile() || isLinkToPartialFile(info))
        return {};
    return path;
}

QString FileAnswer::resolveAnnounced(QByteArrayView path, const ServeFolders &folders)
{
    for (const QString &folder : {folders.shareDir, folders.downDir}) {
        if (folder.isEmpty())
            continue;
        const QByteArray prefix = QFile::encodeName(folder) + FileProtocol::kPathJoin;
        if (!path.startsWith(prefix))
            continue;
        const QString real = servable(folder, path.sliced(prefix.size()));
        if (!real.isEmpty())
            return real;
    }
    return {};
}

bool FileAnswer::namesFile(QByteArrayView name, const ServeFolders &folders)
{
    return !servable(folders.shareDir, name).isEmpty() ||
           !servable(folders.downDir, name).isEmpty();
}

FileAnswer::Result FileAnswer::answerRequest(QByteArrayView name, const ServeFolders &folders)
{
    for (const QString &folder : {folders.shareDir, folders.downDir}) {
        const QString real = servable(folder, name);
        if (real.isEmpty())
            continue;
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly))
            return failure(cannotOpenText(decodeText(announcedPath(folder, name))));
        return reply(FileProtocol::fileDownStart(file.size(), announcedPath(folder, name)));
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
    if (!source.file.isEmpty() && source.path == path && source.folders == folders &&
        ::lstat(source.file.constData(), &status) == 0 && S_ISREG(status.st_mode))
        return true;
    source = ChunkSource{};
    const QString real = resolveAnnounced(path, folders);
    if (real.isEmpty())
        return false;
    source = ChunkSource{path.toByteArray(), folders, QFile::encodeName(real)};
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
