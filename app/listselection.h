#pragma once

#include <QItemSelectionModel>
#include <QListView>

// The row selected in a list control, or -1 when none is.
inline int selectedRow(const QListView *view)
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || !view->selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

// Selects one row (or none, for -1) without running the control's click handler.
inline void selectRow(QListView *view, int row)
{
    if (row < 0 || row >= view->model()->rowCount()) {
        view->selectionModel()->clear();
        return;
    }
    view->setCurrentIndex(view->model()->index(row, 0));
}
