/*
 * Ties each accepted socket to a FileServerConnection and a row in m_clients, and undoes both when
 * the connection reports that it ended. The connections do the answering themselves; here their
 * failures are filtered and passed on for display, and their upload figures are polled by a timer
 * that runs only while clients are connected.
 */
#include "transfer/fileserver.h"

#include "transfer/fileserverconnection.h"

#include "core/bytetext.h"
#include "core/messagedisplay.h"
#include "transfer/fileprotocol.h"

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
    m_uploadRefresh.setInterval(kUploadRefreshMs);
    connect(&m_uploadRefresh, &QTimer::timeout, this, &FileServer::refreshUploads);
}

// Connections hold a pointer to m_folders, so changing it in place reaches the open ones as well.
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
    // The connection becomes the socket's parent, so the socket pointer captured below stays good
    // for as long as the connection can emit.
    auto *connection = new FileServerConnection(socket, &m_folders, this);
    // Shown after the socket event has been handled: no connection should be re-entered
    // half-way through its answer.
    connect(connection, &FileServerConnection::failureReported, this,
            [this, connection](const QString &text) {
                // Reports are admitted by address, not by connection, so reconnecting does not
                // make a peer a new one.
                if (m_reports.admit(connection->peerAddressText(), kRequestReports))
                    m_later.showException(text);
            });
    connect(connection, &FileServerConnection::firstAnswered, this,
            [this, socket] { m_listener.markServed(socket); });
    connect(connection, &FileServerConnection::ended, this, &FileServer::FServerClientDisconnect);
    m_clients.append(connection->peerAddressText(), connection);
    // Starting an active timer would begin its interval again, and clients arriving faster than
    // every 250 ms would keep putting the refresh off.
    if (!m_uploadRefresh.isActive())
        m_uploadRefresh.start();
    emit clientConnected(connection);
}

void FileServer::FServerClientDisconnect(FileServerConnection *connection)
{
    const int row = m_clients.findConnection(connection);
    if (row >= 0) {
        m_clients.removeAt(row);
        emit clientDisconnected(connection);
    }
    // ended can come from inside the connection's own drain(), which still reads its members
    // afterwards, so it must not be deleted here directly.
    connection->deleteLater();
    // Its row goes at once; with no connection left there is nothing to refresh.
    refreshUploads();
    // After the last client the refresh above has already passed on an empty list, so no upload
    // row depends on another tick.
    if (m_clients.count() == 0)
        m_uploadRefresh.stop();
}

void FileServer::refreshUploads()
{
    m_uploadScratch.clear();
    for (int row = 0; row < m_clients.count(); ++row) {
        const auto *connection = qobject_cast<FileServerConnection *>(m_clients.connectionAt(row));
        // Connections without an open file get no upload row, so upload rows and client rows do
        // not share numbers.
        if (!connection || !connection->isUploading())
            continue;
        UploadRows::Upload upload;
        upload.connection = connection;
        upload.peer = m_clients.row(row);
        upload.file = decodeText(FileProtocol::namePart(connection->uploadPath()));
        upload.size = connection->uploadSize();
        // The end of the last chunk sent, not a sum: 4096 bytes from offset 8192 give 12288, also
        // when that chunk is sent twice.
        upload.position = connection->uploadPosition();
        upload.speed = connection->uploadSpeed();
        m_uploadScratch.append(upload);
    }
    m_uploads.setUploads(m_uploadScratch);
}
