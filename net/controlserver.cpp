#include "net/controlserver.h"

#include "core/mornerror.h"
#include "net/controlconnection.h"
#include "net/socketerrors.h"

#include <QDebug>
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
        if (m_acceptFailing) {
            m_acceptFailing = false;
            qInfo("MORNET: the control port takes connections again");
        }
    }
}

void ControlServer::retryAccepting()
{
    // Said once per spell, not at every retry: the port is not gone, it waits for descriptors.
    if (!m_acceptFailing) {
        qWarning().noquote() << QStringLiteral("MORNET: the control port cannot take connections "
                                               "now (%1); it tries again every %2 ms")
                                    .arg(m_server.errorString())
                                    .arg(AcceptRetryMs);
    }
    m_acceptFailing = true;
    // QTcpServer pauses itself when accept() fails and never resumes on its own.
    QTimer::singleShot(AcceptRetryMs, this, [this] { m_server.resumeAccepting(); });
}
