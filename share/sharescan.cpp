#include "share/sharescan.h"

#include "share/fileentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<QByteArray> scanShareDir(const QString &directory, const QByteArray &hostAddress)
{
    QList<QByteArray> entries;
    // QDir("") is the working folder; an empty setting must not scan anything.
    if (directory.isEmpty())
        return entries;
    const QDir dir(directory);
    // QDir::Files without QDir::System leaves out sockets, pipes, devices and broken links;
    // links to files are listed and QFileInfo reports their target's type and size.
    const QFileInfoList infos =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &info : infos) {
        const QByteArray name = QFile::encodeName(info.fileName());
        // A download under way or cut short is not a file anyone can fetch.
        if (!info.isFile() || info.size() <= 0 || isPartialFileName(name))
            continue;
        entries.append(fileEntry(hostAddress, name, info.size()));
    }
    return entries;
}
