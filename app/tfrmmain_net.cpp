// The window's side of the peer network, the search and the chat: thin handlers that read the
// controls, call the peer network and show the outcome.
#include "app/core/showntext.h"
#include "app/listselection.h"
#include "app/panelstatusbar.h"
#include "app/tfrmmain.h"
#include "net/controlclient.h"
#include "net/controlconnection.h"
#include "net/controlserver.h"
#include "net/peernetwork.h"
#include "net/rowlistmodel.h"
#include "share/search.h"

#include <QComboBox>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

namespace {
constexpr int kChatPage = 3;
}

void TfrmMain::wireNetEvents()
{
    m_net->setPeerNameSource([this] { return edtPeerID->text().toLocal8Bit(); });
    ControlClient *client = m_net->clientSocket();
    client->setPort(m_options.dialControlPort);
    if (!m_options.localAddress.isEmpty())
        client->setLocalAddress(QHostAddress(m_options.localAddress));

    ControlServer *server = m_net->controlServer();
    connect(server, &ControlServer::clientConnected, this,
            [this](ControlConnection *c) { guarded([&] { ServerSocketClientConnect(c); }); });
    connect(server, &ControlServer::clientRead, this, [this](ControlConnection *c, const QByteArray &t) {
        guarded([&] { ServerSocketClientRead(c, t); });
    });
    connect(server, &ControlServer::clientDisconnected, this,
            [this](ControlConnection *c) { guarded([&] { ServerSocketClientDisconnect(c); }); });
    connect(server, &ControlServer::clientError, this,
            [this](ControlConnection *c, int code) { guarded([&] { ServerSocketClientError(c, code); }); });

    connect(client, &ControlClient::connected, this, [this] { guarded([&] { ClientSocketConnect(); }); });
    connect(client, &ControlClient::read, this,
            [this](const QByteArray &t) { guarded([&] { ClientSocketRead(t); }); });
    connect(client, &ControlClient::disconnected, this,
            [this] { guarded([&] { ClientSocketDisconnect(); }); });
    connect(client, &ControlClient::error, this,
            [this](int code) { guarded([&] { ClientSocketError(code); }); });

    connect(m_net, &PeerNetwork::statusChanged, this,
            [this](const QString &text) { StatusBar1->setPanelText(1, text); });
    connect(m_net, &PeerNetwork::chatReceived, this, &TfrmMain::showChatLine);

    connect(lstServer, &QListView::clicked, this, [this] { guarded([&] { lstServerClick(); }); });
    connect(lstServer, &QListView::doubleClicked, this, [this] { guarded([&] { lstServerDblClick(); }); });
    connect(btnConnect, &QToolButton::clicked, this, [this] { guarded([&] { btnConnectClick(); }); });
    connect(btnDisConnect, &QToolButton::clicked, this, [this] { guarded([&] { btnDisConnectClick(); }); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { guarded([&] { btnSearchClick(); }); });
    connect(lstOnline, &QListView::clicked, this, [this] { guarded([&] { lstOnlineClick(); }); });
    connect(cbxPeer, &QComboBox::activated, this, [this] { guarded([&] { cbxPeerChange(); }); });
    edtSend->installEventFilter(this);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtSend && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter sends whatever modifier is held.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([&] { edtSendKeyDown(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::ServerSocketClientConnect(ControlConnection *socket)
{
    m_net->serverClientConnect(socket);
}

void TfrmMain::ServerSocketClientRead(ControlConnection *socket, const QByteArray &text)
{
    m_net->serverClientRead(socket, text);
}

void TfrmMain::ServerSocketClientDisconnect(ControlConnection *socket)
{
    m_net->serverClientDisconnect(socket);
}

void TfrmMain::ServerSocketClientError(ControlConnection *socket, int errorCode)
{
    m_net->serverClientError(socket, errorCode);
}

void TfrmMain::lstServerClick()
{
    const int row = selectedRow(lstServer);
    if (row < 0)
        throw MornetError(QStringLiteral("List index out of bounds (%1)").arg(row));
    edtServerIp->setText(QString::fromLocal8Bit(m_serverRows->row(row)));
}

void TfrmMain::lstServerDblClick()
{
    btnConnectClick();
}

void TfrmMain::btnConnectClick()
{
    m_net->connectClick(edtServerIp->text().toLocal8Bit());
}

void TfrmMain::btnDisConnectClick()
{
    m_net->disconnectClick();
}

void TfrmMain::ClientSocketConnect()
{
    m_net->clientConnect();
}

void TfrmMain::ClientSocketRead(const QByteArray &text)
{
    m_net->clientRead(text);
}

void TfrmMain::ClientSocketDisconnect()
{
    m_net->clientDisconnect();
}

void TfrmMain::ClientSocketError(int errorCode)
{
    m_net->clientError(errorCode);
}

void TfrmMain::btnSearchClick()
{
    m_searchRows->setRows(searchCatalogue(m_fileRows->rows(), edtSearch->text()));
    lblResultCnt->setText(resultCountText(m_searchRows->count()));
}

void TfrmMain::showChatLine(const QByteArray &line)
{
    memoChat->appendPlainText(shownText(line, MaxShownLineChars));
    PageControl1->setCurrentIndex(kChatPage);
}

void TfrmMain::edtSendKeyDown()
{
    const QByteArray name = edtPeerID->text().toLocal8Bit();
    const QByteArray text = edtSend->text().toLocal8Bit();
    const bool sent = rdbtnSendServer->isChecked()
                          ? m_net->sendChatToServer(name, text)
                          : m_net->sendChatToOnline(selectedRow(lstOnline), name, text);
    if (!sent)
        return;
    memoChat->appendPlainText(shownText(chatLine(name, text), MaxShownLineChars));
    edtSend->clear();
}

void TfrmMain::lstOnlineClick()
{
    cbxPeer->clear();
    for (const QByteArray &row : m_onlineRows->rows())
        cbxPeer->addItem(shownText(row, MaxShownRowChars));
    cbxPeer->setCurrentIndex(selectedRow(lstOnline));
}

void TfrmMain::cbxPeerChange()
{
    selectRow(lstOnline, cbxPeer->currentIndex());
}
