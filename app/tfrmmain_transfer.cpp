// The window's side of file transfer: the download's labels and log, and the Down command on the
// selected search result.
#include "app/batchedlog.h"
#include "app/downloadlabels.h"
#include "app/searchtable.h"
#include "app/tfrmmain.h"
#include "core/showntext.h"
#include "session/mornetsession.h"

#include <QLabel>
#include <QTableView>
#include <QPlainTextEdit>

void TfrmMain::showDownloadFigures(const DownloadFigures &figures)
{
    const DownloadLabels labels = DownloadLabels::of(figures);
    lb_filename->setText(cutForShowing(labels.filename, kMaxShownRowChars));
    lb_size->setText(labels.size);
    lb_receive->setText(labels.receive);
    lb_fast->setText(labels.fast);
}

void TfrmMain::showLogLine(const QString &line)
{
    m_log->append(cutForShowing(line, kMaxShownLineChars));
}

void TfrmMain::btnDownClick()
{
    m_session->downSearchRow(selectedResultRow(lstSearch));
}

void TfrmMain::lstSearchDblClick()
{
    btnDownClick();
}
