#pragma once

#include <QSortFilterProxyModel>

class QAbstractItemModel;
class QTableView;
class QWidget;
class SearchResults;

// The search results as the window shows them: the session's results table, sortable by each
// column (the size by bytes), with this copy's own files in italics and rows of a copy that is
// gone in the greyed text of a disabled row.
class SearchTableModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    SearchTableModel(const SearchResults *results, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The row of the result list behind a row shown, or -1.
    int resultRow(const QModelIndex &index) const;
};

// The table control lstSearch over model, with column widths that read well at the window's
// default size.
QTableView *searchTableView(QWidget *parent, const char *name, SearchTableModel *model);

// The row of the result list selected in the table, or -1 when none is.
int selectedResultRow(const QTableView *view);
