/*
 * Holds the client's single outbound connection and passes its signals on. activate() replaces any
 * earlier connection and dials; a close or failure comes back through handleDisconnected() or
 * handleError(), which let go of it. deactivate() instead detaches the connection, which deletes
 * itself once it has closed.
 */
#include "net/controlclient.h"

#include "core/bytetext.h"
#include "core/mornerror.h"
#include "net/controlconnection.h"
#include "sock/dottedaddress.h"
#include "sock/socketerrors.h"

ControlClient::ControlClient(QObject *parent) : QObject(parent)
{}

void ControlClient::activate()
{
    // Checked before the release, so a bad address throws and leaves the present connection
    // untouched.
    const QHostAddress server = dottedIpv4(m_address);
    if (server.isNull())
        throw MornetError(
            QStringLiteral("Not a dotted IPv4 address: %1").arg(decodeText(m_address)));
    releaseConnection();
    m_connection = new ControlConnection(this);
    m_connection->setMemory(m_memory);
    connect(m_connection, &ControlConnection::connected, this, &ControlClient::connected);
    connect(m_connection, &ControlConnection::textReceived, this, &ControlClient::read);
    connect(m_connection, &ControlConnection::disconnected, this,
            &ControlClient::handleDisconnected);
    connect(m_connection, &ControlConnection::errorOccurred, this, &ControlClient::handleError);
    connect(m_connection, &ControlConnection::callFailed, this,
            [this](const QString &, int error) { handleError(winsockErrorOfSystem(error)); });
    m_connection->connectToHost(server, m_port, m_localAddress);
}

void ControlClient::deactivate()
{
    if (!isConnected())
        return;
    ControlConnection *closing = m_connection;
    // Cleared before the signal below, so its receivers see no connection and can call activate()
    // without aborting the one still closing.
    m_connection = nullptr;
    closing->disconnect(this);
    connect(closing, &ControlConnection::disconnected, closing, &QObject::deleteLater);
    closing->close();
    emit disconnected();
}

bool ControlClient::isConnected() const
{
    return m_connection && m_connection->isConnected();
}

QByteArray ControlClient::remoteAddress() const
{
    return m_connection ? m_connection->peerAddress() : QByteArray();
}

QByteArray ControlClient::localAddress() const
{
    return m_connection ? m_connection->localAddress() : QByteArray();
}

void ControlClient::send(const QByteArray &message)
{
    if (isConnected())
        m_connection->send(message);
}

void ControlClient::sendBlock(const std::function<QByteArray()> &makeBlock)
{
    if (isConnected())
        m_connection->sendBlock(makeBlock);
}

void ControlClient::handleDisconnected()
{
    // Emitted before the release, so remoteAddress() still answers inside the receivers.
    emit disconnected();
    releaseConnection();
}

void ControlClient::handleError(int winsockNumber)
{
    // Close first, so that whoever hears of the error sees the real state: not connected.
    if (m_connection && m_connection->isConnected())
        m_connection->abort();
    // For an established connection the abort has already led through handleDisconnected(), and
    // nothing is left to release; an attempt that never connected is released here.
    releaseConnection();
    emit error(winsockNumber);
}

void ControlClient::releaseConnection()
{
    if (!m_connection)
        return;
    // The member is null before the abort, and the signals are cut, so the old connection goes
    // silently. It is deleted later because this can run inside one of its own signals.
    ControlConnection *old = std::exchange(m_connection, nullptr);
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}
