#include "app/tfrmmain.h"

#include "app/directorylistbox.h"
#include "app/listselection.h"
#include "app/logoimage.h"
#include "app/panelstatusbar.h"
#include "app/urlopener.h"
#include "net/controlclient.h"
#include "net/controlserver.h"
#include "net/peernetwork.h"
#include "net/rowlistmodel.h"
#include "net/socketerrors.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/fileserver.h"
#include "share/hostaddress.h"
#include "share/sharescan.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

// The maker's web site; the web-link commands add the port and a page's path.
constexpr char kWebSiteBase[] = "http://www.mornet.example";
constexpr int kWebSitePort = 8081;

} // namespace

TfrmMain::TfrmMain(const TfrmMainOptions &options, QWidget *parent)
    : QWidget(parent), m_options(options), m_display(options.display),
      m_files(ProgramPaths(options.programPath))
{
    Q_ASSERT(m_display);
    m_net = new PeerNetwork(*m_display, this);
    m_serverRows = m_net->servers();
    m_onlineRows = m_net->online();
    m_allPeerRows = m_net->allPeers();
    m_fileRows = m_net->files();
    createTransfer();
    buildLayout();
    wireEvents();
    wireNetEvents();
    wireTransferEvents();
    openListeners();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // Connections close with the window without running any handler of it.
    m_net->disconnect(this);
    m_net->controlServer()->disconnect(this);
    m_net->clientSocket()->disconnect(this);
    m_downloader->disconnect(this);
    m_fileServer->disconnect(this);
    delete m_queue;
    delete m_downloader;
    delete m_fileServer;
    delete m_net;
}

void TfrmMain::wireEvents()
{
    connect(StatusBar1, &PanelStatusBar::resized, this, [this] { guarded([this] { StatusBar1Resize(); }); });
    connect(btnShrDir, &QPushButton::clicked, this, [this] { guarded([this] { btnShrDirClick(); }); });
    connect(btnDownDir, &QPushButton::clicked, this, [this] { guarded([this] { btnDownDirClick(); }); });
    connect(btnTmpDir, &QPushButton::clicked, this, [this] { guarded([this] { btnTmpDirClick(); }); });
    connect(btnFtpscan, &QToolButton::clicked, this, [this] { guarded([this] { btnFtpscanClick(); }); });
    connect(imgLogo, &LogoImage::clicked, this, [this] { guarded([this] { imgLogoClick(); }); });
    connect(mnuOnLine, &QAction::triggered, this, [this] { guarded([this] { mnuOnLineClick(); }); });
    connect(mnuDeleteServer, &QAction::triggered, this, [this] { guarded([this] { mnuDeleteServerClick(); }); });
    connect(mnuDeletePeer, &QAction::triggered, this, [this] { guarded([this] { mnuDeletePeerClick(); }); });
    connect(mnuCancleDown, &QAction::triggered, this, [this] { guarded([this] { mnuCancleDownClick(); }); });
}

void TfrmMain::openListeners()
{
    m_net->controlServer()->listen(m_options.controlPort);
    if (!m_fileServer->listen(m_options.filePort))
        throw MornetError(windowsSocketErrorMessage(winsockError(m_fileServer->serverError()),
                                                    QStringLiteral("bind")));
}

quint16 TfrmMain::controlPort() const
{
    return m_net->controlServer()->port();
}

quint16 TfrmMain::filePort() const
{
    return m_fileServer->port();
}

void TfrmMain::FormCreate()
{
    // The progress bar comes first, so it exists whenever any other handler runs.
    pbDown = new QProgressBar(StatusBar1);
    pbDown->setObjectName(QStringLiteral("pbDown"));
    pbDown->setTextVisible(false);
    pbDown->setValue(0);
    pbDown->setVisible(true);
    StatusBar1Resize();

    // A failing step is reported and the steps after it are skipped; the window opens anyway.
    guarded([this] {
        m_serverRows->setRows(m_files.loadServerList(PeerNetwork::MaxServerRows));
        m_allPeerRows->setRows(m_files.loadPeerList(PeerNetwork::MaxAllPeerRows));
        // Nothing between reading and the default-directory rule can fail, so filling the
        // fields once afterwards shows the same as filling each as it is read.
        PeerSettings settings = m_files.readSettings();
        m_files.applyDefaultDirectories(settings);
        showSettings(settings);
        ScanShareDir(edtShareDir->text());
        ScanShareDir(edtDownDir->text());
    });
}

void TfrmMain::FormDestroy()
{
    guarded([this] {
        m_files.saveServerList(m_serverRows->rows());
        m_files.savePeerList(m_allPeerRows->rows());
        m_files.writeSettings(settingsShown());
    });
}

void TfrmMain::showSettings(const PeerSettings &settings)
{
    edtPeerID->setText(QString::fromLocal8Bit(settings.id));
    edtShareDir->setText(QString::fromLocal8Bit(settings.shareDir));
    edtMaxClnt->setText(QString::fromLocal8Bit(settings.maxClient));
    edtMaxUp->setText(QString::fromLocal8Bit(settings.maxUpSpeed));
    edtMaxDown->setText(QString::fromLocal8Bit(settings.maxDownSpeed));
    edtDownDir->setText(QString::fromLocal8Bit(settings.downDir));
    edtTmpDir->setText(QString::fromLocal8Bit(settings.tempDir));
}

PeerSettings TfrmMain::settingsShown() const
{
    PeerSettings settings;
    settings.id = edtPeerID->text().toLocal8Bit();
    settings.shareDir = edtShareDir->text().toLocal8Bit();
    settings.maxClient = edtMaxClnt->text().toLocal8Bit();
    settings.maxUpSpeed = edtMaxUp->text().toLocal8Bit();
    settings.maxDownSpeed = edtMaxDown->text().toLocal8Bit();
    settings.downDir = edtDownDir->text().toLocal8Bit();
    settings.tempDir = edtTmpDir->text().toLocal8Bit();
    return settings;
}

void TfrmMain::ScanShareDir(const QString &directory)
{
    const QByteArray address =
        m_options.hostAddress.isEmpty() ? thisHostAddress() : m_options.hostAddress;
    m_fileRows->appendMany(scanShareDir(directory, address));
}

void TfrmMain::StatusBar1Resize()
{
    int width = StatusBar1->width();
    for (int i = 1; i < StatusBar1->panelCount(); ++i)
        width -= StatusBar1->panelWidth(i);
    StatusBar1->setPanelWidth(0, width);
    if (!pbDown)
        return;
    const QRect r = StatusBar1->panelRect(0);
    pbDown->setGeometry(r.left(), r.top(), width, r.height());
}

void TfrmMain::btnShrDirClick()
{
    edtShareDir->setText(DirectoryListBox1->directory());
}

void TfrmMain::btnDownDirClick()
{
    edtDownDir->setText(DirectoryListBox1->directory());
}

void TfrmMain::btnTmpDirClick()
{
    edtTmpDir->setText(DirectoryListBox1->directory());
}

QUrl TfrmMain::webPage(const QString &path)
{
    QUrl url(QString::fromLatin1(kWebSiteBase));
    url.setPort(kWebSitePort);
    url.setPath(path);
    return url;
}

void TfrmMain::openWebPage(const QString &path)
{
    // Whether a browser could be started is not the program's concern: nothing is shown.
    const QUrl url = webPage(path);
    if (m_options.urlOpener)
        m_options.urlOpener->open(url);
    else
        QDesktopServices::openUrl(url);
}

void TfrmMain::btnFtpscanClick()
{
    openWebPage(QStringLiteral("/ftpscan/ftpscan.aspx"));
}

void TfrmMain::imgLogoClick()
{
    openWebPage(QString());
}

void TfrmMain::mnuOnLineClick()
{
    openWebPage(QStringLiteral("/mornet.htm"));
}

void TfrmMain::mnuDeleteServerClick()
{
    m_serverRows->removeAt(selectedRow(lstServer));
}

void TfrmMain::mnuDeletePeerClick()
{
    m_allPeerRows->removeAt(selectedRow(lstAllPeer));
}


void TfrmMain::contextMenuEvent(QContextMenuEvent *event)
{
    // Text fields and memos keep their own editing menu; everything else gets the window's menu.
    PopupMenu1->popup(event->globalPos());
    event->accept();
}
