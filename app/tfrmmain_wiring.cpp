// All of the window's wiring in one place: each control's signal to its handler, and each of the
// session's reports to what shows it. The window talks to the session alone.
#include "app/desktopnotifier.h"
#include "app/directorylistbox.h"
#include "app/logoimage.h"
#include "app/panelstatusbar.h"
#include "app/searchtable.h"
#include "app/sessiontexts.h"
#include "app/tfrmmain.h"
#include "core/bytetext.h"
#include "core/rowlistmodel.h"
#include "session/mornetsession.h"

#include "app/listselection.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QShortcut>
#include <QTabWidget>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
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
    connect(lstSearch, &QTableView::doubleClicked, this,
            [this] { guarded([this] { lstSearchDblClick(); }); });
    edtSend->installEventFilter(this);

    // What the user types into a setting reaches the session at once.
    bindSetting(edtPeerID, &PeerSettings::id);
    bindSetting(edtShareDir, &PeerSettings::shareDir);
    connect(edtShareDir, &QLineEdit::textChanged, this, [this] { showSharePrompt(); });
    connect(btnPickShare, &QPushButton::clicked, this,
            [this] { guarded([this] { btnPickShareClick(); }); });
    bindSetting(edtMaxClnt, &PeerSettings::maxClient);
    bindSetting(edtMaxUp, &PeerSettings::maxUpSpeed);
    bindSetting(edtMaxDown, &PeerSettings::maxDownSpeed);
    bindSetting(edtDownDir, &PeerSettings::downDir);
    bindSetting(edtTmpDir, &PeerSettings::tempDir);
    connect(chkDiscovery, &QCheckBox::toggled, this,
            [this](bool on) { m_session->setSetting(&PeerSettings::discovery, on ? "1" : "0"); });
    bindChatPartners();
    wireKeyboard();
}

void TfrmMain::wireKeyboard()
{
    // Return does what the field's or list's obvious command does.
    connect(edtSearch, &QLineEdit::returnPressed, this,
            [this] { guarded([this] { btnSearchClick(); }); });
    connect(edtServerIp, &QLineEdit::returnPressed, this,
            [this] { guarded([this] { btnConnectClick(); }); });
    for (QWidget *w : std::initializer_list<QWidget *>{lstSearch, lstServer, lstOnline})
        w->installEventFilter(this);
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        b->installEventFilter(this);
    // A row chosen with the arrow keys runs what a click on it runs. Only a move made while a
    // key is down on the list, to a row that is both current and selected, counts: a model that
    // resets or loses rows moves the current index without a choice of the user's, or to no
    // row at all.
    connect(lstServer->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (m_keyTarget == lstServer && current.isValid() &&
                    selectedRow(lstServer) == current.row())
                    guarded([this] { lstServerClick(); });
            });
    connect(lstOnline->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (m_keyTarget == lstOnline && current.isValid() &&
                    selectedRow(lstOnline) == current.row())
                    guarded([this] { lstOnlineClick(); });
            });

    // Alt+1 to Alt+6 open the tabs; the main commands have keys of their own.
    for (int i = 0; i < PageControl1->count(); ++i) {
        const QKeySequence keys(QKeyCombination(Qt::AltModifier, Qt::Key(Qt::Key_1 + i)));
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
                [this, i] { PageControl1->setCurrentIndex(i); });
        PageControl1->setTabToolTip(i, keys.toString(QKeySequence::NativeText));
    }
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), edtSearch, [this] {
        for (int i = 0; i < PageControl1->count(); ++i) {
            if (PageControl1->widget(i)->isAncestorOf(edtSearch))
                PageControl1->setCurrentIndex(i);
        }
        edtSearch->setFocus(Qt::ShortcutFocusReason);
        edtSearch->selectAll();
    });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), btnDown, [this] { btnDown->click(); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), btnConnect, [this] { btnConnect->click(); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), btnDisConnect,
                [this] { btnDisConnect->click(); });
}

void TfrmMain::addShortcut(const QKeySequence &keys, QWidget *hinted, std::function<void()> run)
{
    auto *shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, run] { guarded(run); });
    // The hint keeps its text and names the keys after it.
    hinted->setToolTip(hinted->toolTip() +
                       QStringLiteral(" (%1)").arg(keys.toString(QKeySequence::NativeText)));
}

bool TfrmMain::keyActivates(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusOut) {
        if (watched == m_keyTarget)
            m_keyTarget = nullptr;
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    if (watched == lstServer || watched == lstOnline)
        m_keyTarget = watched;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (watched == lstSearch) {
        if (selectedResultRow(lstSearch) >= 0)
            guarded([this] { lstSearchDblClick(); });
        return true;
    }
    if (watched == lstServer) {
        if (selectedRow(lstServer) >= 0)
            guarded([this] { lstServerDblClick(); });
        return true;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(watched)) {
        button->click();
        return true;
    }
    return false;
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
    connect(m_session, &MornetSession::chatReceived, this, &TfrmMain::notifyChatLine);
    connect(m_session, &MornetSession::downloadFinished, this, [this](const QString &name) {
        m_notifier->notify(DesktopNotice::downloadFinished(name));
    });
    connect(m_session, &MornetSession::downloadFailed, this,
            [this](const QString &name, const QString &why) {
                m_notifier->notify(DesktopNotice::downloadFailed(name, why));
            });
    connect(m_session, &MornetSession::logLine, this, &TfrmMain::showLogLine);
    connect(m_session, &MornetSession::downloadFiguresChanged, this,
            &TfrmMain::showDownloadFigures);
    connect(m_searchRows, &RowListModel::rowsInserted, this, &TfrmMain::showResultCount);
    connect(m_searchRows, &RowListModel::rowsRemoved, this, &TfrmMain::showResultCount);
}
