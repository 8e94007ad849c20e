#include "transfer/fileserver.h"

#include "core/messagedisplay.h"
#include "transfer/fileserverconnection.h"

#include <QTcpSocket>
#include <QTimer>

FileServer::FileServer(std::function<ServeFolders()> folders, MessageDisplay *display,
                       QObject *parent)
    : QObject(parent), m_folders(std::move(folders)), m_display(display)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FileServer::FServerClientConnect);
    connect(&m_server, &QTcpServer::acceptError, this, &FileServer::onAcceptError);
}

bool FileServer::listen(quint16 port, const QHostAddress &address)
{
    return m_server.listen(address, port);
}

void FileServer::FServerClientConnect()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new FileServerConnection(socket, m_folders, this);
        connect(connection, &FileServerConnection::failureReported, this, &FileServer::report);
        connect(connection, &FileServerConnection::ended, this, &FileServer::FServerClientDisconnect);
        m_clients.append(connection->peerAddressText(), connection);
        emit clientConnected(connection);
    }
}

void FileServer::FServerClientDisconnect(FileServerConnection *connection)
{
    const int row = m_clients.findConnection(connection);
    if (row >= 0) {
        m_clients.removeAt(row);
        emit clientDisconnected(connection);
    }
    connection->deleteLater();
}

void FileServer::onAcceptError()
{
    // QTcpServer pauses itself when accept() fails for lack of descriptors; without this the
    // server would stay deaf after a burst of connections.
    QTimer::singleShot(kAcceptRetryMs, this, [this] { m_server.resumeAccepting(); });
}

void FileServer::report(const QString &text)
{
    if (!m_display)
        return;
    // Shown after the socket event has been handled: a modal box runs a nested event loop, and
    // no connection should be re-entered half-way through its answer.
    QMetaObject::invokeMethod(
        this, [display = m_display, text] { display->showException(text); },
        Qt::QueuedConnection);
}
