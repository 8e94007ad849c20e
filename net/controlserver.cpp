/*
 * Turns each accepted socket into a ControlConnection and passes that connection's signals on as
 * its own, with the connection as first argument. A failed bind throws, while later accept
 * failures arrive as a signal.
 */
#include "net/controlserver.h"

#include "core/mornerror.h"
#include "net/controlconnection.h"
#include "sock/socketerrors.h"

#include <QTcpSocket>

ControlServer::ControlServer(QObject *parent) : QObject(parent), m_listener(this)
{
    connect(&m_listener, &PortListener::accepted, this, &ControlServer::acceptPending);
    connect(&m_listener, &PortListener::acceptFailing, this, &ControlServer::acceptFailing);
}

void ControlServer::listen(quint16 port)
{
    if (!m_listener.listen(QHostAddress::AnyIPv4, port)) {
        throw MornetError(bindErrorMessage(m_listener.serverError()));
    }
}

void ControlServer::acceptPending(QTcpSocket *socket)
{
    auto *connection = new ControlConnection(socket, this);
    // Has to come before any byte is received or sent, or the count would miss it.
    connection->setMemory(&m_memory);
    connect(connection, &ControlConnection::textReceived, this,
            [this, connection, socket](const QByteArray &text) {
                m_listener.markServed(socket);
                emit clientRead(connection, text);
            });
    connect(connection, &ControlConnection::errorOccurred, this,
            [this, connection](int number) { emit clientError(connection, number); });
    connect(connection, &ControlConnection::callFailed, this,
            [this, connection](const QString &api, int error) {
                emit clientCallFailed(connection, api, error);
            });
    // Receivers are told while the pointer is still valid; deletion is deferred because the
    // connection is still emitting this signal.
    connect(connection, &ControlConnection::disconnected, this, [this, connection] {
        emit clientDisconnected(connection);
        connection->deleteLater();
    });
    // Comes last, so whatever a receiver triggers on the connection is already relayed.
    emit clientConnected(connection);
}
