#pragma once

#include "sock/ports.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The five messages of the file protocol and the limits they carry.
//
// A message is a tag followed by its fields; "#" closes every field except the file name of a
// request and the bytes of a chunk, which run to the end of the message. Numbers are decimal
// text; this side reads and writes them as 64-bit values so files over 2 GiB transfer. Plain
// code: no socket, no QObject.
class FileProtocol
{
public:
    static constexpr quint16 kPort = kFilePort;
    // The most bytes one "#FILEDOWNLOADING#" answer carries.
    static constexpr qint64 kChunkLimit = 102400;

    static constexpr char kRequestFile[] = "#REQUESTFILE#";
    static constexpr char kFileDownStart[] = "#FILEDOWNSTART#";
    static constexpr char kFileNotFound[] = "#FILENOTFOUND#";
    static constexpr char kFileDownloaded[] = "#FILEDOWNLOADED#";
    static constexpr char kFileDownloading[] = "#FILEDOWNLOADING#";
    static constexpr char kFieldEnd = '#';
    // The server joins its folder text and a file name with this in the paths it announces.
    static constexpr char kPathJoin = '\\';

    static QByteArray requestFile(const QByteArray &name);
    static QByteArray fileDownStart(qint64 size, const QByteArray &path);
    static QByteArray fileNotFound();
    static QByteArray fileDownloaded(const QByteArray &path, qint64 offset);
    // The header of a chunk answer; the n chunk bytes follow it in the same message.
    static QByteArray fileDownloadingHeader(qint64 length);
    // The same two messages built into a block the caller keeps: sent for every chunk, they then
    // cost no heap block once the block has grown to their size.
    static void fileDownloadedInto(QByteArrayView path, qint64 offset, QByteArray &into);
    static void fileDownloadingHeaderInto(qint64 length, QByteArray &into);

    // Converts a decimal number with an optional leading "-". Fails on an empty text, any other
    // character, or a value outside the signed 64-bit range.
    static bool parseNumber(QByteArrayView text, qint64 *value);
    // The text shown when a number on the wire does not convert.
    static QString invalidNumberText(QByteArrayView text);

    // A file name with no folder part: not empty, not "." or "..", and holding none of
    // "\", "/", ":" or a NUL byte.
    static bool isBareName(const QByteArray &name);
    // The part of an announced path after its last "\", "/" or ":".
    static QByteArray namePart(const QByteArray &path);
    // A name that names one file directly in a folder of this system: not empty, not "." or
    // "..", and holding no "/" or NUL byte. "\" and ":" are letters like any other here, so a
    // file of such a name is shared, announced and served like any other.
    static bool isLocalName(QByteArrayView name);
    // The name a download of requested is saved under, from the path the server announced: the
    // requested name itself when it is a local name and the path ends with it behind a "\" or
    // "/" (a name holding ":" or "\" stays whole); otherwise the path's name part.
    static QByteArray downloadName(const QByteArray &path, const QByteArray &requested);
    // The name a download of requested would be saved under, before any path is announced.
    static QByteArray requestedLocalName(const QByteArray &requested);
};
