#include "net/peernetwork.h"

#include "core/messagedisplay.h"
#include "core/mornerror.h"
#include "net/controlclient.h"
#include "net/controlconnection.h"
#include "net/controlserver.h"
#include "core/rowlistmodel.h"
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

void PeerNetwork::AddServer(const QByteArray &server)
{
    m_servers->addUnlessPresent(server);
}

void PeerNetwork::AddAllPeer(const QByteArray &peer)
{
    m_allPeers->addUnlessPresent(peer);
}

void PeerNetwork::AddFile(const QByteArray &fileEntry)
{
    m_files->addUnlessPresent(fileEntry);
}

QList<QByteArray> PeerNetwork::infoBlock(InfoBlockEnd end) const
{
    const QByteArray name = m_peerName ? m_peerName() : QByteArray();
    return ::infoBlock({name, m_servers->rows(), m_online->rows(), m_files->rows()}, end);
}

BlockActions PeerNetwork::listActions()
{
    BlockActions actions;
    actions.server = [this](const QByteArray &value) { AddServer(value); };
    actions.onPeer = [this](const QByteArray &value) { AddAllPeer(value); };
    actions.fileName = [this](const QByteArray &value) { AddFile(value); };
    actions.chat = [this](const QByteArray &line) { emit chatReceived(line); };
    return actions;
}

void PeerNetwork::serverClientConnect(ControlConnection *connection)
{
    m_online->append(connection->peerAddress(), connection);
    AddServer(connection->peerAddress());
}

void PeerNetwork::serverClientRead(ControlConnection *connection, const QByteArray &text)
{
    const QPointer<ControlConnection> guard(connection);
    BlockActions actions = listActions();
    actions.peerName = [this, guard](const QByteArray &name) {
        if (guard)
            nameFromClient(guard, name);
    };
    actions.requestInfo = [this, guard] {
        if (guard)
            guard->sendAll(infoBlock(InfoBlockEnd::WithoutRequest));
    };
    parseBlock(text, actions);
}

void PeerNetwork::nameFromClient(ControlConnection *connection, const QByteArray &name)
{
    const QByteArray entry = peerEntry(name, connection->peerAddress());
    AddAllPeer(entry);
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
    m_client->sendAll(infoBlock(InfoBlockEnd::WithRequest));
}

void PeerNetwork::clientRead(const QByteArray &text)
{
    BlockActions actions = listActions();
    actions.peerName = [this](const QByteArray &name) {
        AddAllPeer(peerEntry(name, m_client->remoteAddress()));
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
    connection->send(chatMessage(name, text));
    return true;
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
