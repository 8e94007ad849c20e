#pragma once

#include "net/tcpresetprobe.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// One control connection, inbound or outbound. It owns its QTcpSocket and is the only code that
// touches it. Runs on the GUI thread.
//
// Received bytes are joined into a pending text, because a peer's info block arrives over many
// reads. The pending text is handed on whole (textReceived) and emptied as soon as it ends with
// "#REQUESTINFO#", holds "#MSG#", has seen no new byte for QuietGapMs, has grown past
// MaxPendingBytes, or the connection closes.
//
// Signals:
// - connected(): an outbound connection has been established.
// - textReceived(text): a pending text is complete; run the block parse on it.
// - errorOccurred(winsockNumber): the socket failed; a peer's reset comes as 10054. The
//   connection is left as the socket left it: close it to be sure it is gone.
// - disconnected(): once, after the connection was established and has closed (by either side,
//   after an error too); any pending text has been handed on before.
class ControlConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr int QuietGapMs = 500;
    static constexpr qsizetype MaxPendingBytes = 16 * 1024 * 1024;
    // The most one read takes in, so that the pending text stays within its cap plus this.
    static constexpr qsizetype MaxReadBytes = 1024 * 1024;

    // Takes over an accepted, connected socket.
    explicit ControlConnection(QTcpSocket *socket, QObject *parent = nullptr);
    // A connection this copy makes itself; start it with connectToHost().
    explicit ControlConnection(QObject *parent = nullptr);
    ~ControlConnection() override;

    // Starts an attempt and returns at once; connected() or errorOccurred() follows. A
    // non-null localAddress binds the socket to that local address first.
    void connectToHost(const QHostAddress &address, quint16 port,
                       const QHostAddress &localAddress = QHostAddress());

    bool isConnected() const;
    // The quiet gap that completes a pending text; QuietGapMs unless a test sets another.
    void setQuietGap(int ms) { m_quietGap.setInterval(ms); }
    // The peer's dotted IPv4 address, kept from when the connection was established, so it
    // stays known while the connection's last text is handled after it closed.
    QByteArray peerAddress() const { return m_peerAddress; }

    // One write per message; Qt buffers it whole. Sends nothing unless connected.
    void send(const QByteArray &message);
    void sendAll(const QList<QByteArray> &messages);

    // Closes after what has been sent is written; disconnected() follows.
    void close();
    // Closes at once, dropping what is not yet written; disconnected() follows.
    void abort();

signals:
    void connected();
    void textReceived(const QByteArray &text);
    void disconnected();
    void errorOccurred(int winsockNumber);

private:
    void wireSocket();
    void handleConnected();
    void handleReadyRead();
    void handleSocketError();
    void handleStateChanged();
    void handleDisconnected();
    void notePeer();
    bool completesText(qsizetype newBytesFrom) const;
    void flushPending();

    QTcpSocket *m_socket;
    QByteArray m_pending;
    QTimer m_quietGap;
    TcpResetProbe m_resetProbe;
    QByteArray m_peerAddress;
    bool m_wasConnected = false;
    bool m_finished = false;
};
