#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The folders the file server answers from, read afresh for every request.
struct ServeFolders
{
    QString shareDir; // the shared folder text, used unchanged; empty means no folder
    QString downDir;  // the download folder text, likewise

    bool operator==(const ServeFolders &other) const = default;
};

// How the file server answers one message: plain functions from the message's fields and the
// folders to the reply bytes, or to a failure that is shown on this copy while nothing is
// answered. Every file is opened, read and closed within the call.
//
// Paths on the wire are "<folder text>\<name>": the server announces that form and accepts only
// that form back, mapped onto "<folder>/<name>" on disk, so no request reaches a file outside the
// two folders. A name that names no file directly in the shared folder and holds "\" is the name
// of a file in a subfolder of it ("photos\sea.jpg", as the scan announces it): mapped onto
// "<folder>/photos/sea.jpg" when every part is a plain name, it is at most kMaxShareDepth folders
// deep, and the file, with every link on the way followed, lies inside the shared folder. The
// download folder is served without subfolders, as it is scanned. Names are matched as the bytes
// on disk, so a name that is not UTF-8 is served as it is announced. Partial files of downloads
// (".<name>.mornet-part") are never served, nor files whose names an entry cannot carry
// (canCarryName), which the copy never announces.
class FileAnswer
{
public:
    struct Result
    {
        QByteArray reply; // the one message to send; empty when failed
        QString failure;  // what to show instead when nothing is answered

        bool failed() const { return !failure.isEmpty(); }
    };

    // Where the last chunk request of a connection led: the next request for the same path in
    // the same folders skips building and checking the path again as long as the file there is
    // still a plain regular file. Belongs to one connection.
    struct ChunkSource
    {
        QByteArray path; // the path as the client sent it
        ServeFolders folders;
        QByteArray file;    // the file on disk, in the system's encoding
        quint64 device = 0; // and which file it was when the path was checked
        quint64 inode = 0;
    };

    // "#REQUESTFILE#": the shared folder first, then the download folder.
    static Result answerRequest(QByteArrayView name, const ServeFolders &folders);
    // "#FILEDOWNLOADED#": one chunk from the offset, cut from the file's size at this moment; the
    // bytes the server sends, which it builds from openChunkInto() below. Should the file be cut
    // short between the two, the reply holds fewer bytes than its header announces; the server
    // then closes the connection after sending at most those.
    static Result answerChunk(QByteArrayView path, QByteArrayView offsetText,
                              const ServeFolders &folders);
    // A chunk answer before its bytes are read: the file open from the offset, and the length
    // that the header announces, cut from the file's size at opening. The file is closed when
    // the chunk is destroyed, at the end of the answer.
    class OpenChunk
    {
    public:
        OpenChunk() = default;
        OpenChunk(const OpenChunk &) = delete;
        OpenChunk &operator=(const OpenChunk &) = delete;
        ~OpenChunk();

        int fd = -1; // -1 when the answer is not a chunk
        qint64 offset = 0;
        qint64 length = 0;
    };
    // "#FILEDOWNLOADED#" up to the bytes: on a chunk, chunk holds the open file and reply the
    // header "#FILEDOWNLOADING#<length>#"; otherwise reply holds the whole answer and chunk.fd is
    // -1. reply keeps its block from one answer to the next, so a connection's answers allocate
    // nothing once it has held the longest. Gives the failure to show instead, or an empty text.
    static QString openChunkInto(QByteArrayView path, QByteArrayView offsetText,
                                 const ServeFolders &folders, ChunkSource &source, OpenChunk &chunk,
                                 QByteArray &reply);

    // True when a request for name would be answered with a file.
    static bool namesFile(QByteArrayView name, const ServeFolders &folders);

    // The path the server announces for name in folder, as it travels on the wire.
    static QByteArray announcedPath(const QString &folder, QByteArrayView name);
    // The real file behind an announced path, in the system's encoding, or an empty text when
    // the path is not one this server would announce (wrong form, no such regular file, or a
    // partial file).
    static QByteArray resolveAnnounced(QByteArrayView path, const ServeFolders &folders);

private:
    enum class Depth { Folder, Subfolders };
    static QByteArray servable(const QString &folder, QByteArrayView name, Depth depth);
    static QByteArray inSubfolder(const QString &folder, QByteArrayView name);
    static bool findChunkFile(QByteArrayView path, const ServeFolders &folders,
                              ChunkSource &source);
    static QString openChunkFile(QByteArrayView path, qint64 offset, const QByteArray &file,
                                 OpenChunk &chunk);
};
