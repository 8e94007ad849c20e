#include "app/tfrmmain.h"

#include "app/directorylistbox.h"
#include "app/downloadprogress.h"
#include "app/logoimage.h"
#include "app/panelstatusbar.h"
#include "core/bytetext.h"
#include "core/rowlistmodel.h"
#include "net/peernetwork.h"
#include "session/mornetsession.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/fileserver.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

TfrmMain::TfrmMain(MornetSession &session, UrlOpener *urlOpener, QWidget *parent)
    : QWidget(parent), m_session(&session), m_display(&session.display()), m_urlOpener(urlOpener)
{
    PeerNetwork *net = session.network();
    m_serverRows = net->servers();
    m_onlineRows = net->online();
    m_allPeerRows = net->allPeers();
    m_fileRows = net->files();
    m_searchRows = session.searchResults();
    m_downRows = session.queue()->reserved();
    m_fileClientRows = session.fileServer()->clients();
    buildLayout();
    wireEvents();
    wireLists();
    wireSession();
    FormCreate();
}

// The session outlives the window; what it reports after this is no longer shown.
TfrmMain::~TfrmMain() = default;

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

    // What the user types into a setting reaches the session at once.
    bindSetting(edtPeerID, &PeerSettings::id);
    bindSetting(edtShareDir, &PeerSettings::shareDir);
    bindSetting(edtMaxClnt, &PeerSettings::maxClient);
    bindSetting(edtMaxUp, &PeerSettings::maxUpSpeed);
    bindSetting(edtMaxDown, &PeerSettings::maxDownSpeed);
    bindSetting(edtDownDir, &PeerSettings::downDir);
    bindSetting(edtTmpDir, &PeerSettings::tempDir);
}

void TfrmMain::bindSetting(QLineEdit *field, QByteArray PeerSettings::*setting)
{
    connect(field, &QLineEdit::textChanged, this, [this, setting](const QString &text) {
        PeerSettings settings = m_session->settings();
        const QByteArray bytes = bytesOfShown(text, settings.*setting);
        // A value the user has not changed keeps its bytes, whatever their encoding.
        if (bytes == settings.*setting)
            return;
        settings.*setting = bytes;
        m_session->setSettings(settings);
    });
}

void TfrmMain::FormCreate()
{
    // The progress bar comes first, so it exists whenever any other handler runs.
    pbDown = new QProgressBar(StatusBar1);
    pbDown->setObjectName(QStringLiteral("pbDown"));
    pbDown->setAccessibleName(QStringLiteral("Download progress"));
    pbDown->setTextVisible(false);
    pbDown->setValue(0);
    pbDown->setVisible(true);
    StatusBar1Resize();
    // A child of the bar, so it goes with the bar it draws.
    auto *progress = new ProgressBarPacer(pbDown, Downloader::kUiRefreshMs, pbDown);
    connect(m_session->downloader(), &Downloader::progressChanged, progress,
            &ProgressBarPacer::show);

    // A failing step is reported and the steps after it are skipped; the window opens anyway
    // and shows the settings as far as they were read.
    guarded([this] { m_session->start(); });
    showSettings(m_session->settings());
}

void TfrmMain::FormDestroy()
{
    guarded([this] { m_session->stop(); });
}

void TfrmMain::showSettings(const PeerSettings &settings)
{
    edtPeerID->setText(decodeText(settings.id));
    edtShareDir->setText(decodeText(settings.shareDir));
    edtMaxClnt->setText(decodeText(settings.maxClient));
    edtMaxUp->setText(decodeText(settings.maxUpSpeed));
    edtMaxDown->setText(decodeText(settings.maxDownSpeed));
    edtDownDir->setText(decodeText(settings.downDir));
    edtTmpDir->setText(decodeText(settings.tempDir));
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
