// The window's side of file transfer: the downloader's labels, progress and log, and the Down
// command on the selected search result.
#include "core/showntext.h"
#include "app/listselection.h"
#include "app/tfrmmain.h"
#include "core/rowlistmodel.h"
#include "session/mornetsession.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <optional>

void TfrmMain::wireSession()
{
    Downloader *downloader = m_session->downloader();
    connect(downloader, &Downloader::labelsChanged, this,
            [this](const QString &filename, const QString &size, const QString &receive,
                   const QString &fast) {
                lb_filename->setText(cutForShowing(filename, kMaxShownRowChars));
                lb_size->setText(size);
                lb_receive->setText(receive);
                lb_fast->setText(fast);
            });
    const auto log = [this](const QString &line) {
        memoLog->appendPlainText(cutForShowing(line, kMaxShownLineChars));
    };
    connect(downloader, &Downloader::logLine, this, log);
    connect(m_session, &MornetSession::logLine, this, log);
}

void TfrmMain::btnDownClick()
{
    const int row = selectedRow(lstSearch);
    m_session->queue()->downCommand(row < 0 ? std::nullopt
                                            : std::optional<QByteArray>(m_searchRows->row(row)));
}

void TfrmMain::lstSearchDblClick()
{
    btnDownClick();
}
