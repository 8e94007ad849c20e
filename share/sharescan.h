#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

// One file entry per eligible file directly in the folder, in the order the directory listing
// gives them (no sorting). Eligible: a non-empty regular file, symbolic links followed, hidden
// files included; sub-folders, empty files, special files and the partial files of downloads
// (".<name>.mornet-part") are skipped. Names are taken as the bytes on disk, UTF-8 or not. The
// entry of a file whose name an entry cannot carry on the wire (canCarryName) goes to
// *unannounced instead (dropped when it is null): the copy keeps it in its own catalogue and
// announces it to nobody; one line on standard error names all such files of the scan, and the
// same line goes to *leftOutReport when given (empty when there was none). An empty folder
// text means no folder and yields nothing; a folder that is missing or unreadable yields
// nothing too.
QList<QByteArray> scanShareDir(const QString &directory, const QByteArray &hostAddress,
                               QString *leftOutReport = nullptr,
                               QList<QByteArray> *unannounced = nullptr);

// The real path of path (links resolved), or an empty text when it has none (broken, or gone
// meanwhile).
QByteArray realPath(const QByteArray &path);
// True when the real path real lies below the real folder root: what keeps links from leading
// out of a shared folder.
bool isInside(const QByteArray &real, const QByteArray &root);

// What a scan of a shared folder and its subfolders found.
struct ShareTree
{
    QList<QByteArray> announced;   // entries peers are told of
    QList<QByteArray> unannounced; // this copy's own files that no entry can carry
    QStringList folders;           // every folder walked, the shared folder first
    QStringList leftOutNames;      // the names of the files in unannounced, as reported
    bool cut = false;              // the walk stopped at kMaxShareFiles or kMaxShareFolders
};

// Bounds of the walk, so that a share holding a whole disk, or one that a link makes endless,
// costs a bounded time and memory.
constexpr int kMaxShareDepth = 8;      // folders below the shared folder
constexpr int kMaxShareFiles = 200000; // files listed
constexpr int kMaxShareFolders = 8192; // folders walked

// The shared folder and its subfolders, up to maxDepth folders deep, with the rules of
// scanShareDir for each file. The name of a file in a subfolder is its path below the shared
// folder with the folders joined by "\", the separator that a peer of any system takes the file
// name after ("photos\sea.jpg"); the file server maps such a name back inside the shared folder
// only. Such a file is unannounced, like a name no entry can carry, when that name would be
// ambiguous: a folder or file name in the path holding "\", or a file directly in the shared
// folder whose own name equals it. A subfolder that is a link is walked only when it leads to a
// folder inside the shared folder, and a file in a subfolder that is a link only when it leads
// to a file there: nothing outside the share is reached. Every folder is walked once (by device
// and inode), so link loops end. cancel, when given, stops the walk early once it turns true.
// Reports nothing itself.
ShareTree scanShareTree(const QString &directory, const QByteArray &hostAddress, int maxDepth,
                        const std::atomic<bool> *cancel = nullptr);

// The line that tells the user which files of a folder are not announced; empty for none.
QString leftOutLine(const QString &directory, const QStringList &names);
