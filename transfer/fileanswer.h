#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct stat;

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

    // The file one transfer reads from: opened once, at the announcement or at the first chunk
    // request for its path, and kept open for every later chunk of the same path on the same
    // connection, so that a file replaced under its name while it is sent can never mix two
    // files in one download. What the file was at opening is kept to see a change: another file
    // under the path (a rename over it, a link turned elsewhere), another size or another time
    // of last change of the open file. Belongs to one connection; closes the file when it goes.
    struct ChunkSource
    {
        ChunkSource() = default;
        ChunkSource(const ChunkSource &) = delete;
        ChunkSource &operator=(const ChunkSource &) = delete;
        ~ChunkSource() { reset(); }
        void reset();
        // True while the open file and the path still name the file as it was when opened.
        bool unchanged() const;

        QByteArray path; // the path as the client sent it
        ServeFolders folders;
        QByteArray file; // the file on disk, in the system's encoding
        int fd = -1;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changedSec = 0; // the time of last change at opening
        qint64 changedNsec = 0;
    };

    // "#REQUESTFILE#": the shared folder first, then the download folder. With a source, the
    // file announced stays open there for the chunk requests that follow.
    static Result answerRequest(QByteArrayView name, const ServeFolders &folders,
                                ChunkSource *source = nullptr);
    // "#FILEDOWNLOADED#": one chunk from the offset, cut from the file's size at this moment; the
    // bytes the server sends, which it builds from openChunkInto() below. Should the file be cut
    // short between the two, the reply holds fewer bytes than its header announces; the server
    // then closes the connection after sending at most those.
    static Result answerChunk(QByteArrayView path, QByteArrayView offsetText,
                              const ServeFolders &folders);
    // A chunk answer before its bytes are read: the file of the transfer (its descriptor
    // belongs to the ChunkSource), the offset, and the length that the header announces, cut
    // from the file's size at opening.
    struct OpenChunk
    {
        int fd = -1; // -1 when the answer is not a chunk
        qint64 offset = 0;
        qint64 length = 0;
    };
    // "#FILEDOWNLOADED#" up to the bytes: on a chunk, chunk holds the open file and reply the
    // header "#FILEDOWNLOADING#<length>#"; otherwise reply holds the whole answer and chunk.fd is
    // -1. reply keeps its block from one answer to the next, so a connection's answers allocate
    // nothing once it has held the longest. A file that changed since the transfer opened it
    // ends the transfer: the answer is "#FILENOTFOUND#", which a client takes as the end of the
    // download, and the next request opens the path anew. Gives the failure to show instead, or
    // an empty text.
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

    // Opens a file to serve: never blocking (a pipe put in place of a shared file would hold
    // the event loop in open() until someone writes to it) and only a regular file. The open
    // descriptor with its status, or -1.
    static int openServed(const QByteArray &file, struct stat *status);

private:
    enum class Depth { Folder, Subfolders };
    static QByteArray servable(const QString &folder, QByteArrayView name, Depth depth);
    static QByteArray inSubfolder(const QString &folder, QByteArrayView name);
    enum class Source { None, Open, Changed, Unopenable };
    static Source findChunkFile(QByteArrayView path, const ServeFolders &folders,
                                ChunkSource &source);
    static bool openSource(ChunkSource &source, QByteArrayView path, const ServeFolders &folders,
                           const QByteArray &file);
};
