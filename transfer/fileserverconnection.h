#pragma once

#include "transfer/fileanswer.h"
#include "transfer/filerequestframer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// One accepted file connection: owns its socket, joins what it receives into whole messages and
// answers each with one message.
//
// Stop-and-wait is enforced: the next message is taken only once the previous answer has left
// the socket, and the socket's read buffer is capped, so a client that sends without reading
// stalls on TCP flow control instead of growing this copy's memory. Runs on the GUI thread.
// Signals: failureReported when a message cannot be answered (an offset that does not convert,
// a file that cannot be opened); ended once, when the peer closed, an error occurred or the
// peer overran the buffer cap; firstAnswered once, when the first whole message is taken for an
// answer: from then on the listener no longer counts the connection as idle. After ended the socket
// is closed and nothing more is emitted.
class FileServerConnection : public QObject
{
    Q_OBJECT

public:
    // Ends a file request that came without a terminator once no byte has arrived for this long.
    static constexpr int kQuietGapMs = 50;
    // What one read of the client's requests takes at most; a request is far smaller. Not
    // less than Qt's own read-ahead block, or each read would fill a fresh one first.
    static constexpr qint64 kReadStep = 16384;

    // folders belongs to the server and outlives the connection; it is read for every message.
    FileServerConnection(QTcpSocket *socket, const ServeFolders *folders,
                         QObject *parent = nullptr);

    // The peer's dotted IPv4 address: the text of its row in lstFClients.
    QByteArray peerAddressText() const;
    // Closes the connection and reports ended, unless it has ended already.
    void close();

    // The file this connection serves: its path as the client sent it (empty while none is
    // open), its size, how far the chunks sent reach, and the rate since the transfer started
    // on this connection, in KiB per second. Counted as chunks go out, with no allocation.
    const QByteArray &uploadPath() const { return m_source.path; }
    bool isUploading() const { return m_source.fd >= 0; }
    qint64 uploadSize() const { return m_source.size; }
    qint64 uploadPosition() const { return m_upPosition; }
    qint64 uploadSpeed() const;

signals:
    void failureReported(const QString &text);
    void ended(FileServerConnection *connection);
    void firstAnswered();

private:
    void FServerClientRead();
    void FServerClientError();
    // Answers every whole message held and reads more while none is; true when bytes came.
    bool drain();
    bool requestEndsHere();
    void answer(const FileRequestFramer::Message &message);
    void onQuietGap();
    void countChunk(const FileAnswer::OpenChunk &chunk);

    QTcpSocket *m_socket;
    const ServeFolders *m_folders;
    FileRequestFramer m_framer;
    FileAnswer::ChunkSource m_source;
    QByteArray m_reply; // the answer or a chunk's header, built anew in the same block each time
    QByteArray m_spill; // the part of a chunk the connection did not take at once
    QTimer m_quiet;
    bool m_burstEnded = false;
    bool m_ended = false;
    bool m_answered = false;
    // The transfer counted: the file by its identity, where its first chunk here began, and
    // since when.
    quint64 m_upDevice = 0;
    quint64 m_upInode = 0;
    qint64 m_upBase = 0;
    qint64 m_upPosition = 0;
    QElapsedTimer m_upClock;
};
