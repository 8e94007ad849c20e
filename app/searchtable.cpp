#include "app/searchtable.h"

#include "app/listviewguard.h"
#include "session/searchresults.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>

namespace {

// At the window's default width the table has about 550 pixels: the name takes what the size
// and the sharer leave.
constexpr int kSizeColumnWidth = 80;
constexpr int kSharerColumnWidth = 170;

} // namespace

SearchTableModel::SearchTableModel(const SearchResults *results, QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Qt's proxies take a model they may change; this one only reads it.
    setSourceModel(const_cast<SearchResults *>(results));
    setSortRole(SearchResults::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortLocaleAware(true);
}

QVariant SearchTableModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::FontRole && index.data(SearchResults::OwnRole).toBool()) {
        QFont font = QApplication::font();
        font.setItalic(true);
        return font;
    }
    if (role == Qt::ForegroundRole && index.data(SearchResults::GoneRole).toBool())
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    return QSortFilterProxyModel::data(index, role);
}

int SearchTableModel::resultRow(const QModelIndex &index) const
{
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.row() : -1;
}

QTableView *searchTableView(QWidget *parent, const char *name, SearchTableModel *model)
{
    auto *v = new QTableView(parent);
    v->setObjectName(QString::fromLatin1(name));
    ListViewGuard::install(v, model);
    v->setModel(model);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setWordWrap(false);
    v->setShowGrid(false);
    v->setAlternatingRowColors(true);
    v->setSortingEnabled(true);
    // Unsorted until the user clicks a column: the results stay in the catalogue's order.
    v->sortByColumn(-1, Qt::AscendingOrder);
    v->verticalHeader()->hide();
    // Rows of one height keep a table of hundreds of thousands of rows quick.
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    QHeaderView *header = v->horizontalHeader();
    header->setSectionResizeMode(SearchResults::NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(SearchResults::SizeColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(SearchResults::SharerColumn, QHeaderView::Interactive);
    header->resizeSection(SearchResults::SizeColumn, kSizeColumnWidth);
    header->resizeSection(SearchResults::SharerColumn, kSharerColumnWidth);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(true);
    return v;
}

int selectedResultRow(const QTableView *view)
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || !view->selectionModel()->isSelected(current))
        return -1;
    auto *model = qobject_cast<const SearchTableModel *>(view->model());
    return model ? model->resultRow(current) : -1;
}
