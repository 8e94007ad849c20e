// All of the window's wiring in one place: each control's signal to its handler, and each of the
// session's reports to what shows it. The window talks to the session alone.
#include "app/directorylistbox.h"
#include "app/logoimage.h"
#include "app/panelstatusbar.h"
#include "app/sessiontexts.h"
#include "app/tfrmmain.h"
#include "core/bytetext.h"
#include "core/rowlistmodel.h"
#include "session/mornetsession.h"

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

void TfrmMain::wireEvents()
{
    connect(StatusBar1, &PanelStatusBar::resized, this,
            [this] { guarded([this] { StatusBar1Resize(); }); });
    connect(btnShrDir, &QPushButton::clicked, this,
            [this] { guarded([this] { btnShrDirClick(); }); });
    connect(btnDownDir, &QPushButton::clicked, this,
            [this] { guarded([this] { btnDownDirClick(); }); });
    connect(btnTmpDir, &QPushButton::clicked, this,
            [this] { guarded([this] { btnTmpDirClick(); }); });
    connect(btnFtpscan, &QToolButton::clicked, this,
            [this] { guarded([this] { btnFtpscanClick(); }); });
    connect(imgLogo, &LogoImage::clicked, this, [this] { guarded([this] { imgLogoClick(); }); });
    connect(mnuOnLine, &QAction::triggered, this,
            [this] { guarded([this] { mnuOnLineClick(); }); });
    connect(mnuDeleteServer, &QAction::triggered, this,
            [this] { guarded([this] { mnuDeleteServerClick(); }); });
    connect(mnuDeletePeer, &QAction::triggered, this,
            [this] { guarded([this] { mnuDeletePeerClick(); }); });
    connect(mnuCancleDown, &QAction::triggered, this,
            [this] { guarded([this] { mnuCancleDownClick(); }); });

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

    // What the user types into a setting reaches the session at once.
    bindSetting(edtPeerID, &PeerSettings::id);
    bindSetting(edtShareDir, &PeerSettings::shareDir);
    bindSetting(edtMaxClnt, &PeerSettings::maxClient);
    bindSetting(edtMaxUp, &PeerSettings::maxUpSpeed);
    bindSetting(edtMaxDown, &PeerSettings::maxDownSpeed);
    bindSetting(edtDownDir, &PeerSettings::downDir);
    bindSetting(edtTmpDir, &PeerSettings::tempDir);
    connect(chkDiscovery, &QCheckBox::toggled, this,
            [this](bool on) { m_session->setSetting(&PeerSettings::discovery, on ? "1" : "0"); });
    bindChatPartners();
}

void TfrmMain::bindSetting(QLineEdit *field, QByteArray PeerSettings::*setting)
{
    connect(field, &QLineEdit::textChanged, this, [this, setting](const QString &text) {
        // A value the user has not changed keeps its bytes, whatever their encoding.
        m_session->setSetting(setting, bytesOfShown(text, m_session->settings().*setting));
    });
}

void TfrmMain::bindChatPartners()
{
    // The chat-partner box shows the online list itself and names the peer selected there; a
    // box bound to a model would otherwise pick its first row by itself when rows come.
    cbxPeer->setModel(const_cast<RowListModel *>(m_onlineRows));
    const auto follow = [this] { cbxPeerFollow(); };
    connect(m_onlineRows, &RowListModel::rowsInserted, this, follow);
    connect(m_onlineRows, &RowListModel::rowsRemoved, this, follow);
    connect(m_onlineRows, &RowListModel::modelReset, this, follow);
    cbxPeerFollow();
}

void TfrmMain::wireSession()
{
    connect(m_session, &MornetSession::connectionStateChanged, this, &TfrmMain::showStatus);
    showConnectFailures(*m_session, *m_display, this);
    connect(m_session, &MornetSession::chatReceived, this, &TfrmMain::showChatLine);
    connect(m_session, &MornetSession::logLine, this, &TfrmMain::showLogLine);
    connect(m_session, &MornetSession::downloadFiguresChanged, this,
            &TfrmMain::showDownloadFigures);
}
