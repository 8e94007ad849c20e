#include "net/controlconnection.h"

#include "core/messagedisplay.h"
#include "net/connectionmemory.h"
#include "net/controlmessage.h"
#include "sock/dottedaddress.h"
#include "sock/ports.h"
#include "sock/socketerrors.h"
#include "sock/socketsend.h"

#include <QNetworkProxy>
#include <QTcpSocket>

ControlConnection::ControlConnection(QTcpSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket)
{
    m_socket->setParent(this);
    wireSocket();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        notePeer();
}

ControlConnection::ControlConnection(QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this))
{
    wireSocket();
}

ControlConnection::~ControlConnection()
{
    // No signal may reach the owner while it is destroying its connections.
    m_socket->disconnect(this);
    leaveMemory();
}

void ControlConnection::recount()
{
    if (!m_memory)
        return;
    const qint64 unsent = m_queuedBytes - m_writtenBytes;
    const qint64 sharedLeft = std::clamp<qint64>(m_sharedEnd - m_writtenBytes, 0, m_sharedBytes);
    const qint64 held = m_pending.size() + std::max<qint64>(unsent - sharedLeft, 0);
    if (held == m_held)
        return;
    const qint64 before = std::exchange(m_held, held);
    // May drop this connection (dropOverBudget), which leaves the memory.
    m_memory->changed(this, before, held);
}

void ControlConnection::leaveMemory()
{
    if (m_memory && m_held > 0)
        m_memory->remove(this, m_held);
    forgetMemory();
}

void ControlConnection::dropOverBudget()
{
    forgetMemory();
    m_overflowed = true;
    (void)m_pending.takeAll();
    m_quietGap.stop();
    QMetaObject::invokeMethod(this, &ControlConnection::dropAsReset, Qt::QueuedConnection);
}

void ControlConnection::wireSocket()
{
    m_socket->setReadBufferSize(kMaxReadBytes);
    m_quietGap.setSingleShot(true);
    m_quietGap.setInterval(kQuietGapMs);
    connect(&m_quietGap, &QTimer::timeout, this, &ControlConnection::handleQuietGap);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, &ControlConnection::handleConnectTimeout);
    connect(m_socket, &QTcpSocket::connected, this, &ControlConnection::handleConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ControlConnection::handleReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ControlConnection::handleSocketError);
    connect(m_socket, &QTcpSocket::stateChanged, this, &ControlConnection::handleStateChanged);
    connect(m_socket, &QTcpSocket::disconnected, this, &ControlConnection::handleDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ControlConnection::handleBytesWritten);
}

void ControlConnection::connectToHost(const QHostAddress &address, quint16 port,
                                      const QHostAddress &localAddress)
{
    if (!localAddress.isNull())
        m_socket->bind(localAddress);
    // Straight to the copy at that address: a proxy could not reach a copy in the same network,
    // and asking the system for one costs a look-up on another thread.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->connectToHost(address, port);
    // A machine that does not answer at all is given up on long before the system would.
    m_connectTimer.start();
}

void ControlConnection::handleConnectTimeout()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState || m_finished)
        return;
    // Never connected, so aborting the attempt reports nothing by itself.
    m_socket->abort();
    emit errorOccurred(Winsock::kTimedOut);
}

bool ControlConnection::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ControlConnection::send(const QByteArray &message)
{
    if (m_overflowed || !isConnected())
        return false;
    if (m_socket->bytesToWrite() + message.size() > unsentBound()) {
        // Reported from the event loop, so that no caller is in the middle of its work when the
        // connection goes; nothing more is queued for it meanwhile.
        m_overflowed = true;
        QMetaObject::invokeMethod(this, &ControlConnection::dropAsReset, Qt::QueuedConnection);
        return false;
    }
    if (const int error = sendRefusalOnSocket(m_socket)) {
        emit callFailed(QStringLiteral("send"), error);
        return false;
    }
    m_socket->write(message);
    m_queuedBytes += message.size();
    recount();
    return true;
}

qint64 ControlConnection::unsentBytes() const
{
    return m_socket->bytesToWrite();
}

void ControlConnection::sendBlock(const BlockMaker &makeBlock)
{
    sendSharedBlock([makeBlock] { return BlockParts{makeBlock(), {}}; });
}

void ControlConnection::sendSharedBlock(const SharedBlockMaker &makeBlock)
{
    if (!isConnected())
        return;
    if (m_writtenBytes < m_blockEnd) {
        m_blockWanted = makeBlock;
        return;
    }
    writeBlock(makeBlock());
}

void ControlConnection::writeBlock(const BlockParts &block)
{
    m_largestBlockBytes = qMax(m_largestBlockBytes, block.own.size() + block.shared.size());
    send(block.own);
    if (!block.shared.isEmpty()) {
        // Marked before the send counts it, so that the shared part never counts as held here.
        const qint64 sharedEndBefore =
            std::exchange(m_sharedEnd, m_queuedBytes + block.shared.size());
        const qint64 sharedBytesBefore = std::exchange(m_sharedBytes, block.shared.size());
        if (!send(block.shared)) {
            m_sharedEnd = sharedEndBefore;
            m_sharedBytes = sharedBytesBefore;
        }
    }
    m_blockEnd = m_queuedBytes;
}

void ControlConnection::handleBytesWritten(qint64 count)
{
    m_writtenBytes += count;
    if (m_blockWanted && m_writtenBytes >= m_blockEnd && isConnected())
        writeBlock(std::exchange(m_blockWanted, SharedBlockMaker())());
    recount();
}

void ControlConnection::dropAsReset()
{
    if (m_finished)
        return;
    m_blockWanted = SharedBlockMaker();
    flushPending();
    emit errorOccurred(Winsock::kConnectionReset);
    // Whoever heard of the error may have closed the connection already.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

void ControlConnection::close()
{
    m_socket->disconnectFromHost();
}

void ControlConnection::abort()
{
    m_socket->abort();
}

void ControlConnection::notePeer()
{
    m_wasConnected = true;
    m_peerAddress = dottedAddress(m_socket->peerAddress());
    m_localAddress = dottedAddress(m_socket->localAddress());
    m_resetProbe.attach(m_socket->socketDescriptor());
}

void ControlConnection::handleConnected()
{
    m_connectTimer.stop();
    notePeer();
    emit connected();
}

void ControlConnection::handleReadyRead()
{
    if (m_finished || m_overflowed)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    switch (m_pending.append(bytes)) {
    case PendingText::Cut::Whole:
        flushPending();
        break;
    case PendingText::Cut::BeforeLastMessage:
        flushBeforeLastMessage();
        break;
    case PendingText::Cut::None:
        m_quietGap.start();
        break;
    }
    recount();
}

void ControlConnection::flushPending()
{
    m_quietGap.stop();
    if (m_pending.isEmpty())
        return;
    emit textReceived(m_pending.takeAll());
    recount();
}

void ControlConnection::flushBeforeLastMessage()
{
    m_quietGap.stop();
    const QByteArray text = m_pending.take(PendingText::Cut::BeforeLastMessage);
    if (m_pending.takeDropStart() > 0) {
        printReport(QStringLiteral("a message from %1 longer than %2 bytes is left out whole")
                        .arg(QString::fromLatin1(m_peerAddress))
                        .arg(m_pending.cap()));
    }
    if (!text.isEmpty())
        emit textReceived(text);
    recount();
    // The quiet gap counts from now: the time the parse took is no silence of the peer's.
    if (!m_finished && !m_pending.isEmpty())
        m_quietGap.start();
}

void ControlConnection::handleQuietGap()
{
    // The gap counts from the last read, and a read waits for the event loop: bytes that came
    // while this copy was busy elsewhere are not silence, and ending the text before them would
    // cut the message they belong to.
    if (bytesWaitingOnSocket(m_socket)) {
        m_quietGap.start();
        return;
    }
    flushPending();
}

void ControlConnection::handleSocketError()
{
    m_connectTimer.stop();
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        const bool reset = m_resetProbe.wasReset();
        m_resetProbe.release();
        // An ordinary close by the peer is not an error: disconnected() alone follows.
        if (!reset)
            return;
    }
    if (m_wasConnected)
        flushPending();
    // A system error on an established connection while nothing waited to be written came from
    // receiving (a reset is reported above). Qt words it with the system's own description,
    // which gives back its number.
    if (error != QAbstractSocket::RemoteHostClosedError && m_wasConnected &&
        m_socket->bytesToWrite() == 0) {
        if (const int system = systemErrorOfText(m_socket->errorString())) {
            emit callFailed(QStringLiteral("recv"), system);
            return;
        }
    }
    emit errorOccurred(winsockError(error));
}

void ControlConnection::handleStateChanged()
{
    // An attempt that ended by itself (refused, unreachable) has nothing left to give up on.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        m_connectTimer.stop();
        m_resetProbe.release();
    }
}

void ControlConnection::handleDisconnected()
{
    if (m_finished)
        return;
    if (m_socket->bytesAvailable() > 0)
        m_pending.append(m_socket->readAll());
    flushPending();
    m_finished = true;
    leaveMemory();
    emit disconnected();
}
