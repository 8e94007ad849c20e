#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The file entry that announces one shared file: "<address> | <name> |    <size/1024> KB".
// Readers take the address before the first bar and the name between the bars, so the format
// is fixed byte for byte. The size is 64-bit: files over 2 GiB show their true size.
QByteArray fileEntry(const QByteArray &hostAddress, const QByteArray &fileName, qint64 size);

// One file entry per eligible file directly in the folder, in the order the directory listing
// gives them (no sorting). Eligible: a non-empty regular file, symbolic links followed, hidden
// files included; sub-folders, empty files, special files and the partial files of downloads
// (".<name>.mornet-part") are skipped. An empty folder text means no folder and yields nothing;
// a folder that is missing or unreadable yields nothing too.
QList<QByteArray> scanShareDir(const QString &directory, const QByteArray &hostAddress);
