#include "net/peernetwork.h"

#include "app/core/messagedisplay.h"
#include "app/core/mornerror.h"
#include "net/controlclient.h"
#include "net/controlconnection.h"
#include "net/controlserver.h"
#include "net/rowlistmodel.h"
#include "net/socketerrors.h"

#include <QPointer>
#include <QTimer>

namespace {

const QString EnterServerAddress = QStringLiteral("서버아이피 주소를 입력하세요");
const QString ConnectFailed = QStringLiteral("접속 실패 하였습니다.");
const QString PeerNotRunning =
    QStringLiteral("선택한 IP 주소로 접속 할수 없습니다. PEER가 실행중이 아닌듯 합니다.");

} // namespace

PeerNetwork::PeerNetwork(MessageDisplay &display, QObject *parent)
    : QObject(parent),
      m_display(display),
      m_servers(new RowListModel(this)),
      m_online(new RowListModel(this)),
      m_allPeers(new RowListModel(this)),
      m_files(new RowListModel(this)),
      m_server(new ControlServer(this)),
      m_client(new ControlClient(this))
{
    m_servers->setMaxRows(MaxServerRows);
    m_allPeers->setMaxRows(MaxAllPeerRows);
    m_files->setMaxRows(MaxFileRows);
}

PeerNetwork::~PeerNetwork()
{
    // Connections close with the program without running any handler.
    delete m_client;
    delete m_server;
}

void PeerNetwork::setPeerNameSource(std::function<QByteArray()> source)
{
    m_peerName = std::move(source);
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
    if (list->addUnlessPresent(row) != RowListModel::AddOutcome::Dropped)
        return;
    QSet<const RowListModel *> &reported = m_dropsReported[from];
    if (reported.contains(list))
        return;
    reported.insert(list);
    const QLatin1String name(list == m_servers    ? "server list"
                             : list == m_allPeers ? "peer list"
                                                  : "file catalogue");
    qWarning().noquote()
        << QStringLiteral("MORNET: the %1 holds its most rows (%2); "
                          "further rows from %3 are dropped")
               .arg(name)
               .arg(list->maxRows())
               .arg(QString::fromLatin1(sourceAddress(from)));
}

QByteArray PeerNetwork::sourceAddress(const QObject *from) const
{
    if (!from)
        return "this user";
    if (from == m_client)
        return m_client->remoteAddress();
    return static_cast<const ControlConnection *>(from)->peerAddress();
}

QList<QByteArray> PeerNetwork::infoBlock(InfoBlockEnd end) const
{
    const QByteArray name = m_peerName ? m_peerName() : QByteArray();
    return ::infoBlock({name, m_servers->rows(), m_online->rows(), m_files->rows()}, end);
}

BlockActions PeerNetwork::listActions(const QObject *from)
{
    BlockActions actions;
    actions.server = [this, from](const QByteArray &value) { AddServer(value, from); };
    actions.onPeer = [this, from](const QByteArray &value) { AddAllPeer(value, from); };
    actions.fileName = [this, from](const QByteArray &value) { AddFile(value, from); };
    actions.chat = [this](const QByteArray &line) { emit chatReceived(line); };
    return actions;
}

void PeerNetwork::serverClientConnect(ControlConnection *connection)
{
    m_online->append(connection->peerAddress(), connection);
    AddServer(connection->peerAddress(), connection);
}

void PeerNetwork::serverClientRead(ControlConnection *connection, const QByteArray &text)
{
    const QPointer<ControlConnection> guard(connection);
    BlockActions actions = listActions(connection);
    actions.peerName = [this, guard](const QByteArray &name) {
        if (guard)
            nameFromClient(guard, name);
    };
    actions.requestInfo = [this, guard] {
        if (guard)
            guard->sendBlock([this] { return infoBlock(InfoBlockEnd::WithoutRequest); });
    };
    parseBlock(text, actions);
}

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

void PeerNetwork::serverClientDisconnect(ControlConnection *connection)
{
    m_online->removeAt(m_online->findConnection(connection));
    m_dropsReported.remove(connection);
}

void PeerNetwork::serverClientError(ControlConnection *connection, int winsockNumber)
{
    m_online->removeAt(m_online->findConnection(connection));
    connection->abort();
    showExceptionLater(asynchronousSocketErrorMessage(winsockNumber));
}

void PeerNetwork::connectClick(const QByteArray &serverAddress)
{
    if (serverAddress.isEmpty()) {
        m_display.showMessage(EnterServerAddress);
        return;
    }
    try {
        if (m_client->isConnected()) {
            m_client->deactivate();
            setStatus(ClientStatus::Disconnecting.toString());
        } else {
            m_client->setAddress(serverAddress);
            m_client->activate();
            setStatus(ClientStatus::Connecting.toString() + QString::fromLocal8Bit(serverAddress));
        }
    } catch (const MornetError &) {
        m_client->deactivate();
        setStatus(ClientStatus::Disconnected.toString());
        m_display.showMessage(ConnectFailed);
    }
    AddServer(serverAddress);
}

void PeerNetwork::disconnectClick()
{
    m_client->deactivate();
}

void PeerNetwork::clientConnect()
{
    setStatus(ClientStatus::Connected.toString());
    // Drops are told of once per connection, and this is a new one.
    m_dropsReported.remove(m_client);
    m_client->sendBlock([this] { return infoBlock(InfoBlockEnd::WithRequest); });
}

void PeerNetwork::clientRead(const QByteArray &text)
{
    BlockActions actions = listActions(m_client);
    actions.peerName = [this](const QByteArray &name) {
        AddAllPeer(peerEntry(name, m_client->remoteAddress()), m_client);
    };
    parseBlock(text, actions);
}

void PeerNetwork::clientDisconnect()
{
    setStatus(ClientStatus::Disconnected.toString());
}

void PeerNetwork::clientError(int)
{
    // The client has closed the connection before reporting the error, so show it as such.
    setStatus(ClientStatus::Disconnected.toString());
    showMessageLater(PeerNotRunning);
}

bool PeerNetwork::sendChatToServer(const QByteArray &name, const QByteArray &text)
{
    if (!m_client->isConnected())
        return false;
    m_client->send(chatMessage(name, text));
    return true;
}

bool PeerNetwork::sendChatToOnline(int onlineRow, const QByteArray &name, const QByteArray &text)
{
    if (onlineRow < 0 || onlineRow >= m_online->count())
        return false;
    auto *connection = qobject_cast<ControlConnection *>(m_online->connectionAt(onlineRow));
    if (!connection || !connection->isConnected())
        return false;
    // A peer that is dropped for not reading loses the line like a failed send: not echoed.
    return connection->send(chatMessage(name, text));
}

void PeerNetwork::setStatus(const QString &text)
{
    emit statusChanged(text);
}

void PeerNetwork::showMessageLater(const QString &text)
{
    QTimer::singleShot(0, this, [this, text] { m_display.showMessage(text); });
}

void PeerNetwork::showExceptionLater(const QString &text)
{
    QTimer::singleShot(0, this, [this, text] { m_display.showException(text); });
}
