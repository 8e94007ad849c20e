#include "net/controlserver.h"

#include "core/mornerror.h"
#include "net/controlconnection.h"
#include "net/socketerrors.h"

#include <QTcpSocket>
#include <QTimer>

ControlServer::ControlServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ControlServer::acceptPending);
    connect(&m_server, &QTcpServer::acceptError, this, &ControlServer::retryAccepting);
}

void ControlServer::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::AnyIPv4, port)) {
        throw MornetError(bindErrorMessage(m_server.serverError()));
    }
}

void ControlServer::acceptPending()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new ControlConnection(socket, this);
        connect(connection, &ControlConnection::textReceived, this,
                [this, connection](const QByteArray &text) { emit clientRead(connection, text); });
        connect(connection, &ControlConnection::errorOccurred, this,
                [this, connection](int number) { emit clientError(connection, number); });
        connect(connection, &ControlConnection::disconnected, this, [this, connection] {
            emit clientDisconnected(connection);
            connection->deleteLater();
        });
        emit clientConnected(connection);
    }
}

void ControlServer::retryAccepting()
{
    // QTcpServer pauses itself when accept() fails and never resumes on its own.
    QTimer::singleShot(AcceptRetryMs, this, [this] { m_server.resumeAccepting(); });
}
