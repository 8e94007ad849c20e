#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A persisted list (SERVER.LST, PEER.LST): plain text, one row per line, rows as bytes.
//
// Reading takes CR LF, a lone CR or a lone LF as a line end; a last line without a line end is
// a row, a line end at the very end adds none, empty lines are empty rows, a zero byte ends the
// text, and rows are kept exactly as they stand, duplicates included. Writing puts CR LF after
// every row and leaves out whole a row holding a zero byte or a line end, which would not
// come back as it was; an empty list is a file of 0 bytes. Saving is atomic: a failed save leaves
// the old file whole.
class ListFile
{
public:
    static QList<QByteArray> parse(const QByteArray &text);
    static QByteArray serialize(const QList<QByteArray> &rows);

    // True when a regular file (symbolic links followed) is at path. Anything else, a
    // directory included, counts as no list file and is not read.
    static bool isPresent(const QString &path);

    // Throws MornetError "Cannot open file <path>" when the file cannot be read.
    static QList<QByteArray> load(const QString &path);

    // Throws MornetError "Cannot create file <path>" when the file cannot be created or
    // replaced, "Stream write error" when writing its content fails.
    static void save(const QString &path, const QList<QByteArray> &rows);
};
