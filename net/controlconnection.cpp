#include "net/controlconnection.h"

#include "core/dottedaddress.h"
#include "net/controlmessage.h"
#include "net/socketerrors.h"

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
}

void ControlConnection::wireSocket()
{
    m_socket->setReadBufferSize(MaxReadBytes);
    m_quietGap.setSingleShot(true);
    m_quietGap.setInterval(QuietGapMs);
    connect(&m_quietGap, &QTimer::timeout, this, &ControlConnection::flushPending);
    connect(m_socket, &QTcpSocket::connected, this, &ControlConnection::handleConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ControlConnection::handleReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ControlConnection::handleSocketError);
    connect(m_socket, &QTcpSocket::stateChanged, this, &ControlConnection::handleStateChanged);
    connect(m_socket, &QTcpSocket::disconnected, this, &ControlConnection::handleDisconnected);
}

void ControlConnection::connectToHost(const QHostAddress &address, quint16 port,
                                      const QHostAddress &localAddress)
{
    if (!localAddress.isNull())
        m_socket->bind(localAddress);
    m_socket->connectToHost(address, port);
}

bool ControlConnection::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void ControlConnection::send(const QByteArray &message)
{
    if (isConnected())
        m_socket->write(message);
}

void ControlConnection::sendAll(const QList<QByteArray> &messages)
{
    for (const QByteArray &message : messages)
        send(message);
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
    m_resetProbe.attach(m_socket->socketDescriptor());
}

void ControlConnection::handleConnected()
{
    notePeer();
    emit connected();
}

void ControlConnection::handleReadyRead()
{
    if (m_finished)
        return;
    const qsizetype newBytesFrom = m_pending.size();
    m_pending.append(m_socket->readAll());
    if (m_pending.size() == newBytesFrom)
        return;
    if (completesText(newBytesFrom))
        flushPending();
    else
        m_quietGap.start();
}

bool ControlConnection::completesText(qsizetype newBytesFrom) const
{
    if (m_pending.endsWith(ControlTag::RequestInfo) || m_pending.size() > MaxPendingBytes)
        return true;
    // The pending text never holds a whole "#MSG#" before these bytes came, so only a tag that
    // ends among the new bytes can be new: look from just before them, never at the whole text.
    const qsizetype from = qMax<qsizetype>(0, newBytesFrom - (ControlTag::Msg.size() - 1));
    return m_pending.indexOf(ControlTag::Msg, from) >= 0;
}

void ControlConnection::flushPending()
{
    m_quietGap.stop();
    if (m_pending.isEmpty())
        return;
    const QByteArray text = std::exchange(m_pending, QByteArray());
    emit textReceived(text);
}

void ControlConnection::handleSocketError()
{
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
    emit errorOccurred(winsockError(error));
}

void ControlConnection::handleStateChanged()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        m_resetProbe.release();
}

void ControlConnection::handleDisconnected()
{
    if (m_finished)
        return;
    if (m_socket->bytesAvailable() > 0)
        m_pending.append(m_socket->readAll());
    flushPending();
    m_finished = true;
    emit disconnected();
}
