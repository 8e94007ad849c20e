// The window's side of the peer network, the search and the chat: handlers that read the
// control they belong to, ask the session to act, and show the outcome.
#include "app/desktopnotifier.h"
#include "app/listselection.h"
#include "app/panelstatusbar.h"
#include "app/sessiontexts.h"
#include "app/tfrmmain.h"
#include "core/bytetext.h"
#include "core/mornerror.h"
#include "core/rowlistmodel.h"
#include "core/showntext.h"
#include "session/mornetsession.h"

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
    if (keyActivates(watched, event))
        return true;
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
    connectCommand(*m_session, *m_display, bytesOfShown(edtServerIp->text(), m_serverIpRow));
}

void TfrmMain::btnDisConnectClick()
{
    m_session->disconnectClick();
}

void TfrmMain::showStatus(ConnectionState state, const QByteArray &address)
{
    StatusBar1->setPanelText(kStatusPanel, SessionTexts::statusText(state, address));
}

void TfrmMain::btnSearchClick()
{
    m_searched = true;
    lblResultCnt->setText(SessionTexts::resultCountText(m_session->search(edtSearch->text())));
}

void TfrmMain::showResultCount()
{
    // The results follow the catalogue after a search, and their count with them.
    if (m_searched)
        lblResultCnt->setText(SessionTexts::resultCountText(m_searchRows->count()));
}

void TfrmMain::showChatLine(const QString &line)
{
    memoChat->appendPlainText(line);
    PageControl1->setCurrentIndex(kChatPage);
}

void TfrmMain::notifyChatLine(const QString &line)
{
    // A user looking at the window sees the line there already.
    if (!isActiveWindow())
        m_notifier->notify(DesktopNotice::chatLine(line));
}

void TfrmMain::edtSendKeyDown()
{
    const QByteArray text = edtSend->text().toUtf8();
    std::optional<QByteArray> line =
        rdbtnSendServer->isChecked() ? m_session->sendChatToServer(text)
                                     : m_session->sendChatToOnline(selectedRow(lstOnline), text);
    // A copy that others connected to has no server of its own: with one peer there is no
    // doubt whom the line is for.
    if (!line && rdbtnSendServer->isChecked() && m_onlineRows->count() == 1)
        line = m_session->sendChatToOnline(0, text);
    if (!line) {
        // The line stays in the field; the user is told where to choose whom it goes to.
        memoChat->appendPlainText(
            rdbtnSendServer->isChecked()
                ? tr("(not sent: no server connected; connect to one on the Servers tab, or "
                     "choose Send Select Peer and a peer on the Peers tab)")
                : tr("(not sent: choose a peer on the Peers tab or in the box beside)"));
        return;
    }
    memoChat->appendPlainText(shownText(*line, kMaxShownLineChars));
    edtSend->clear();
}

void TfrmMain::lstOnlineClick()
{
    cbxPeerFollow();
}

void TfrmMain::cbxPeerFollow()
{
    cbxPeer->setCurrentIndex(selectedRow(lstOnline));
}

void TfrmMain::cbxPeerChange()
{
    selectRow(lstOnline, cbxPeer->currentIndex());
}
