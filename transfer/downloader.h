#pragma once

#include "transfer/diskwriter.h"
#include "transfer/downloadfields.h"
#include "transfer/fileprotocol.h"
#include "transfer/filereplyparser.h"
#include "sock/ports.h"

#include "core/downloadfigures.h"
#include "core/laterdisplay.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

class MessageDisplay;
class TextOrigins;
class QTcpSocket;

// The client side of the file protocol: fetches one file at a time into the download folder.
//
// Owns the download fields and the file client socket (FClient; a fresh socket per download).
// start() connects; once connected it sends "#REQUESTFILE#" with ReqFileName. The announced name
// must be the requested one, byte for byte; its bytes go to the partial file ".<name>.mornet-part"
// in the download folder, chunk by chunk, and only a complete download replaces the target
// "<download folder>/<name>", by a rename. On disk <name> is the name as shown, in UTF-8, also
// when the server announced it in code page 949 (PartialFile). When a partial file of the same
// server, path and size is there, the download resumes it: the first chunk request asks for a
// stretch of up to kResumeCheckBytes before the end of the recorded bytes, which is compared with
// what the partial file holds there; only if they match does it go on from there, and otherwise
// it starts over from zero on the same connection. The bytes are written by a DiskWriter on a
// thread of its own: the socket is read straight into the writer's slots, the next chunk is asked
// for as soon as a slot is free (none while the disk is behind), and the event loop never waits
// on the disk. A download counts as complete only once its bytes, the rename and the folder are
// flushed; the next download may transfer meanwhile. A download that cannot finish closes the
// connection, logs why with the system's reason and empties the fields; its partial file keeps
// every byte received (a chunk cut midway included) when the reason may pass (the connection was
// lost or stalled, the window closed), and is deleted otherwise (never the target); a partial
// file with no byte is never left. A further announcement during a download resets the two size
// figures and changes nothing else. Runs on the GUI thread. Signals:
// - figuresChanged / progressChanged: at the announcement, at most every kUiRefreshMs while
//   bytes arrive, and at the end;
// - logLine: the two completion lines, or one line saying why a download ended early; and one
//   line at the announcement of a download that resumes a partial file, and one when the bytes
//   kept turn out to differ from the server's and the download starts over;
// - failed: before downloadEnded (and before interrupted), with the reason of any download that
//   ended early; a box it raises shows the same reason beside the system's text;
// - interrupted: before downloadEnded, when the download stopped for a reason that may pass (the
//   server went away or refused the connection, the connection broke or stalled); such an end
//   raises no box, and its bytes stay for the retry;
// - transferred: every byte of the download is in and its connection closed; the flush and the
//   rename follow on the writer, and the next download may start;
// - downloadFinished: before downloadEnded, for a download that completed, with its name as the
//   log shows it; downloadFailed: likewise for one that ended early for a reason that does not
//   pass (interrupted tells of the others), and why;
// - downloadEnded: once per started download, after the fields were emptied, in the order the
//   downloads started: a completed one only once it is on the disk;
// - nextDownRequested: once every byte of a download is in (before it is flushed), after every
//   refusal and failure, and after a flush that had held the next download back, once the
//   current socket event has been handled.
// Message boxes go to the MessageDisplay after the current socket event has been handled.
class Downloader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStallTimeoutMs = 60 * 1000;
    // A connection not made within this time ends the download like a failed one.
    static constexpr int kConnectTimeoutMs = ::kConnectTimeoutMs;
    static constexpr int kUiRefreshMs = DownloadFigures::kRefreshMs;
    // Caps what the socket keeps between reads. A chunk's bytes mostly pass it by, read from
    // the connection straight into the chunk; Qt keeps a read block of up to this size for the
    // next read and gives a larger one back to the system every time, which would cost a fresh
    // heap block per chunk.
    static constexpr qint64 kReadBufferCap = 16384;
    // What one read outside a chunk takes at most: the server's headers are far smaller. Not
    // less than Qt's own read-ahead block, or each read would fill a fresh one first.
    static constexpr qint64 kReadStep = 16384;
    // How much of the bytes kept from before a resumed download compares with the server's file:
    // within the first chunk, which brings new bytes after them.
    static constexpr qint64 kResumeCheckBytes = 64 * 1024;

    static constexpr char kRefusedText[] = "파일을 다운로드 할수 없습니다.";
    static constexpr char kTransferErrorText[] = "파일 전송중에 에러가 발생 했습니다.";

    explicit Downloader(MessageDisplay *display, QObject *parent = nullptr);
    ~Downloader() override;

    // The download folder text (edtDownDir); the next announcement creates its target there.
    // A folder that is created when missing (the user's default one) is made at the first
    // announcement that needs it.
    void setDownloadFolder(const QString &folder, bool createWhenMissing = false)
    {
        m_downDir = folder;
        m_createDownDir = createWhenMissing;
    }

    const DownloadFields &fields() const { return m_fields; }
    void setReqFileName(const QByteArray &name) { m_fields.ReqFileName = name; }

    // Starts a connection to a dotted IPv4 address. False at once when the address is not one
    // or a connection is already connecting or connected; otherwise the outcome comes later.
    bool start(const QString &address, quint16 port = FileProtocol::kPort);
    // True while the file client is connecting or connected, or while as many downloads as are
    // let overlap are still being flushed.
    bool isBusy() const;
    // True while a download of name (as requested) has all its bytes and is being flushed: a
    // second download of it waits for that one to end.
    bool isFlushing(const QByteArray &name) const;
    // What the Down tab's value labels show.
    const DownloadFigures &figures() const { return m_figures; }

    // Where the file names the server announces are decoded like the other texts of that
    // server; without it they are decoded on their own bytes (core/bytetext.h).
    void setTextOrigins(TextOrigins *origins) { m_origins = origins; }
    // How often bytes received are flushed and recorded for resume (PartialFile).
    void setCheckpointInterval(std::chrono::milliseconds interval) { m_checkpoint = interval; }

    void setStallTimeout(int ms)
    {
        m_stallTimeoutMs = ms;
        m_stall.setInterval(ms);
    }

signals:
    void figuresChanged(const DownloadFigures &figures);
    void progressChanged(int maximum, int position);
    void logLine(const QString &line);
    void interrupted(const QString &why);
    void downloadFinished(const QString &name);
    // Only a download dropped for good: one that waits for its server again says interrupted().
    void downloadFailed(const QString &name, const QString &why);
    void downloadEnded(bool completed);
    // Every byte of the current download is in and its connection closed; it ends (downloadEnded)
    // once the writer has flushed and renamed it, and the next download may start meanwhile.
    void transferred();
    void nextDownRequested();

private:
    // Ending: the socket is gone and the writer finishes the partial file (commit, keep or
    // discard); the download ends when it reports.
    enum class State { Idle, Connecting, Requested, Transferring, Ending };
    // What becomes of the partial file when a download ends before it is complete.
    enum class Partial { Discard, Keep };
    static constexpr double kMsPerSecond = 1000.0;
    // Downloads whose flush and rename may wait on the writer while the next one transfers: a
    // queue of small files runs at the network's pace, and a slow disk holds it back after this
    // many.
    static constexpr std::size_t kMaxFlushing = 4;
    // Fewer would leave the writer waiting out its pause for renames that cannot come.
    static_assert(kMaxFlushing >= std::size_t(DiskWriter::kFolderBatch));
    // A download whose bytes are all in, waiting for the writer to make them durable.
    struct Flushing
    {
        std::unique_ptr<PartialFile> file;
        QByteArray request;
        QString name;
        QString shownName; // as the log names it
        qint64 size = 0;
        qint64 received = 0;
    };
    struct Box
    {
        enum class Kind { None, Message, Exception };
        Kind kind = Kind::None;
        QString text;
    };
    // How a download that waits for the writer to end its file ends once it has.
    struct End
    {
        QString name;
        QString why;
        Box box;
        Partial partial = Partial::Discard;
    };

    void FClientConnect();
    void FClientRead();
    void FClientError(QAbstractSocket::SocketError error);
    void onStalled();
    void handle(const FileReplyParser::Event &event);
    void handleRefusal();
    void handleAnnouncement(qint64 size, const QByteArray &path);
    bool isRequestedName(const QByteArray &name) const;
    bool openPartial(const QString &folder, const QByteArray &name, const PartialOrigin &origin);
    void handleChunkHeader(qint64 length);
    void handleChunkBytes(QByteArrayView bytes);
    void chunkBytesArrived(qint64 count);
    bool reading() const;
    bool readsIntoChunk() const;
    qint64 readIntoChunk();
    qint64 readIntoParser();
    void finishChunk();
    bool readKeptStretch(PartialFile &file, const PartialOrigin &origin);
    // The partial file for target cannot be made or opened, for why.
    void failCreating(const QString &why, const QString &target);
    void finishCheckedChunk(bool last);
    qint64 compareKept();
    void startOver();
    bool keepReceived(PartialFile &file);
    qint64 shownReceived() const;
    QString shown(const QByteArray &bytes) const;
    void sendChunkRequest();
    void askForChunk();
    void onSlotFreed();
    void writeSlot(qint64 from);
    void releaseSlot();
    QByteArrayView slotBytes() const;
    void onWritten(const DiskWriter::Done &done);
    void complete();
    void flushEnded(const DiskWriter::Done &done);
    void failEnded(const QString &name, const QString &why, const Box &box, Partial partial,
                   qint64 kept);
    void fail(const QString &why);
    void fail(const QString &why, const Box &box, Partial partial = Partial::Discard);
    // A box shows reason beside its text.
    void endDownload(bool completed, const Box &box, const QString &reason = QString());
    void resetTransfer();
    void dropSocket();
    void setFigures(const DownloadFigures &figures);
    void refreshProgress(bool force);
    void emitProgress(qint64 position);
    QString displayName() const;

    QString m_downDir;
    bool m_createDownDir = false;
    QByteArray m_address;   // of the server of the current connection
    QByteArray m_name;      // the name the current download is saved under
    qint64 m_resumedAt = 0; // bytes of the current download there before it started
    qint64 m_speedBase = 0; // the offset of the first chunk asked for on this connection
    qint64 m_checkLeft = 0; // bytes of m_kept not yet compared with the server's
    QByteArray m_kept;      // the end of the bytes kept from before, to compare
    int m_slot = -1;        // the writer's slot the current chunk is read into, if one is held
    qint64 m_slotFill = 0;  // bytes of the current chunk in it
    bool m_waitingForSlot = false; // the next chunk is asked for once the writer frees a slot
    End m_end;
    std::deque<Flushing> m_flushing; // oldest first, as the writer ends them
    TextOrigins *m_origins = nullptr;
    std::chrono::milliseconds m_checkpoint = PartialFile::kCheckpointInterval;
    LaterDisplay m_later;
    DownloadFields m_fields;
    DownloadFigures m_figures;
    QTcpSocket *m_socket = nullptr;
    FileReplyParser m_parser;
    State m_state = State::Idle;
    QTimer m_stall;
    int m_stallTimeoutMs = kStallTimeoutMs;
    QElapsedTimer m_sinceByte; // since the last byte from the server
    QByteArray m_chunkRequest; // the next "#FILEDOWNLOADED#", built in the same block each time
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceRefresh;
    qint64 m_progressDivisor = 1;
    int m_progressMaximum = 0;
    // Last: destroyed first, so that it finishes its jobs while the files they name still live.
    DiskWriter m_writer;
};
