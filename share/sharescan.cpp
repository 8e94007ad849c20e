#include "share/sharescan.h"

#include "core/messagedisplay.h"
#include "share/fileentry.h"

#include <QFile>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <cstdlib>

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

struct Folder
{
    QByteArray path;   // on disk, in the system's encoding
    QByteArray prefix; // the names of the folders below the shared one, each followed by "\\"
    int depth = 0;
    bool clear = true; // no folder name on the way holds "\\" or a byte no entry carries
};

// The walk itself, one folder at a time, the shared folder first, so that every file directly
// in it is known before any name in a subfolder is checked against them.
class TreeWalk
{
public:
    TreeWalk(const QByteArray &hostAddress, int maxDepth, const std::atomic<bool> *cancel)
        : m_host(hostAddress), m_maxDepth(maxDepth), m_cancel(cancel)
    {}

    void run(const QByteArray &root, ShareTree &tree)
    {
        m_tree = &tree;
        QList<Folder> queue{Folder{root, {}, 0, true}};
        struct stat info
        {
        };
        if (::stat(root.constData(), &info) == 0)
            m_visited.insert(key(info));
        for (qsizetype i = 0; i < queue.size(); ++i) {
            if (m_cancel && m_cancel->load(std::memory_order_relaxed))
                return;
            if (i > 0 && m_rootReal.isEmpty())
                m_rootReal = realPath(root);
            // A copy: the walk appends to the queue, which may move its items.
            const Folder folder = queue.at(i);
            walk(folder, queue);
            if (m_tree->cut)
                return;
        }
    }

private:
    static QPair<quint64, quint64> key(const struct stat &info)
    {
        return {quint64(info.st_dev), quint64(info.st_ino)};
    }

    bool full()
    {
        if (m_tree->announced.size() + m_tree->unannounced.size() >= kMaxShareFiles)
            m_tree->cut = true;
        return m_tree->cut;
    }

    // A link below the shared folder counts only when it stays inside the share.
    bool staysInside(int fd, const char *name, const QByteArray &path)
    {
        struct stat own
        {
        };
        if (::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISLNK(own.st_mode))
            return true;
        if (m_rootReal.isEmpty())
            return false;
        return isInside(realPath(path), m_rootReal);
    }

    void walk(const Folder &folder, QList<Folder> &queue)
    {
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.path.constData()));
        if (!dir)
            return;
        m_tree->folders.append(QFile::decodeName(folder.path));
        const int fd = ::dirfd(dir.get());
        while (const dirent *entry = ::readdir(dir.get())) {
            const QByteArrayView name(entry->d_name);
            // A download under way or cut short is not a file anyone can fetch.
            if (isDotEntry(name) || isPartialFileName(name))
                continue;
            // Links followed: a link to a file is listed with its target's size. Pipes,
            // sockets, devices and broken links are not files to share.
            struct stat info
            {
            };
            if (::fstatat(fd, entry->d_name, &info, 0) != 0)
                continue;
            const QByteArray path = folder.path + '/' + entry->d_name;
            if (S_ISDIR(info.st_mode)) {
                if (folder.depth >= m_maxDepth || m_visited.contains(key(info)))
                    continue;
                if (!staysInside(fd, entry->d_name, path))
                    continue;
                // The queue keeps every folder found, walked or not.
                if (queue.size() >= kMaxShareFolders) {
                    m_tree->cut = true;
                    continue;
                }
                m_visited.insert(key(info));
                const bool clear = folder.clear && !name.contains('\\') && canCarryName(name);
                queue.append(Folder{path, folder.prefix + name.toByteArray() + '\\',
                                    folder.depth + 1, clear});
                continue;
            }
            if (!S_ISREG(info.st_mode) || info.st_size <= 0)
                continue;
            if (folder.depth > 0 && !staysInside(fd, entry->d_name, path))
                continue;
            if (full())
                return;
            addFile(folder, name, info.st_size);
        }
    }

    void addFile(const Folder &folder, QByteArrayView name, qint64 size)
    {
        const QByteArray shared = folder.prefix + name.toByteArray();
        if (folder.depth == 0)
            m_topNames.insert(shared);
        // A name in a subfolder is announced only when the server can map it back to this file
        // and to no other.
        const bool clear = folder.depth == 0 ||
                           (folder.clear && !name.contains('\\') && !m_topNames.contains(shared));
        if (!clear || !canCarryName(shared)) {
            m_tree->leftOutNames.append(reportedName(shared));
            m_tree->unannounced.append(fileEntry(m_host, shared, size));
            return;
        }
        m_tree->announced.append(fileEntry(m_host, shared, size));
    }

    QByteArray m_host;
    int m_maxDepth;
    const std::atomic<bool> *m_cancel;
    ShareTree *m_tree = nullptr;
    QByteArray m_rootReal;
    QSet<QPair<quint64, quint64>> m_visited;
    QSet<QByteArray> m_topNames;
};

} // namespace

QByteArray realPath(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    ::free(real);
    return out;
}

bool isInside(const QByteArray &real, const QByteArray &root)
{
    if (real.isEmpty())
        return false;
    if (root == "/")
        return true;
    return real.size() > root.size() && real.startsWith(root) && real.at(root.size()) == '/';
}

QString leftOutLine(const QString &directory, const QStringList &names)
{
    if (names.isEmpty())
        return {};
    return QStringLiteral("%1 file(s) in %2 are not announced to other copies, their names cannot "
                          "stand in a file entry: \"%3\"")
        .arg(names.size())
        .arg(directory, names.join(QStringLiteral("\", \"")));
}

ShareTree scanShareTree(const QString &directory, const QByteArray &hostAddress, int maxDepth,
                        const std::atomic<bool> *cancel)
{
    ShareTree tree;
    // An empty setting must not scan the working folder or the root.
    if (directory.isEmpty())
        return tree;
    // The listing of the system itself: names are taken as the bytes on disk, so a name that is
    // not valid UTF-8 is seen as such and not as some decoded guess.
    TreeWalk(hostAddress, maxDepth, cancel).run(QFile::encodeName(directory), tree);
    return tree;
}

QList<QByteArray> scanShareDir(const QString &directory, const QByteArray &hostAddress,
                               QString *leftOutReport, QList<QByteArray> *unannounced)
{
    ShareTree tree = scanShareTree(directory, hostAddress, 0);
    const QString line = leftOutLine(directory, tree.leftOutNames);
    if (!line.isEmpty())
        printReport(line);
    if (leftOutReport)
        *leftOutReport = line;
    if (unannounced)
        *unannounced = std::move(tree.unannounced);
    return tree.announced;
}
