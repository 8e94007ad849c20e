// The window's side of the peer network, the search and the chat: handlers that read the
// control they belong to, ask the session to act, and show the outcome.
#include "core/bytetext.h"
#include "core/showntext.h"
#include "app/listselection.h"
#include "app/panelstatusbar.h"
#include "app/tfrmmain.h"
#include "core/mornerror.h"
#include "core/rowlistmodel.h"
#include "net/peernetwork.h"
#include "session/mornetsession.h"
#include "share/search.h"

#include <QComboBox>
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
constexpr int kStatusPanel = 1;
} // namespace

void TfrmMain::wireLists()
{
    connect(lstServer, &QListView::clicked, this, [this] { guarded([&] { lstServerClick(); }); });
    connect(lstServer, &QListView::doubleClicked, this,
            [this] { guarded([&] { lstServerDblClick(); }); });
    connect(btnConnect, &QToolButton::clicked, this,
            [this] { guarded([&] { btnConnectClick(); }); });
    connect(btnDisConnect, &QToolButton::clicked, this,
            [this] { guarded([&] { btnDisConnectClick(); }); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { guarded([&] { btnSearchClick(); }); });
    connect(lstOnline, &QListView::clicked, this, [this] { guarded([&] { lstOnlineClick(); }); });
    connect(cbxPeer, &QComboBox::activated, this, [this] { guarded([&] { cbxPeerChange(); }); });
    connect(btnDown, &QToolButton::clicked, this, [this] { guarded([this] { btnDownClick(); }); });
    connect(lstSearch, &QListView::doubleClicked, this,
            [this] { guarded([this] { lstSearchDblClick(); }); });
    edtSend->installEventFilter(this);

    PeerNetwork *net = m_session->network();
    connect(net, &PeerNetwork::statusChanged, this,
            [this](const QString &text) { StatusBar1->setPanelText(kStatusPanel, text); });
    connect(net, &PeerNetwork::chatReceived, this, &TfrmMain::showChatLine);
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

void TfrmMain::lstServerClick()
{
    const int row = selectedRow(lstServer);
    if (row < 0)
        throw MornetError(QStringLiteral("List index out of bounds (%1)").arg(row));
    m_serverIpRow = m_serverRows->row(row);
    edtServerIp->setText(decodeText(m_serverIpRow));
}

void TfrmMain::lstServerDblClick()
{
    btnConnectClick();
}

void TfrmMain::btnConnectClick()
{
    m_session->network()->connectClick(bytesOfShown(edtServerIp->text(), m_serverIpRow));
}

void TfrmMain::btnDisConnectClick()
{
    m_session->network()->disconnectClick();
}

void TfrmMain::btnSearchClick()
{
    lblResultCnt->setText(resultCountText(m_session->search(edtSearch->text())));
}

void TfrmMain::showChatLine(const QByteArray &line)
{
    memoChat->appendPlainText(m_session->network()->shownChatLine(line));
    PageControl1->setCurrentIndex(kChatPage);
}

void TfrmMain::edtSendKeyDown()
{
    const QByteArray text = edtSend->text().toUtf8();
    const std::optional<QByteArray> line =
        rdbtnSendServer->isChecked() ? m_session->sendChatToServer(text)
                                     : m_session->sendChatToOnline(selectedRow(lstOnline), text);
    if (!line)
        return;
    memoChat->appendPlainText(shownText(*line, kMaxShownLineChars));
    edtSend->clear();
}

void TfrmMain::lstOnlineClick()
{
    cbxPeer->clear();
    for (const QByteArray &row : m_onlineRows->rows())
        cbxPeer->addItem(shownText(row, kMaxShownRowChars));
    cbxPeer->setCurrentIndex(selectedRow(lstOnline));
}

void TfrmMain::cbxPeerChange()
{
    selectRow(lstOnline, cbxPeer->currentIndex());
}
