#pragma once

#include "core/laterdisplay.h"
#include "core/reportlimiter.h"
#include "sock/portlistener.h"
#include "core/rowlistmodel.h"
#include "core/uploadrows.h"
#include "transfer/fileanswer.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class FileServerConnection;
class MessageDisplay;
class QTcpSocket;

// The serving side of the file protocol: listens on all local IPv4 addresses and answers every
// accepted connection from the shared folder, then the download folder.
//
// Owns the listening socket, one FileServerConnection per accepted connection, and the model of
// lstFClients (one row per connection: the peer's address, carrying the connection). The folder
// texts are values set from outside and apply from the next message on; partial files of
// downloads are never served. Failures that the user sees (an offset that does not convert, a
// file that cannot be opened) go to the MessageDisplay after the current event has been handled;
// errors on a connection remove its row and close it silently. A peer's failures are shown up to a
// burst and then only counted and summarised on standard error (ReportLimiter), so that a peer
// sending bad requests without end cannot fill the screen or standard error. Runs on the GUI
// thread. Signals: clientConnected after a row was added; clientDisconnected after a row was
// removed; acceptFailing when accepting fails (SocketResourceError when out of descriptors), once
// per spell: the port tries again every PortListener::kRetryMs, and the signal comes again only
// after a connection has been taken.
//
// What the connections send is shown in uploads(), refreshed every kUploadRefreshMs while any
// connection is open: the connections only count their chunks, so serving costs nothing more
// however fast the chunks go.
class FileServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kUploadRefreshMs = 250;

    explicit FileServer(MessageDisplay *display, QObject *parent = nullptr);

    // The shared and download folder texts.
    void setFolders(const QString &shareDir, const QString &downDir);
    const ServeFolders &folders() const { return m_folders; }

    // Starts listening; the program passes FileProtocol::kPort, tests 0. False when the port
    // cannot be taken; then serverError() and errorString() tell why.
    bool listen(quint16 port, const QHostAddress &address = QHostAddress::AnyIPv4);
    quint16 port() const { return m_listener.serverPort(); }
    QAbstractSocket::SocketError serverError() const { return m_listener.serverError(); }
    QString errorString() const { return m_listener.errorString(); }
    // A connection counts as served once its first message has been answered.
    PortListener &listener() { return m_listener; }

    // lstFClients.
    RowListModel *clients() { return &m_clients; }
    // The uploads under way, one row per connection with a file open.
    UploadRows *uploads() { return &m_uploads; }
    // Sets the uploads' rows from the connections now (the timer does it by itself).
    void refreshUploads();
    // What one peer's requests may report before further reports are only counted.
    ReportLimiter &reportLimiter() { return m_reports; }

signals:
    void clientConnected(QObject *connection);
    void clientDisconnected(QObject *connection);
    void acceptFailing(QAbstractSocket::SocketError error);

private:
    void FServerClientConnect(QTcpSocket *socket);
    void FServerClientDisconnect(FileServerConnection *connection);

    ServeFolders m_folders;
    LaterDisplay m_later;
    ReportLimiter m_reports;
    PortListener m_listener;
    RowListModel m_clients;
    UploadRows m_uploads;
    QList<UploadRows::Upload> m_uploadScratch; // keeps its block from one refresh to the next
    QTimer m_uploadRefresh;
};
