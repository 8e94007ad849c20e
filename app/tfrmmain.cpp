#include "app/tfrmmain.h"

#include "app/dbusnotifier.h"
#include "app/directorylistbox.h"
#include "app/downloadprogress.h"
#include "app/panelstatusbar.h"
#include "core/bytetext.h"
#include "session/mornetsession.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProcessEnvironment>
#include <QProgressBar>

TfrmMain::TfrmMain(MornetSession &session, UrlOpener *urlOpener, DesktopNotifier *notifier,
                   QWidget *parent)
    : QWidget(parent),
      m_session(&session),
      m_display(&session.display()),
      m_urlOpener(urlOpener),
      m_notifier(notifier)
{
    if (!m_notifier) {
        m_ownNotifier = std::make_unique<DBusNotifier>(
            DBusNotifier::sessionBusAddress(QProcessEnvironment::systemEnvironment()));
        m_notifier = m_ownNotifier.get();
    }
    m_serverRows = session.serverRows();
    m_onlineRows = session.onlineRows();
    m_allPeerRows = session.allPeerRows();
    m_fileRows = session.fileRows();
    m_searchRows = session.searchRows();
    m_downRows = session.reservedRows();
    m_fileClientRows = session.fileClientRows();
    m_downItems = session.downloadItems();
    m_uploadRows = session.uploadRows();
    buildLayout();
    wireEvents();
    wireSession();
    FormCreate();
}

// The session outlives the window; what it reports after this is no longer shown.
TfrmMain::~TfrmMain() = default;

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
    auto *progress = new ProgressBarPacer(pbDown, DownloadFigures::kRefreshMs, pbDown);
    connect(m_session, &MornetSession::downloadProgressChanged, progress, &ProgressBarPacer::show);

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
    chkDiscovery->setChecked(settings.discovery != "0");
    showSharePrompt();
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

void TfrmMain::btnPickShareClick()
{
    // Not modal to the application: the window goes on showing downloads and chat meanwhile.
    auto *dialog = new QFileDialog(this, QStringLiteral("Choose a folder to share"));
    dialog->setObjectName(QStringLiteral("dlgPickShare"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QDir::homePath());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        edtShareDir->setText(QDir::toNativeSeparators(folder));
    });
    dialog->open();
}

void TfrmMain::showSharePrompt()
{
    const bool nothingShared = edtShareDir->text().isEmpty();
    lblNoShare->setVisible(nothingShared);
    btnPickShare->setVisible(nothingShared);
}

void TfrmMain::btnDownDirClick()
{
    edtDownDir->setText(DirectoryListBox1->directory());
}

void TfrmMain::btnTmpDirClick()
{
    edtTmpDir->setText(DirectoryListBox1->directory());
}
