#pragma once

#include "net/controlconnection.h"
#include "core/connectionstate.h"
#include "core/laterdisplay.h"
#include "core/textorigins.h"
#include "net/blockparser.h"
#include "net/controlmessage.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class ControlClient;
class ControlConnection;
class ControlServer;
class MessageDisplay;
class RowListModel;

// The peer network: what this copy knows of the others and the control protocol on both sides.
// It owns the four lists (servers, peers on my connection, all peers, the file catalogue), the
// control server and the one outbound client. Runs on the GUI thread. It decides nothing for the
// user: what happened to the outbound connection is reported as a state, and the window chooses
// the words.
//
// It wires the socket signals of controlServer() and clientSocket() to its own handlers, which
// carry the system's names, each inside the exception guard. A received text is parsed into a
// ParsedBlock and applied to the lists here. Messages for the user go through the
// MessageDisplay; those caused by socket events are shown from the event loop, after the event
// has been handled, never from inside a socket's signal.
//
// Rows that peers add are bounded per list (kMaxServerRows, kMaxAllPeerRows, kMaxFileRows). Over
// the bound a row is dropped, and one line on standard error says so for each connection the
// dropped rows came from (and list).
//
// Signals:
// - stateChanged(state, address): the outbound connection's state changed; address is the one
//   dialled, for Connecting.
// - connectFailed(): the outbound connection could not be made or failed (after stateChanged
//   to Disconnected).
// - chatReceived(line): a chat line arrived on any control connection.
class PeerNetwork : public QObject
{
    Q_OBJECT

public:
    // Far above real use, where a catalogue of a million rows is real, so that only a flood
    // reaches them.
    static constexpr int kMaxServerRows = 100000;
    static constexpr int kMaxAllPeerRows = 100000;
    static constexpr int kMaxFileRows = 2000000;

    explicit PeerNetwork(MessageDisplay &display, QObject *parent = nullptr);
    ~PeerNetwork() override;

    RowListModel *servers() const { return m_servers; }
    RowListModel *online() const { return m_online; }
    RowListModel *allPeers() const { return m_allPeers; }
    RowListModel *files() const { return m_files; }
    ControlServer *controlServer() const { return m_server; }
    ControlClient *clientSocket() const { return m_client; }

    // This copy's chat name, sent in every info block from now on.
    void setPeerName(const QByteArray &name) { m_peerName = name; }
    const QByteArray &peerName() const { return m_peerName; }

    // Add unless a row equal to the text, letter case ignored, is present. A row over the
    // list's bound is dropped; from is what sent it (a connection, or null for this user), so
    // that the drop is reported once for each.
    void AddServer(const QByteArray &server, const QObject *from = nullptr);
    void AddAllPeer(const QByteArray &peer, const QObject *from = nullptr);
    void AddFile(const QByteArray &fileEntry, const QObject *from = nullptr);

    // This copy's own file entries, all of them, replacing those set before: the catalogue
    // loses the rows of files gone and gains those of new ones, where search finds them.
    // unannounced are those whose names an entry cannot carry on the wire ("#", "|", a control
    // character): left out of every info block. True when the catalogue changed.
    bool setOwnFiles(const QList<QByteArray> &announced, const QList<QByteArray> &unannounced);

    // This copy's own announced file entries, as this copy lists them: what an answer to a
    // request for own files carries (under the address the asker reached this copy at).
    const QList<QByteArray> &ownFiles() const { return m_ownFiles; }
    // True for a catalogue row that is one of this copy's own files, announced or not.
    bool isOwnFile(const QByteArray &row) const
    {
        return m_own.contains(row) || m_unannounced.contains(row);
    }
    // The info block today's exchange sends, holding this copy's name and own files only: what
    // a background fetch sends a copy that does not answer the request for own files.
    QByteArray ownInfoBlock() const;

    // Takes what a background fetch brought: the peer's name (listed under address) and its
    // files; wholeBlock for an answer to an info block, whose servers and peers join too. Rows
    // are bounded like those of any connection (from).
    void takeFetched(const ParsedBlock &block, const QByteArray &address, bool wholeBlock,
                     const QObject *from);
    // Removes the catalogue rows that match, never this copy's own; returns those removed.
    QList<QByteArray> removeFiles(const std::function<bool(const QByteArray &)> &matches);

    // This copy's info block, from the lists as they stand now. ownAddress, when not empty, is
    // the address the receiving peer reached this copy at: the own file entries carry it in
    // place of the address they show here.
    QByteArray infoBlock(InfoBlockEnd end, const QByteArray &ownAddress = {}) const;

    // What the texts of each peer have shown of its encoding; the catalogue and the peer lists
    // show their rows by it, and so may whoever shows a text of a known peer.
    TextOrigins *textOrigins() { return &m_origins; }
    // A chat line as shown, while chatReceived for it is being handled: decoded like the other
    // texts of the copy it came from.
    QString shownChatLine(const QByteArray &line) const;

    // Server role, one handler per event of controlServer().
    void ServerSocketClientConnect(ControlConnection *connection);
    void ServerSocketClientRead(ControlConnection *connection, const QByteArray &text);
    void ServerSocketClientDisconnect(ControlConnection *connection);
    void ServerSocketClientError(ControlConnection *connection, int winsockNumber);
    // A send or receive call on the connection failed: handled like an error, shown with the
    // call's name and the system's reason.
    void ServerSocketClientCallFailed(ControlConnection *connection, const QString &api,
                                      int systemError);

    // Client role: the Connect command (connects to a dotted IPv4 address, or disconnects when
    // connected; the address joins the server list either way), the Disconnect command, and one
    // handler per event of clientSocket(). False when the address cannot be dialled.
    bool connectClick(const QByteArray &serverAddress);
    void disconnectClick();
    void ClientSocketConnect();
    void ClientSocketRead(const QByteArray &text);
    void ClientSocketDisconnect();
    void ClientSocketError(int winsockNumber);

    // Chat: sends "#MSG#" name " : " text. False, and nothing sent, when there is no connection
    // to send on (no outbound connection; no row at that index of the online list).
    bool sendChatToServer(const QByteArray &name, const QByteArray &text);
    bool sendChatToOnline(int onlineRow, const QByteArray &name, const QByteArray &text);

signals:
    void stateChanged(ConnectionState state, const QByteArray &address);
    void connectFailed();
    void chatReceived(const QByteArray &line);

private:
    void wireSockets();
    void nameFromClient(ControlConnection *connection, const QByteArray &name);
    void applyLists(const ParsedBlock &block, const QObject *from);
    void addRow(RowListModel *list, const QByteArray &row, const QObject *from);
    void addRows(RowListModel *list, const QList<QByteArray> &rows, const QObject *from);
    void reportDrop(const RowListModel *list, const QObject *from);
    QByteArray sourceAddress(const QObject *from) const;
    void dropOnline(ControlConnection *connection);
    void noteTexts(const ParsedBlock &block, const QObject *from);
    void noteText(QByteArrayView origin, QByteArrayView text);
    QList<QByteArray> announcedFiles(const QByteArray &ownAddress) const;
    QList<QByteArray> ownFilesAt(const QByteArray &ownAddress) const;
    ControlConnection::BlockParts answerBlock(const QByteArray &ownAddress);

    MessageDisplay &m_display;
    LaterDisplay m_later;
    QByteArray m_peerName;
    // The files' part of the info block answered to every peer that asks (by far its largest),
    // built once for each address peers reach this copy at (own entries carry it) and shared by
    // every connection that sends it until the catalogue changes; absent when it is to be built.
    QHash<QByteArray, QByteArray> m_answerFiles;
    RowListModel *m_servers;
    RowListModel *m_online;
    RowListModel *m_allPeers;
    RowListModel *m_files;
    ControlServer *m_server;
    ControlClient *m_client;
    TextOrigins m_origins;
    bool m_originsChanged = false;
    QByteArray m_chatOrigin; // of the chat line being handed out
    // Own rows of the catalogue that no info block carries.
    QSet<QByteArray> m_unannounced;
    // Own rows of the catalogue that info blocks carry, under the address the peer reached us
    // at; as a set, and in the order this copy lists them.
    QSet<QByteArray> m_own;
    QList<QByteArray> m_ownFiles;
    // For each source of rows, the lists whose drops it has been told of.
    QHash<const QObject *, QSet<const RowListModel *>> m_dropsReported;
};
