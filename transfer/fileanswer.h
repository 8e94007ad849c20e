#pragma once

#include <QByteArray>
#include <QString>

// The folders the file server answers from, read afresh for every request.
struct ServeFolders
{
    QString shareDir; // the shared folder text, used unchanged; empty means no folder
    QString downDir;  // the download folder text, likewise
};

// How the file server answers one message: plain functions from the message's fields and the
// folders to the reply bytes, or to a failure that is shown on this copy while nothing is
// answered. Every file is opened, read and closed within the call.
//
// Paths on the wire are "<folder text>\<name>": the server announces that form and accepts only
// that form back, mapped onto "<folder>/<name>" on disk, so no request reaches a file outside the
// two folders. Partial files of downloads (".<name>.mornet-part") are never served.
class FileAnswer
{
public:
    struct Result
    {
        QByteArray reply; // the one message to send; empty when failed
        QString failure;  // what to show instead when nothing is answered

        bool failed() const { return !failure.isEmpty(); }
    };

    // "#REQUESTFILE#": the shared folder first, then the download folder.
    static Result answerRequest(const QByteArray &name, const ServeFolders &folders);
    // "#FILEDOWNLOADED#": one chunk from the offset, cut from the file's size at this moment.
    static Result answerChunk(const QByteArray &path, const QByteArray &offsetText,
                              const ServeFolders &folders);

    // The path the server announces for name in folder, as it travels on the wire.
    static QByteArray announcedPath(const QString &folder, const QByteArray &name);
    // The real file behind an announced path, or an empty text when the path is not one this
    // server would announce (wrong form, no such regular file, or a partial file).
    static QString resolveAnnounced(const QByteArray &path, const ServeFolders &folders);

private:
    static QString servable(const QString &folder, const QByteArray &name);
};
