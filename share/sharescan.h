#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One file entry per eligible file directly in the folder, in the order the directory listing
// gives them (no sorting). Eligible: a non-empty regular file, symbolic links followed, hidden
// files included; sub-folders, empty files, special files and the partial files of downloads
// (".<name>.mornet-part") are skipped. A file whose name an entry cannot carry (canCarryName) is
// left out too, and one line on standard error names all such files of the scan; the same line
// goes to *leftOutReport when given (empty when no file was left out). An empty folder text
// means no folder and yields nothing; a folder that is missing or unreadable yields nothing too.
QList<QByteArray> scanShareDir(const QString &directory, const QByteArray &hostAddress,
                               QString *leftOutReport = nullptr);
