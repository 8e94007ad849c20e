#include "transfer/fileserver.h"

#include "transfer/fileserverconnection.h"

#include <QTcpSocket>
#include <QTimer>

FileServer::FileServer(MessageDisplay *display, QObject *parent)
    : QObject(parent), m_later(this, display)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FileServer::FServerClientConnect);
    connect(&m_server, &QTcpServer::acceptError, this, &FileServer::onAcceptError);
}

void FileServer::setFolders(const QString &shareDir, const QString &downDir)
{
    m_folders.shareDir = shareDir;
    m_folders.downDir = downDir;
}

bool FileServer::listen(quint16 port, const QHostAddress &address)
{
    return m_server.listen(address, port);
}

void FileServer::FServerClientConnect()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new FileServerConnection(socket, &m_folders, this);
        // Shown after the socket event has been handled: no connection should be re-entered
        // half-way through its answer.
        connect(connection, &FileServerConnection::failureReported, this,
                [this](const QString &text) { m_later.showException(text); });
        connect(connection, &FileServerConnection::ended, this,
                &FileServer::FServerClientDisconnect);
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
