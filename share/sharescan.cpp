#include "share/sharescan.h"

#include "core/messagedisplay.h"
#include "share/fileentry.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Closes the listing however the scan ends.
struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

bool isDotEntry(QByteArrayView name)
{
    return name == "." || name == "..";
}

// One line for the whole scan, however many files it leaves out; empty when none was.
QString leftOutLine(const QString &directory, const QStringList &names)
{
    if (names.isEmpty())
        return {};
    return QStringLiteral("%1 file(s) in %2 are not announced to other copies, their names cannot "
                          "stand in a file entry: \"%3\"")
        .arg(names.size())
        .arg(directory, names.join(QStringLiteral("\", \"")));
}

} // namespace

QList<QByteArray> scanShareDir(const QString &directory, const QByteArray &hostAddress,
                               QString *leftOutReport, QList<QByteArray> *unannounced)
{
    QList<QByteArray> entries;
    // An empty setting must not scan the working folder or the root.
    if (directory.isEmpty())
        return entries;
    // The listing of the system itself: names are taken as the bytes on disk, so a name that is
    // not valid UTF-8 is seen as such and not as some decoded guess.
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(directory).constData()));
    if (!dir)
        return entries;
    const int fd = ::dirfd(dir.get());
    QStringList leftOut;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        // A download under way or cut short is not a file anyone can fetch.
        if (isDotEntry(name) || isPartialFileName(name))
            continue;
        // Links followed: a link to a file is listed with its target's size. Sub-folders,
        // pipes, sockets, devices and broken links are not files to share.
        struct stat info
        {
        };
        if (::fstatat(fd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size <= 0)
            continue;
        if (!canCarryName(name)) {
            leftOut.append(reportedName(name));
            if (unannounced)
                unannounced->append(fileEntry(hostAddress, name.toByteArray(), info.st_size));
            continue;
        }
        entries.append(fileEntry(hostAddress, name.toByteArray(), info.st_size));
    }
    const QString line = leftOutLine(directory, leftOut);
    if (!line.isEmpty())
        printReport(line);
    if (leftOutReport)
        *leftOutReport = line;
    return entries;
}
