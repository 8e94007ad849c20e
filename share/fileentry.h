#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The file entry that announces one shared file: "<address> | <name> |    <size/1024> KB".
// The scan builds entries, the catalogue holds them and the download queue splits them, all
// through this one module, so the format is fixed byte for byte in one place.
struct FileEntryParts
{
    QByteArray address;
    QByteArray name;
};

// The size is 64-bit: files over 2 GiB show their true size.
QByteArray fileEntry(const QByteArray &hostAddress, const QByteArray &fileName, qint64 size);

// Address and name of an entry: the address is what stands before the blank in front of the
// first "|"; the name starts two characters after that "|" and ends two characters before the
// next one. An entry without a "|" gives two empty parts.
FileEntryParts splitFileEntry(const QByteArray &entry);
// The size an entry shows, in KiB: the digits after the second "|" and its blanks, before the
// " KB" that ends the entry; -1 when the entry shows no such size (a peer's entry is only a text
// and may be malformed).
qint64 entryKBytes(QByteArrayView entry);

// True when an entry can carry name and the name reaches a peer as it is on disk: no "#" (which
// ends a value on the wire), no "|" (which ends the name field), no line end or other control
// character. The bytes need not be UTF-8: a name in code page 949 travels as it is. A file of
// another name stays in this copy's own catalogue but is never announced nor served.
bool canCarryName(QByteArrayView name);
// name as one line of a report: shown decoded, control characters written as \xNN.
QString reportedName(QByteArrayView name);

// The file a download writes into until it completes: ".<name>.mornet-part" beside its target in
// the download folder, and ".<name>.mornet-part.info" beside it, which says what the bytes belong
// to so that a later download can resume them. Neither is ever catalogued or served: the bytes of
// the one are not whole, and the other tells where the user downloads from.
QByteArray partialFileName(const QByteArray &name);
QByteArray partialInfoFileName(const QByteArray &name);
// True for both kinds of name.
bool isPartialFileName(QByteArrayView name);
