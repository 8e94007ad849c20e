#include "transfer/fileserver.h"

#include "transfer/fileserverconnection.h"

#include "core/messagedisplay.h"

#include <QTcpSocket>

namespace {

// The one kind of report a peer causes on this port: a request that cannot be answered.
const QString kRequestReports = QStringLiteral("requests on the file port that cannot be answered");

} // namespace

FileServer::FileServer(MessageDisplay *display, QObject *parent)
    : QObject(parent), m_later(this, display), m_reports(printReport, this), m_listener(this)
{
    connect(&m_listener, &PortListener::accepted, this, &FileServer::FServerClientConnect);
    connect(&m_listener, &PortListener::acceptFailing, this, &FileServer::acceptFailing);
}

void FileServer::setFolders(const QString &shareDir, const QString &downDir)
{
    m_folders.shareDir = shareDir;
    m_folders.downDir = downDir;
}

bool FileServer::listen(quint16 port, const QHostAddress &address)
{
    return m_listener.listen(address, port);
}

void FileServer::FServerClientConnect(QTcpSocket *socket)
{
    auto *connection = new FileServerConnection(socket, &m_folders, this);
    // Shown after the socket event has been handled: no connection should be re-entered
    // half-way through its answer.
    connect(connection, &FileServerConnection::failureReported, this,
            [this, connection](const QString &text) {
                if (m_reports.admit(connection->peerAddressText(), kRequestReports))
                    m_later.showException(text);
            });
    connect(connection, &FileServerConnection::firstAnswered, this,
            [this, socket] { m_listener.markServed(socket); });
    connect(connection, &FileServerConnection::ended, this, &FileServer::FServerClientDisconnect);
    m_clients.append(connection->peerAddressText(), connection);
    emit clientConnected(connection);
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
