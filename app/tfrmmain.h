#pragma once

#include <functional>
#include <memory>

#include "core/connectionstate.h"
#include "core/downloadfigures.h"
#include "core/exceptionguard.h"
#include "core/peersettings.h"

#include <QByteArray>
#include <QUrl>
#include <QWidget>

class BatchedLog;
class DBusNotifier;
class DesktopNotifier;
class DirectoryListBox;
class DownloadItems;
class UploadRows;
class QModelIndex;
class QTreeView;
class QVBoxLayout;
class LogoImage;
class MornetSession;
class PanelStatusBar;
class QAction;
class QComboBox;
class QFrame;
class QKeySequence;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTableView;
class RowListModel;
class SearchTableModel;
class UrlOpener;

// The program's one window: a view of a MornetSession. It builds the controls with the system's
// names, binds the list controls to the session's models, pushes what the user types into the
// session as it changes, and shows what the session reports. Its handlers keep the system's
// names and are one call each.
class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    // Builds the window over a session whose listening sockets are open, then runs FormCreate,
    // which runs the session's start sequence. urlOpener null: the desktop's browser; notifier
    // null: the desktop's notification service on the user's session bus.
    explicit TfrmMain(MornetSession &session, UrlOpener *urlOpener = nullptr,
                      DesktopNotifier *notifier = nullptr, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Runs the session's stop sequence; runs once, after the window has been hidden.
    void FormDestroy();

    // The site that the web-link commands open pages of.
    static QUrl webPage(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Every handler runs inside the guard, so no failure crosses the event loop.
    template <typename F>
    void guarded(F &&body)
    {
        ::guarded(*m_display, std::forward<F>(body));
    }

    void buildLayout();
    void buildToolBar();
    void buildStatusBar();
    void buildSearchTab();
    void buildServersTab();
    void buildPeersTab();
    void buildChatTab();
    void buildDownTab();
    void buildSettingTab();
    void buildPopupMenu();
    void setHints();
    // All the window's wiring: the controls to the handlers, the session's reports to the
    // controls.
    void wireEvents();
    void wireSession();
    void wireKeyboard();
    void addShortcut(const QKeySequence &keys, QWidget *hinted, std::function<void()> run);
    bool keyActivates(QObject *watched, QEvent *event);
    void bindSetting(QLineEdit *field, QByteArray PeerSettings::*setting);
    void bindChatPartners();
    void showSettings(const PeerSettings &settings);

    void FormCreate();
    void StatusBar1Resize();
    void btnShrDirClick();
    void btnPickShareClick();
    void showSharePrompt();
    void btnDownDirClick();
    void btnTmpDirClick();
    void btnFtpscanClick();
    void imgLogoClick();
    void mnuOnLineClick();
    void mnuDeleteServerClick();
    void mnuDeletePeerClick();
    void mnuCancleDownClick();
    void openWebPage(const QString &path);

    void lstServerClick();
    void lstServerDblClick();
    void btnConnectClick();
    void btnDisConnectClick();
    void btnSearchClick();
    void showResultCount();
    void edtSendKeyDown();
    void lstOnlineClick();
    void cbxPeerChange();
    void cbxPeerFollow();
    void showChatLine(const QString &line);
    void notifyChatLine(const QString &line);
    void showStatus(ConnectionState state, const QByteArray &address);
    void showDownloadFigures(const DownloadFigures &figures);
    void showLogLine(const QString &line);
    void btnDownClick();
    void lstSearchDblClick();
    void buildTransferViews(QWidget *tab, QVBoxLayout *col);
    void lstDownItemsActivated(const QModelIndex &index);
    void mnuOpenFolderClick();
    void mnuRemoveDownItemClick();
    void mnuClearFinishedClick();
    void openDownloadFolder();

    // The list a key is held down on: its current row then moves by the user's choice.
    QObject *m_keyTarget = nullptr;
    MornetSession *m_session;
    MessageDisplay *m_display;
    UrlOpener *m_urlOpener;
    std::unique_ptr<DBusNotifier> m_ownNotifier; // when none was given
    DesktopNotifier *m_notifier;
    BatchedLog *m_log = nullptr; // memoLog's lines

    // Controls, named as the system names them.
    QFrame *CoolBar1 = nullptr;
    QToolButton *btnConnect = nullptr;
    QToolButton *btnDisConnect = nullptr;
    QToolButton *btnDown = nullptr;
    QToolButton *btnFtpscan = nullptr;
    LogoImage *imgLogo = nullptr;
    PanelStatusBar *StatusBar1 = nullptr;
    QProgressBar *pbDown = nullptr;
    QTabWidget *PageControl1 = nullptr;

    QLineEdit *edtSearch = nullptr;
    QPushButton *btnSearch = nullptr;
    QLabel *lblResultCnt = nullptr;
    QListView *FileList = nullptr;
    QListView *lstFClients = nullptr;
    QTableView *lstSearch = nullptr;

    QLineEdit *edtServerIp = nullptr;
    QListView *lstServer = nullptr;

    QListView *lstOnline = nullptr;
    QListView *lstAllPeer = nullptr;

    QPlainTextEdit *memoChat = nullptr;
    QRadioButton *rdbtnSendServer = nullptr;
    QRadioButton *rdbtnSendPeer = nullptr;
    QComboBox *cbxPeer = nullptr;
    QLineEdit *edtSend = nullptr;

    QListView *lstDown = nullptr;
    QLabel *lb_filename = nullptr;
    QLabel *lb_size = nullptr;
    QLabel *lb_receive = nullptr;
    QLabel *lb_fast = nullptr;
    QPlainTextEdit *memoLog = nullptr;
    // Every download asked for with its state, and the uploads under way.
    QTreeView *lstDownItems = nullptr;
    QTreeView *lstUploads = nullptr;
    QAction *mnuOpenFolder = nullptr;
    QAction *mnuRemoveDownItem = nullptr;
    QAction *mnuClearFinished = nullptr;

    QLineEdit *edtPeerID = nullptr;
    QLineEdit *edtShareDir = nullptr;
    QPushButton *btnShrDir = nullptr;
    QLabel *lblNoShare = nullptr;
    QPushButton *btnPickShare = nullptr;
    QLineEdit *edtMaxClnt = nullptr;
    QLineEdit *edtMaxUp = nullptr;
    QLineEdit *edtMaxDown = nullptr;
    QLineEdit *edtDownDir = nullptr;
    QPushButton *btnDownDir = nullptr;
    QLineEdit *edtTmpDir = nullptr;
    QCheckBox *chkDiscovery = nullptr;
    QPushButton *btnTmpDir = nullptr;
    DirectoryListBox *DirectoryListBox1 = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QAction *mnuDeleteServer = nullptr;
    QAction *mnuDeletePeer = nullptr;
    QAction *mnuCancleDown = nullptr;
    QAction *N1 = nullptr;
    QAction *mnuOnLine = nullptr;

    // The session's models behind the list controls.
    const RowListModel *m_serverRows = nullptr;
    const RowListModel *m_onlineRows = nullptr;
    const RowListModel *m_allPeerRows = nullptr;
    const RowListModel *m_fileRows = nullptr;
    const RowListModel *m_searchRows = nullptr;
    // The search results as the table shows them, sorted as the user chose.
    SearchTableModel *m_searchTable = nullptr;
    // A search has run: the result count follows the results from then on.
    bool m_searched = false;
    const RowListModel *m_downRows = nullptr;
    const RowListModel *m_fileClientRows = nullptr;
    const DownloadItems *m_downItems = nullptr;
    const UploadRows *m_uploadRows = nullptr;
    // The server row last put into edtServerIp: connecting to it while the field still shows it
    // uses the row's own bytes, so a row in any encoding is not added again in another form.
    QByteArray m_serverIpRow;
};
