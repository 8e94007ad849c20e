#pragma once

#include "net/pendingtext.h"
#include "sock/tcpresetprobe.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class ConnectionMemory;
class QTcpSocket;

// One control connection, inbound or outbound. It owns its QTcpSocket and is the only code that
// touches it. Runs on the GUI thread.
//
// Received bytes are joined into a pending text, because a peer's info block arrives over many
// reads. The pending text is handed on whole (textReceived) and emptied as soon as it ends with
// "#REQUESTINFO#", holds "#MSG#", has seen no new byte for kQuietGapMs (bytes waiting unread
// are not silence), or the connection closes. Once it has grown past kMaxPendingBytes, the text
// in front of its last message is handed on and that message stays pending, so no value is
// ever cut in two; a single message longer than that is left out whole (PendingText), with one
// line on standard error.
//
// What waits to be sent is bounded by unsentBound(): a peer that does not read what it is sent
// is dropped as if it had reset the connection (errorOccurred with 10054, then disconnected()).
// An info block is sent with sendBlock(), which never queues a second block behind one that has
// not gone out yet.
//
// Signals:
// - connected(): an outbound connection has been established.
// - textReceived(text): a pending text is complete; run the block parse on it.
// - errorOccurred(winsockNumber): the socket failed; a peer's reset comes as 10054, and so does
//   a peer dropped for not reading. The connection is left as the socket left it: close it to
//   be sure it is gone.
// - callFailed(api, systemError): a call on the socket failed with that errno value: "send" when
//   the system turns a message away (inside send(), which then returns false), "recv" when
//   receiving failed for a reason other than a reset. Handled like errorOccurred.
// - disconnected(): once, after the connection was established and has closed (by either side,
//   after an error too); any pending text has been handed on before.
class ControlConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr int kQuietGapMs = 500;
    static constexpr qsizetype kMaxPendingBytes = PendingText::kDefaultCapBytes;
    // The most one read takes in, so that the pending text stays within its cap plus this.
    static constexpr qsizetype kMaxReadBytes = 1024 * 1024;
    // Bytes waiting to be sent: a floor for chat lines and small blocks, plus room for this
    // many copies of the largest info block sent on the connection, so that a catalogue of a
    // million rows (some 55 MB) still goes out whole while a peer that never reads is cut off
    // long before it costs the copy more than a few blocks.
    static constexpr qsizetype kUnsentFloorBytes = 32 * 1024 * 1024;
    static constexpr int kUnsentBlocksRoom = 3;

    // Takes over an accepted, connected socket.
    explicit ControlConnection(QTcpSocket *socket, QObject *parent = nullptr);
    // A connection this copy makes itself; start it with connectToHost().
    explicit ControlConnection(QObject *parent = nullptr);
    ~ControlConnection() override;

    // Starts an attempt and returns at once; connected() or errorOccurred() follows, the latter
    // with 10060 (timed out) when the other machine has not answered within kConnectTimeoutMs. A
    // non-null localAddress binds the socket to that local address first.
    void connectToHost(const QHostAddress &address, quint16 port,
                       const QHostAddress &localAddress = QHostAddress());

    bool isConnected() const;
    // The quiet gap that completes a pending text; kQuietGapMs unless a test sets another.
    void setQuietGap(int ms) { m_quietGap.setInterval(ms); }
    // The peer's dotted IPv4 address, kept from when the connection was established, so it
    // stays known while the connection's last text is handled after it closed.
    QByteArray peerAddress() const { return m_peerAddress; }
    // This copy's dotted IPv4 address on the connection, the one the peer reached it at; kept
    // likewise.
    QByteArray localAddress() const { return m_localAddress; }

    // One write per message; Qt buffers it whole. Sends nothing unless connected. A message
    // that would take the bytes waiting to be sent past unsentBound() is not sent: the
    // connection is dropped as if the peer had reset it. Returns whether the message went into
    // the socket.
    bool send(const QByteArray &message);

    // Sends the info block that makeBlock builds, now, or, while a block sent earlier is still
    // waiting to go out, once that one has gone: however many blocks are asked for meanwhile,
    // one more is built then, from the lists as they stand at that moment.
    using BlockMaker = std::function<QByteArray()>;
    void sendBlock(const BlockMaker &makeBlock);
    // An info block in two parts sent one after the other: its own head, and a tail that many
    // connections send as it is (one QByteArray, shared implicitly and never copied), whose
    // bytes waiting here do not count as this connection's memory.
    struct BlockParts
    {
        QByteArray own;
        QByteArray shared;
    };
    using SharedBlockMaker = std::function<BlockParts()>;
    void sendSharedBlock(const SharedBlockMaker &makeBlock);

    // Counts what this connection holds (pending text, own bytes waiting to be sent) in memory,
    // which may drop it with dropOverBudget(). Set once, before any byte comes or goes.
    void setMemory(ConnectionMemory *memory) { m_memory = memory; }
    qint64 heldBytes() const { return m_held; }
    void forgetMemory()
    {
        m_memory = nullptr;
        m_held = 0;
    }
    // Forgets the pending text and drops the connection as if the peer had reset it, from the
    // event loop; its memory no longer counts from now on.
    void dropOverBudget();

    qint64 unsentBytes() const;
    qsizetype unsentBound() const
    {
        return kUnsentFloorBytes + kUnsentBlocksRoom * m_largestBlockBytes;
    }

    // Closes after what has been sent is written; disconnected() follows.
    void close();
    // Closes at once, dropping what is not yet written; disconnected() follows.
    void abort();

signals:
    void connected();
    void textReceived(const QByteArray &text);
    void disconnected();
    void errorOccurred(int winsockNumber);
    void callFailed(const QString &api, int systemError);

private:
    void wireSocket();
    void handleConnected();
    void handleConnectTimeout();
    void handleReadyRead();
    void handleSocketError();
    void handleStateChanged();
    void handleDisconnected();
    void notePeer();
    void flushPending();
    void flushBeforeLastMessage();
    void handleQuietGap();
    void handleBytesWritten(qint64 count);
    void writeBlock(const BlockParts &block);
    void dropAsReset();
    void recount();
    void leaveMemory();

    QTcpSocket *m_socket;
    PendingText m_pending;
    // Counted from the start of the connection: bytes handed to the socket, bytes it has
    // written out, and where the last info block ends among the former.
    qint64 m_queuedBytes = 0;
    qint64 m_writtenBytes = 0;
    qint64 m_blockEnd = 0;
    qsizetype m_largestBlockBytes = 0;
    SharedBlockMaker m_blockWanted;
    // The last shared block: where it ends among the bytes handed to the socket, and its size.
    qint64 m_sharedEnd = 0;
    qint64 m_sharedBytes = 0;
    ConnectionMemory *m_memory = nullptr;
    qint64 m_held = 0; // what m_memory counts for this connection
    bool m_overflowed = false;
    QTimer m_quietGap;
    QTimer m_connectTimer; // a dial given up on after kConnectTimeoutMs
    TcpResetProbe m_resetProbe;
    QByteArray m_peerAddress;
    QByteArray m_localAddress;
    bool m_wasConnected = false;
    bool m_finished = false;
};
