#pragma once

#include "core/laterdisplay.h"
#include "core/rowlistmodel.h"
#include "transfer/fileanswer.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class FileServerConnection;
class MessageDisplay;

// The serving side of the file protocol: listens on all local IPv4 addresses and answers every
// accepted connection from the shared folder, then the download folder.
//
// Owns the listening socket, one FileServerConnection per accepted connection, and the model of
// lstFClients (one row per connection: the peer's address, carrying the connection). The folder
// texts are values set from outside and apply from the next message on; partial files of
// downloads are never served. Failures that the user sees (an offset that does not convert, a
// file that cannot be opened) go to the MessageDisplay after the current event has been handled;
// errors on a connection remove its row and close it silently. Runs on the GUI thread. Signals:
// clientConnected after a row was added; clientDisconnected after a row was removed.
class FileServer : public QObject
{
    Q_OBJECT

public:
    // After the system runs out of sockets, accepting resumes after this long.
    static constexpr int kAcceptRetryMs = 1000;

    explicit FileServer(MessageDisplay *display, QObject *parent = nullptr);

    // The shared and download folder texts.
    void setFolders(const QString &shareDir, const QString &downDir);
    const ServeFolders &folders() const { return m_folders; }

    // Starts listening; the program passes FileProtocol::kPort, tests 0. False when the port
    // cannot be taken; then serverError() and errorString() tell why.
    bool listen(quint16 port, const QHostAddress &address = QHostAddress::AnyIPv4);
    quint16 port() const { return m_server.serverPort(); }
    QAbstractSocket::SocketError serverError() const { return m_server.serverError(); }
    QString errorString() const { return m_server.errorString(); }

    // lstFClients.
    RowListModel *clients() { return &m_clients; }

signals:
    void clientConnected(QObject *connection);
    void clientDisconnected(QObject *connection);

private:
    void FServerClientConnect();
    void FServerClientDisconnect(FileServerConnection *connection);
    void onAcceptError();

    ServeFolders m_folders;
    LaterDisplay m_later;
    QTcpServer m_server;
    RowListModel m_clients;
};
