#include "transfer/fileanswer.h"

#include "transfer/fileprotocol.h"
#include "share/fileentry.h"

#include <QFile>
#include <QFileInfo>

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

QByteArray FileAnswer::announcedPath(const QString &folder, const QByteArray &name)
{
    return QFile::encodeName(folder) + FileProtocol::kPathJoin + name;
}

QString FileAnswer::servable(const QString &folder, const QByteArray &name)
{
    if (folder.isEmpty() || !FileProtocol::isBareName(name) || isPartialFileName(name))
        return {};
    const QString path = folder + u'/' + QFile::decodeName(name);
    const QFileInfo info(path);
    // isFile() is true only for regular files (links followed): never a folder, pipe or device.
    if (!info.isFile() || isLinkToPartialFile(info))
        return {};
    return path;
}

QString FileAnswer::resolveAnnounced(const QByteArray &path, const ServeFolders &folders)
{
    for (const QString &folder : {folders.shareDir, folders.downDir}) {
        if (folder.isEmpty())
            continue;
        const QByteArray prefix = QFile::encodeName(folder) + FileProtocol::kPathJoin;
        if (!path.startsWith(prefix))
            continue;
        const QString real = servable(folder, path.mid(prefix.size()));
        if (!real.isEmpty())
            return real;
    }
    return {};
}

FileAnswer::Result FileAnswer::answerRequest(const QByteArray &name, const ServeFolders &folders)
{
    for (const QString &folder : {folders.shareDir, folders.downDir}) {
        const QString real = servable(folder, name);
        if (real.isEmpty())
            continue;
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly))
            return failure(cannotOpenText(QString::fromLocal8Bit(announcedPath(folder, name))));
        return reply(FileProtocol::fileDownStart(file.size(), announcedPath(folder, name)));
    }
    return reply(FileProtocol::fileNotFound());
}

FileAnswer::Result FileAnswer::answerChunk(const QByteArray &path, const QByteArray &offsetText,
                                           const ServeFolders &folders)
{
    qint64 offset = 0;
    if (!FileProtocol::parseNumber(offsetText, &offset))
        return failure(FileProtocol::invalidNumberText(offsetText));
    if (offset < 0)
        return reply(FileProtocol::fileNotFound());
    const QString real = resolveAnnounced(path, folders);
    if (real.isEmpty())
        return reply(FileProtocol::fileNotFound());
    QFile file(real);
    if (!file.open(QIODevice::ReadOnly))
        return failure(cannotOpenText(QString::fromLocal8Bit(path)));
    const qint64 remaining = file.size() - offset;
    const qint64 length = std::clamp<qint64>(remaining, 0, FileProtocol::kChunkLimit);
    QByteArray bytes;
    if (length > 0 && file.seek(offset))
        bytes = file.read(length);
    // The header carries what was read, so a file cut short meanwhile still frames correctly.
    return reply(FileProtocol::fileDownloadingHeader(bytes.size()) + bytes);
}
