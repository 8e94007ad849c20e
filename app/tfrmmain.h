#pragma once

#include "app/core/messagedisplay.h"
#include "app/core/mornerror.h"
#include "app/core/persistedfiles.h"

#include <QString>
#include <QWidget>

#include <exception>

class DirectoryListBox;
class LogoImage;
class PanelStatusBar;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class ControlConnection;
class DownloadQueue;
class Downloader;
class FileServer;
class PeerNetwork;
class RowListModel;
class UrlOpener;

// What the window needs from outside: where the program file lies (its settings and lists lie
// beside it), the ports to listen on, and how to tell the user things and open web pages.
struct TfrmMainOptions
{
    QString programPath;
    quint16 controlPort = 8508;
    quint16 filePort = 8509;
    // Every box of the window and of its core objects; the program passes its one queue.
    MessageDisplay *display = nullptr;
    UrlOpener *urlOpener = nullptr; // null: the desktop's browser
    // For tests that run several copies on one machine: the ports other copies are dialled on,
    // the local address this copy dials from, and the address its own file entries carry.
    quint16 dialControlPort = 8508;
    quint16 dialFilePort = 8509;
    QString localAddress;        // empty: the system chooses
    QByteArray hostAddress;      // empty: this host's address
};

// The program's one window. Its handlers keep the system's names and stay thin: they read the
// controls they need, call the core objects, and show the outcome.
class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    // Builds the window and opens both listening sockets (control port first); throws
    // MornetError when a port cannot be opened. Then runs FormCreate.
    explicit TfrmMain(const TfrmMainOptions &options, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Saves the lists and the settings; runs once, after the window has been hidden.
    void FormDestroy();

    // The ports actually listened on (the options may ask for any free port).
    quint16 controlPort() const;
    quint16 filePort() const;

    // The site that the web-link commands open pages of.
    static QUrl webPage(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Every handler runs inside this guard, so no failure crosses the event loop.
    template <typename F>
    void guarded(F &&body)
    {
        try {
            body();
        } catch (const MornetError &e) {
            m_display->showException(e.message());
        } catch (const std::exception &e) {
            m_display->showException(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            m_display->showException(QString());
        }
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
    void wireEvents();
    void openListeners();

    void FormCreate();
    void StatusBar1Resize();
    void btnShrDirClick();
    void btnDownDirClick();
    void btnTmpDirClick();
    void btnFtpscanClick();
    void imgLogoClick();
    void mnuOnLineClick();
    void mnuDeleteServerClick();
    void mnuDeletePeerClick();
    void mnuCancleDownClick();

    void openWebPage(const QString &path);

    // Peer network, search and chat (tfrmmain_net.cpp).
    void wireNetEvents();
    void ServerSocketClientConnect(ControlConnection *socket);
    void ServerSocketClientRead(ControlConnection *socket, const QByteArray &text);
    void ServerSocketClientDisconnect(ControlConnection *socket);
    void ServerSocketClientError(ControlConnection *socket, int errorCode);
    void lstServerClick();
    void lstServerDblClick();
    void btnConnectClick();
    void btnDisConnectClick();
    void ClientSocketConnect();
    void ClientSocketRead(const QByteArray &text);
    void ClientSocketDisconnect();
    void ClientSocketError(int errorCode);
    void btnSearchClick();
    void edtSendKeyDown();
    void lstOnlineClick();
    void cbxPeerChange();
    void showChatLine(const QByteArray &line);

    // File transfer (tfrmmain_transfer.cpp).
    void createTransfer();
    void wireTransferEvents();
    void btnDownClick();
    void lstSearchDblClick();
    void StartNextDown();
    void ScanShareDir(const QString &directory);
    void showSettings(const PeerSettings &settings);
    PeerSettings settingsShown() const;

    TfrmMainOptions m_options;
    MessageDisplay *m_display;
    PersistedFiles m_files;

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
    QListView *lstSearch = nullptr;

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

    QLineEdit *edtPeerID = nullptr;
    QLineEdit *edtShareDir = nullptr;
    QPushButton *btnShrDir = nullptr;
    QLineEdit *edtMaxClnt = nullptr;
    QLineEdit *edtMaxUp = nullptr;
    QLineEdit *edtMaxDown = nullptr;
    QLineEdit *edtDownDir = nullptr;
    QPushButton *btnDownDir = nullptr;
    QLineEdit *edtTmpDir = nullptr;
    QPushButton *btnTmpDir = nullptr;
    DirectoryListBox *DirectoryListBox1 = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QAction *mnuDeleteServer = nullptr;
    QAction *mnuDeletePeer = nullptr;
    QAction *mnuCancleDown = nullptr;
    QAction *N1 = nullptr;
    QAction *mnuOnLine = nullptr;

    PeerNetwork *m_net = nullptr;
    FileServer *m_fileServer = nullptr;
    Downloader *m_downloader = nullptr;
    DownloadQueue *m_queue = nullptr;

    // The lists behind the list controls.
    RowListModel *m_serverRows = nullptr;
    RowListModel *m_onlineRows = nullptr;
    RowListModel *m_allPeerRows = nullptr;
    RowListModel *m_fileRows = nullptr;
    RowListModel *m_searchRows = nullptr;
    RowListModel *m_downRows = nullptr;
    RowListModel *m_fileClientRows = nullptr;
};
