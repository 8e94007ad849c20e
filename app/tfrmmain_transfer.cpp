// The window's side of file transfer: the file server's folders, the downloader's labels,
// progress and log, and the Down command with its queue.
#include "app/core/showntext.h"
#include "app/listselection.h"
#include "app/tfrmmain.h"
#include "net/rowlistmodel.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/fileserver.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>

#include <optional>

void TfrmMain::createTransfer()
{
    // The folder texts are read afresh for every request and every download, so a folder chosen
    // during the run applies at once.
    m_downloader = new Downloader([this] { return edtDownDir->text(); }, m_display, this);
    m_fileServer = new FileServer(
        [this] {
            return ServeFolders{edtShareDir->text(), edtDownDir->text(), m_downloader->currentTarget()};
        },
        m_display, this);
    m_queue = new DownloadQueue(m_downloader, m_display, this);
    m_queue->setPort(m_options.dialFilePort);
    m_downRows = m_queue->reserved();
    m_fileClientRows = m_fileServer->clients();
}

void TfrmMain::wireTransferEvents()
{
    connect(m_downloader, &Downloader::labelsChanged, this,
            [this](const QString &filename, const QString &size, const QString &receive,
                   const QString &fast) {
                lb_filename->setText(cutForShowing(filename, MaxShownRowChars));
                lb_size->setText(size);
                lb_receive->setText(receive);
                lb_fast->setText(fast);
            });
    connect(m_downloader, &Downloader::progressChanged, this, [this](int maximum, int position) {
        pbDown->setRange(0, maximum);
        pbDown->setValue(position);
    });
    connect(m_downloader, &Downloader::logLine, this, [this](const QString &line) {
        memoLog->appendPlainText(cutForShowing(line, MaxShownLineChars));
    });
    connect(m_downloader, &Downloader::nextDownRequested, this,
            [this] { guarded([this] { StartNextDown(); }); });
    connect(btnDown, &QToolButton::clicked, this, [this] { guarded([this] { btnDownClick(); }); });
    connect(lstSearch, &QListView::doubleClicked, this,
            [this] { guarded([this] { lstSearchDblClick(); }); });
}

void TfrmMain::btnDownClick()
{
    const int row = selectedRow(lstSearch);
    m_queue->downCommand(row < 0 ? std::nullopt : std::optional<QByteArray>(m_searchRows->row(row)));
}

void TfrmMain::lstSearchDblClick()
{
    btnDownClick();
}

void TfrmMain::StartNextDown()
{
    m_queue->StartNextDown();
}

void TfrmMain::mnuCancleDownClick()
{
    m_queue->cancelReservation(selectedRow(lstDown));
}
