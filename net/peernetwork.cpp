/*
 * Keeps the lists of servers, peers and files, and trades them with other copies as text blocks
 * over connections taken in by m_server and one dialled by m_client. Socket signals lead to the
 * handlers below, which parse the text and pass it to applyLists; that notes where each text comes
 * from and adds the rows within each list's bound. Answers are built from the same lists, with
 * this user's own files written under the address the peer reached. m_own, m_ownFiles and
 * m_unannounced must change together, which setOwnFiles does.
 */
#include "net/peernetwork.h"

#include "core/bytetext.h"
#include "core/exceptionguard.h"
#include "core/messagedisplay.h"
#include "core/mornerror.h"
#include "core/rowlistmodel.h"
#include "core/showntext.h"
#include "net/cataloguefetch.h"
#include "net/controlclient.h"
#include "net/controlconnection.h"
#include "net/controlserver.h"
#include "sock/socketerrors.h"

#include <QPointer>

namespace {

// An own file entry under the address the peer reached this copy at: the peer asks that address
// for the file, not one it may not reach.
QByteArray reachedAt(const QByteArray &row, const QByteArray &ownAddress)
{
    // The address runs up to the first separator: the row "A | song | 5" reached at B becomes "B |
    // song | 5". A row without a separator stays as it is.
    const qsizetype addressEnd = row.indexOf(" | ");
    return addressEnd < 0 ? row : ownAddress + row.sliced(addressEnd);
}

} // namespace

PeerNetwork::PeerNetwork(MessageDisplay &display, QObject *parent)
    : QObject(parent),
      m_display(display),
      m_later(this, &display),
      m_servers(new RowListModel(this)),
      m_online(new RowListModel(this)),
      m_allPeers(new RowListModel(this)),
      m_files(new RowListModel(this)),
      m_server(new ControlServer(this)),
      m_client(new ControlClient(this))
{
    wireSockets();
    m_servers->setMaxRows(kMaxServerRows);
    m_allPeers->setMaxRows(kMaxAllPeerRows);
    m_files->setMaxRows(kMaxFileRows);
    // The lists keep the raw rows; m_origins only decides how they are shown, by the origin these
    // functions take from a row.
    m_files->setShownBy(&m_origins, &TextOrigins::entryOrigin);
    m_allPeers->setShownBy(&m_origins, &TextOrigins::peerEntryOrigin);
    m_online->setShownBy(&m_origins, &TextOrigins::peerEntryOrigin);
    m_client->setMemory(&m_server->memory());
    // Only a change of rows makes a new block; a row shown anew (reshow) is the same bytes.
    const auto forget = [this] { m_answerFiles.clear(); };
    connect(m_files, &QAbstractItemModel::rowsInserted, this, forget);
    connect(m_files, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(m_files, &QAbstractItemModel::modelReset, this, forget);
}

PeerNetwork::~PeerNetwork()
{
    // Connections close with the program without running any handler.
    delete m_client;
    // The client goes first because it was given a pointer to the server's memory.
    delete m_server;
}

// A Qt signal must not have an exception thrown through it, so each handler runs inside guarded,
// which is given the display.
void PeerNetwork::wireSockets()
{
    connect(m_server, &ControlServer::clientConnected, this, [this](ControlConnection *c) {
        guarded(m_display, [&] { ServerSocketClientConnect(c); });
    });
    connect(m_server, &ControlServer::clientRead, this,
            [this](ControlConnection *c, const QByteArray &text) {
                guarded(m_display, [&] { ServerSocketClientRead(c, text); });
            });
    connect(m_server, &ControlServer::clientDisconnected, this, [this](ControlConnection *c) {
        guarded(m_display, [&] { ServerSocketClientDisconnect(c); });
    });
    connect(m_server, &ControlServer::clientError, this, [this](ControlConnection *c, int code) {
        guarded(m_display, [&] { ServerSocketClientError(c, code); });
    });
    connect(m_server, &ControlServer::clientCallFailed, this,
            [this](ControlConnection *c, const QString &api, int error) {
                guarded(m_display, [&] { ServerSocketClientCallFailed(c, api, error); });
            });
    connect(m_client, &ControlClient::connected, this,
            [this] { guarded(m_display, [&] { ClientSocketConnect(); }); });
    connect(m_client, &ControlClient::read, this, [this](const QByteArray &text) {
        guarded(m_display, [&] { ClientSocketRead(text); });
    });
    connect(m_client, &ControlClient::disconnected, this,
            [this] { guarded(m_display, [&] { ClientSocketDisconnect(); }); });
    connect(m_client, &ControlClient::error, this,
            [this](int code) { guarded(m_display, [&] { ClientSocketError(code); }); });
}

void PeerNetwork::AddServer(const QByteArray &server, const QObject *from)
{
    addRow(m_servers, server, from);
}

void PeerNetwork::AddAllPeer(const QByteArray &peer, const QObject *from)
{
    addRow(m_allPeers, peer, from);
}

void PeerNetwork::AddFile(const QByteArray &fileEntry, const QObject *from)
{
    addRow(m_files, fileEntry, from);
}

void PeerNetwork::addRow(RowListModel *list, const QByteArray &row, const QObject *from)
{
    if (list->addUnlessPresent(row) == RowListModel::AddOutcome::Dropped)
        reportDrop(list, from);
}

void PeerNetwork::addRows(RowListModel *list, const QList<QByteArray> &rows, const QObject *from)
{
    if (list->addManyUnlessPresent(rows))
        reportDrop(list, from);
}

// Told once for each source and list: a peer that sends 1000 new rows to a full catalogue causes
// one line, not 1000. Clearing the source's entry in m_dropsReported starts this afresh.
void PeerNetwork::reportDrop(const RowListModel *list, const QObject *from)
{
    QSet<const RowListModel *> &reported = m_dropsReported[from];
    if (reported.contains(list))
        return;
    reported.insert(list);
    const QLatin1String name(list == m_servers    ? "server list"
                             : list == m_allPeers ? "peer list"
                                                  : "file catalogue");
    printReport(QStringLiteral("the %1 holds its most rows (%2); further rows from %3 are dropped")
                    .arg(name)
                    .arg(list->maxRows())
                    .arg(QString::fromLatin1(sourceAddress(from))));
}

// A source is null for this user, or else the client, a fetch or a server connection. The last is
// assumed without a check, so passing an object of another class here is undefined behaviour.
QByteArray PeerNetwork::sourceAddress(const QObject *from) const
{
    if (!from)
        return "this user";
    if (from == m_client)
        return m_client->remoteAddress();
    if (const auto *fetch = qobject_cast<const CatalogueFetch *>(from))
        return fetch->peerAddress();
    return static_cast<const ControlConnection *>(from)->peerAddress();
}

// Replaces this user's files and returns whether the catalogue gained or lost rows. If the earlier
// rows were A and B, and now B is announced and C unannounced, A leaves, B stays and C enters, so
// the result is true.
bool PeerNetwork::setOwnFiles(const QList<QByteArray> &announced,
                              const QList<QByteArray> &unannounced)
{
    const QSet<QByteArray> own(announced.cbegin(), announced.cend());
    const QSet<QByteArray> hidden(unannounced.cbegin(), unannounced.cend());
    QSet<QByteArray> gone;
    for (const QByteArray &row : std::as_const(m_own)) {
        if (!own.contains(row) && !hidden.contains(row))
            gone.insert(row);
    }
    for (const QByteArray &row : std::as_const(m_unannounced)) {
        if (!own.contains(row) && !hidden.contains(row))
            gone.insert(row);
    }
    // Removal and addition are each compared by count on their own: one row out and one row in
    // would leave the total unchanged.
    const int before = m_files->count();
    m_files->removeTexts(gone);
    bool changed = m_files->count() != before;
    QList<QByteArray> added;
    for (const QList<QByteArray> *rows : {&announced, &unannounced}) {
        for (const QByteArray &row : *rows) {
            if (!m_own.contains(row) && !m_unannounced.contains(row))
                added.append(row);
        }
    }
    m_own = own;
    m_ownFiles = announced;
    m_unannounced = hidden;
    // Cleared by hand because a row that only moves between announced and unannounced changes the
    // answers without any change in m_files.
    m_answerFiles.clear();
    // This user's own files take their place even in a full catalogue.
    if (!added.isEmpty()) {
        const int count = m_files->count();
        m_files->appendMissing(added);
        changed = changed || m_files->count() != count;
    }
    return changed;
}

// Sends neither servers nor online peers, and leaves out unannounced files, as m_ownFiles holds
// the announced ones alone.
QByteArray PeerNetwork::ownInfoBlock() const
{
    return ::infoBlock({m_peerName, {}, {}, m_ownFiles}, InfoBlockEnd::WithRequest);
}

// Takes what a background fetch brought. Servers and peers are taken only from a whole block, and
// a chat line is not passed on, unlike in applyLists.
void PeerNetwork::takeFetched(const ParsedBlock &block, const QByteArray &address, bool wholeBlock,
                              const QObject *from)
{
    noteTexts(block, from);
    if (block.peerName)
        AddAllPeer(peerEntry(*block.peerName, address), from);
    if (wholeBlock) {
        addRows(m_servers, block.servers, from);
        addRows(m_allPeers, block.onPeers, from);
    }
    addRows(m_files, block.files, from);
}

// This user's own rows stay whatever matches says, so a caller may match by address alone, as
// LanPeers does.
QList<QByteArray> PeerNetwork::removeFiles(const std::function<bool(const QByteArray &)> &matches)
{
    return m_files->removeWhere([&](const QByteArray &row) {
        return !m_own.contains(row) && !m_unannounced.contains(row) && matches(row);
    });
}

QByteArray PeerNetwork::infoBlock(InfoBlockEnd end, const QByteArray &ownAddress) const
{
    return ::infoBlock(
        {m_peerName, m_servers->rows(), m_online->rows(), announcedFiles(ownAddress)}, end);
}

// The file part is kept for each local address, as own rows differ by the address a peer reached.
// Two peers that came in on the same address share it until the rows change.
ControlConnection::BlockParts PeerNetwork::answerBlock(const QByteArray &ownAddress)
{
    // The head (name, servers, peers online) changes with every peer that comes or goes and is
    // small: it is built for each answer. An empty catalogue is built again each time, at no cost.
    QByteArray &files = m_answerFiles[ownAddress];
    if (files.isEmpty())
        files = fileMessages(announcedFiles(ownAddress));
    return {::infoBlock({m_peerName, m_servers->rows(), m_online->rows(), {}},
                        InfoBlockEnd::WithoutRequest),
            files};
}

QList<QByteArray> PeerNetwork::announcedFiles(const QByteArray &ownAddress) const
{
    if (m_unannounced.isEmpty() && (ownAddress.isEmpty() || m_own.isEmpty()))
        return m_files->rows();
    QList<QByteArray> rows;
    rows.reserve(m_files->count());
    for (const QByteArray &row : m_files->rows()) {
        if (m_unannounced.contains(row))
            continue;
        if (ownAddress.isEmpty() || !m_own.contains(row)) {
            rows.append(row);
            continue;
        }
        rows.append(reachedAt(row, ownAddress));
    }
    return rows;
}

QList<QByteArray> PeerNetwork::ownFilesAt(const QByteArray &ownAddress) const
{
    if (ownAddress.isEmpty())
        return m_ownFiles;
    QList<QByteArray> rows;
    rows.reserve(m_ownFiles.size());
    for (const QByteArray &row : m_ownFiles)
        rows.append(reachedAt(row, ownAddress));
    return rows;
}

// Servers, peers and files in the order the parse found them, then the chat line. from is the
// connection they came on, so that rows dropped over a list's bound are reported once for it.
void PeerNetwork::applyLists(const ParsedBlock &block, const QObject *from)
{
    // Noted before the rows are added, so that the lists already show the new rows with these
    // texts counted.
    noteTexts(block, from);
    // Each list takes its rows at once, as AddServer, AddAllPeer and AddFile would one by one.
    addRows(m_servers, block.servers, from);
    addRows(m_allPeers, block.onPeers, from);
    addRows(m_files, block.files, from);
    if (block.chat) {
        // Set before the signal, since a listener may call shownChatLine, which reads it.
        m_chatOrigin = sourceAddress(from);
        emit chatReceived(*block.chat);
    }
}

// Each text counts for the copy it stands for: a file entry for its address, a peer entry for
// the peer's address, a name and a chat line for the connection they came on.
void PeerNetwork::noteTexts(const ParsedBlock &block, const QObject *from)
{
    for (const QByteArray &row : block.onPeers)
        noteText(TextOrigins::peerEntryOrigin(row), row);
    for (const QByteArray &row : block.files)
        noteText(TextOrigins::entryOrigin(row), row);
    if (block.peerName)
        noteText(sourceAddress(from), *block.peerName);
    if (block.chat)
        noteText(sourceAddress(from), *block.chat);
    // One reshow for the whole block, however many texts changed something. The server list is
    // left out, as it is not shown through m_origins.
    if (std::exchange(m_originsChanged, false)) {
        m_files->reshow();
        m_allPeers->reshow();
        m_online->reshow();
    }
}

void PeerNetwork::noteText(QByteArrayView origin, QByteArrayView text)
{
    if (m_origins.note(origin, text))
        m_originsChanged = true;
}

// Fits only the chat line received last, as m_chatOrigin holds a single source; call it while
// handling chatReceived.
QString PeerNetwork::shownChatLine(const QByteArray &line) const
{
    return m_origins.shown(m_chatOrigin, line, kMaxShownLineChars);
}

// Until a name arrives the peer is listed by its bare address; nameFromClient replaces that row.
void PeerNetwork::ServerSocketClientConnect(ControlConnection *connection)
{
    m_online->append(connection->peerAddress(), connection);
    AddServer(connection->peerAddress(), connection);
}

void PeerNetwork::ServerSocketClientRead(ControlConnection *connection, const QByteArray &text)
{
    // Handling the block can run other code, through chatReceived for one, that ends the
    // connection. The guard turns null if the connection is deleted, so it is tested again before
    // each send.
    const QPointer<ControlConnection> guard(connection);
    const ParsedBlock block = parseBlock(text);
    if (text.endsWith(OwnListTag::kRequestOwn)) {
        // A background fetch: it wants this copy's own files, not the whole catalogue, and
        // brings nothing but its name.
        if (block.peerName && guard)
            nameFromClient(guard, *block.peerName);
        // The local address is read now and kept by value, so building the answer does not need
        // the connection.
        if (guard)
            guard->sendBlock([this, own = guard->localAddress()] {
                return ownListAnswer(m_peerName, ownFilesAt(own));
            });
        return;
    }
    if (block.peerName && guard)
        nameFromClient(guard, *block.peerName);
    applyLists(block, connection);
    if (block.requestInfo && guard)
        guard->sendSharedBlock([this, own = guard->localAddress()] { return answerBlock(own); });
}

// The bare address or an earlier name gives way to the new entry, which moves to the end of the
// online list. In m_allPeers an earlier entry stays.
void PeerNetwork::nameFromClient(ControlConnection *connection, const QByteArray &name)
{
    const QByteArray entry = peerEntry(name, connection->peerAddress());
    AddAllPeer(entry, connection);
    const int row = m_online->findConnection(connection);
    // A connection without a row has already been dropped; it must not be listed again.
    if (row < 0)
        return;
    m_online->removeAt(row);
    m_online->append(entry, connection);
}

void PeerNetwork::ServerSocketClientDisconnect(ControlConnection *connection)
{
    m_online->removeAt(m_online->findConnection(connection));
    // Sources are told apart by pointer, and a later connection could get the same one; without
    // this its drops would go unreported.
    m_dropsReported.remove(connection);
}

void PeerNetwork::ServerSocketClientError(ControlConnection *connection, int winsockNumber)
{
    dropOnline(connection);
    m_later.showException(asynchronousSocketErrorMessage(winsockNumber));
}

void PeerNetwork::ServerSocketClientCallFailed(ControlConnection *connection, const QString &api,
                                               int systemError)
{
    dropOnline(connection);
    m_later.showException(socketCallErrorMessage(systemError, api));
}

void PeerNetwork::dropOnline(ControlConnection *connection)
{
    // The row goes before abort, so a disconnect reported during abort finds the list already in
    // order.
    m_online->removeAt(m_online->findConnection(connection));
    connection->abort();
}

// A toggle: when connected it only disconnects, whatever address is given. True means no error was
// thrown, not that a connection stands; that is told later by ClientSocketConnect or
// ClientSocketError.
bool PeerNetwork::connectClick(const QByteArray &serverAddress)
{
    bool dialled = true;
    try {
        if (m_client->isConnected()) {
            m_client->deactivate();
            emit stateChanged(ConnectionState::Disconnecting, serverAddress);
        } else {
            m_client->setAddress(serverAddress);
            m_client->activate();
            emit stateChanged(ConnectionState::Connecting, serverAddress);
        }
    } catch (const MornetError &) {
        m_client->deactivate();
        emit stateChanged(ConnectionState::Disconnected, serverAddress);
        dialled = false;
    }
    AddServer(serverAddress);
    return dialled;
}

void PeerNetwork::disconnectClick()
{
    m_client->deactivate();
}

void PeerNetwork::ClientSocketConnect()
{
    emit stateChanged(ConnectionState::Connected, m_client->remoteAddress());
    // Drops are told of once per connection, and this is a new one.
    m_dropsReported.remove(m_client);
    // The client speaks first; the request in this block asks the server for its own, which comes
    // in through ClientSocketRead.
    m_client->sendBlock([this, own = m_client->localAddress()] {
        return infoBlock(InfoBlockEnd::WithRequest, own);
    });
}

void PeerNetwork::ClientSocketRead(const QByteArray &text)
{
    // The client role has no request step.
    const ParsedBlock block = parseBlock(text);
    // This peer is not put in m_online, which lists those that dialled in here.
    if (block.peerName)
        AddAllPeer(peerEntry(*block.peerName, m_client->remoteAddress()), m_client);
    applyLists(block, m_client);
}

void PeerNetwork::ClientSocketDisconnect()
{
    emit stateChanged(ConnectionState::Disconnected, m_client->remoteAddress());
}

void PeerNetwork::ClientSocketError(int)
{
    // The client has closed the connection before reporting the error, so show it as such.
    emit stateChanged(ConnectionState::Disconnected, m_client->remoteAddress());
    emit connectFailed();
}

bool PeerNetwork::sendChatToServer(const QByteArray &name, const QByteArray &text)
{
    if (!m_client->isConnected())
        return false;
    m_client->send(chatMessage(name, text));
    // True tells that the line was handed to the client, not that it arrived.
    return true;
}

bool PeerNetwork::sendChatToOnline(int onlineRow, const QByteArray &name, const QByteArray &text)
{
    // Rows shift as peers come, go or send a name, so a number picked earlier may no longer exist.
    if (onlineRow < 0 || onlineRow >= m_online->count())
        return false;
    auto *connection = qobject_cast<ControlConnection *>(m_online->connectionAt(onlineRow));
    if (!connection || !connection->isConnected())
        return false;
    // A peer that is dropped for not reading loses the line like a failed send: not echoed.
    return connection->send(chatMessage(name, text));
}
