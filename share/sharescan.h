#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
