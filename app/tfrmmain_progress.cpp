// The window's side of following transfers: every download asked for with its state and time
// left, its folder opened from a finished row, and the uploads this copy serves.
#include "app/tfrmmain.h"
#include "app/widgetfactory.h"
#include "app/urlopener.h"
#include "core/downloaditems.h"
#include "core/uploadrows.h"
#include "session/mornetsession.h"

#include <QAction>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeView>

using namespace WidgetFactory;

namespace {

// Adds the download and upload tables to the Down tab and turns what the user does on them into
// commands. A double-click, Return and the Open Folder action all end in lstDownItemsActivated,
// which opens the download folder for a finished row alone. Removing rows goes through the
// session, and the download model's change signals then refresh which actions are enabled. Both
// models must be set before the tables are built, since the views and the signal connections use
// them at once.
constexpr int kCaptionHeight = 20;
constexpr int kStateColumnWidth = 220;
constexpr int kTimeLeftColumnWidth = 90;
constexpr int kPeerColumnWidth = 110;
constexpr int kProgressColumnWidth = 150;
constexpr int kSpeedColumnWidth = 110;

QTreeView *tableView(QWidget *parent, const char *name, QAbstractItemModel *model)
{
    auto *view = named(new QTreeView(parent), name);
    // A tree view serves as a flat table here, so the expand arrows and the expanding of rows are
    // turned off.
    view->setRootIsDecorated(false);
    // Lets the view take one row's height for all of them instead of measuring each, which holds
    // only while the rows are equally tall.
    view->setUniformRowHeights(true);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setModel(model);
    // Otherwise the last column would also grow to fill the view and compete with the File column,
    // which the caller sets to stretch.
    view->header()->setStretchLastSection(false);
    return view;
}

// A caption above a table, naming it for screen readers too.
QLabel *caption(QWidget *parent, QVBoxLayout *col, const char *name, const QString &text)
{
    // The qualified name is needed because the local variable label hides the function of the same
    // name.
    QLabel *label = WidgetFactory::label(parent, name, text);
    label->setFixedHeight(kCaptionHeight);
    label->setIndent(4);
    col->addWidget(label);
    return label;
}

// Return on a view runs what a double-click on its current row runs.
class ReturnActivates : public QObject
{
public:
    // The view is also the parent, so the filter is deleted together with it and the caller need
    // not keep the pointer.
    ReturnActivates(QAbstractItemView *view, std::function<void(const QModelIndex &)> run)
        : QObject(view), m_view(view), m_run(std::move(run))
    {
        view->installEventFilter(this);
    }

    // Returning false leaves the event to the view; returning true consumes the key, so the view
    // does not handle it as well. Modifiers are not looked at, so Shift+Return counts too.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // With no current row the index is invalid, and the callback has to cope with that.
        m_run(m_view->currentIndex());
        return true;
    }

private:
    QAbstractItemView *m_view;
    std::function<void(const QModelIndex &)> m_run;
};

} // namespace

void TfrmMain::buildTransferViews(QWidget *tab, QVBoxLayout *col)
{
    // The views never change the models: rows change through the session's commands only.
    QLabel *itemsCaption = caption(tab, col, "lblDownItems",
                                   QStringLiteral("Downloads (double-click a finished one "
                                                  "to open its folder)"));
    lstDownItems =
        tableView(tab, "lstDownItems", const_cast<DownloadItems *>(m_downItems)); // NOLINT
    QHeaderView *header = lstDownItems->header();
    // Sections can be set up only once the model is in place, which tableView has seen to. File
    // takes the width that the other columns leave.
    header->setSectionResizeMode(DownloadItems::FileColumn, QHeaderView::Stretch);
    header->resizeSection(DownloadItems::StateColumn, kStateColumnWidth);
    header->resizeSection(DownloadItems::TimeLeftColumn, kTimeLeftColumnWidth);
    lstDownItems->setAccessibleName(QStringLiteral("Downloads"));
    lstDownItems->setAccessibleDescription(
        QStringLiteral("Every download asked for: queued, waiting, running with the time left, "
                       "failed with the reason, or done"));
    itemsCaption->setBuddy(lstDownItems);
    col->addWidget(lstDownItems, 2);

    mnuOpenFolder =
        named(new QAction(QStringLiteral("Open Folder"), lstDownItems), "mnuOpenFolder");
    mnuRemoveDownItem =
        named(new QAction(QStringLiteral("Remove from List"), lstDownItems), "mnuRemoveDownItem");
    mnuClearFinished =
        named(new QAction(QStringLiteral("Remove Finished"), lstDownItems), "mnuClearFinished");
    lstDownItems->addActions({mnuOpenFolder, mnuRemoveDownItem, mnuClearFinished});
    // The view offers its own actions as its menu, so the window's popup menu does not open over
    // it.
    lstDownItems->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Enables the actions that fit the current row: Done allows opening and removing, Queued only
    // removing, Running neither. Queued for an invalid index is just a filler, as both conditions
    // test isValid too. Remove Finished does not depend on the current row and is left alone.
    const auto updateActions = [this] {
        const QModelIndex current = lstDownItems->currentIndex();
        const auto state =
            current.isValid()
                ? DownloadItems::State(current.data(DownloadItems::kStateRole).toInt())
                : DownloadItems::State::Queued;
        mnuOpenFolder->setEnabled(current.isValid() && state == DownloadItems::State::Done);
        mnuRemoveDownItem->setEnabled(current.isValid() && state != DownloadItems::State::Running);
    };
    // No signal has fired yet, so the initial state is set by a direct call.
    updateActions();
    // The view gets its selection model when its model is set; setting another model later would
    // leave this connection on the old one.
    connect(lstDownItems->selectionModel(), &QItemSelectionModel::currentChanged, this,
            updateActions);
    // A download can finish while its row stays current, so following the current row alone would
    // leave Open Folder disabled.
    connect(m_downItems, &QAbstractItemModel::dataChanged, this, updateActions);
    connect(m_downItems, &QAbstractItemModel::rowsRemoved, this, updateActions);
    // Double-click and Return alike.
    const auto activate = [this](const QModelIndex &index) {
        guarded([&] { lstDownItemsActivated(index); });
    };
    connect(lstDownItems, &QAbstractItemView::doubleClicked, this, activate);
    new ReturnActivates(lstDownItems, activate);
    connect(mnuOpenFolder, &QAction::triggered, this,
            [this] { guarded([this] { mnuOpenFolderClick(); }); });
    connect(mnuRemoveDownItem, &QAction::triggered, this,
            [this] { guarded([this] { mnuRemoveDownItemClick(); }); });
    connect(mnuClearFinished, &QAction::triggered, this,
            [this] { guarded([this] { mnuClearFinishedClick(); }); });

    QLabel *uploadsCaption = caption(tab, col, "lblUploads", QStringLiteral("Uploads"));
    lstUploads = tableView(tab, "lstUploads", const_cast<UploadRows *>(m_uploadRows)); // NOLINT
    header = lstUploads->header();
    header->resizeSection(UploadRows::PeerColumn, kPeerColumnWidth);
    // The other three columns start at 110 + 150 + 110 = 370 pixels together, and the file name
    // gets what remains.
    header->setSectionResizeMode(UploadRows::FileColumn, QHeaderView::Stretch);
    header->resizeSection(UploadRows::ProgressColumn, kProgressColumnWidth);
    header->resizeSection(UploadRows::SpeedColumn, kSpeedColumnWidth);
    lstUploads->setAccessibleName(QStringLiteral("Uploads"));
    lstUploads->setAccessibleDescription(
        QStringLiteral("What peers are downloading from this copy now: peer, file, progress, "
                       "speed"));
    uploadsCaption->setBuddy(lstUploads);
    col->addWidget(lstUploads, 1);
}

// The state is read from the row at the moment of activation. A row in any state but Done is
// ignored without a message, and so is an invalid index.
void TfrmMain::lstDownItemsActivated(const QModelIndex &index)
{
    if (index.isValid() && DownloadItems::State(index.data(DownloadItems::kStateRole).toInt()) ==
                               DownloadItems::State::Done)
        openDownloadFolder();
}

void TfrmMain::mnuOpenFolderClick()
{
    lstDownItemsActivated(lstDownItems->currentIndex());
}

void TfrmMain::mnuRemoveDownItemClick()
{
    const QModelIndex current = lstDownItems->currentIndex();
    // The session is given -1 when no row is current.
    m_session->removeDownloadItem(current.isValid() ? current.row() : -1);
}

void TfrmMain::mnuClearFinishedClick()
{
    m_session->removeFinishedDownloads();
}

// Opens the download folder as a whole, whichever row was activated. An opener set in m_urlOpener
// takes the place of the desktop's own handler, as it does for the web pages.
void TfrmMain::openDownloadFolder()
{
    const QUrl url = QUrl::fromLocalFile(m_session->downloadFolder());
    if (m_urlOpener)
        m_urlOpener->open(url);
    else
        QDesktopServices::openUrl(url);
}
