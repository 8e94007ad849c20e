/*
 * Filters mouse buttons on a view's viewport and clears the selection after a selected row is
 * removed. The removal is handled in two steps: rowsAboutToBeRemoved() notes in a flag whether a
 * selected row is in the range, and rowsRemoved() acts on the flag and resets it.
 */
#include "app/listviewguard.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>

ListViewGuard::ListViewGuard(QAbstractItemView *view) : QObject(view), m_view(view)
{}

void ListViewGuard::install(QAbstractItemView *view, QAbstractItemModel *model)
{
    // The view owns the guard as its child, so the caller has nothing to delete.
    auto *guard = new ListViewGuard(view);
    view->viewport()->installEventFilter(guard);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, guard,
            [guard](const QModelIndex &, int first, int last) {
                guard->rowsAboutToBeRemoved(first, last);
            });
    connect(model, &QAbstractItemModel::rowsRemoved, guard, &ListViewGuard::rowsRemoved);
}

bool ListViewGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The context menu event that a right press brings follows on its own.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ListViewGuard::rowsAboutToBeRemoved(int first, int last)
{
    const QItemSelectionModel *selection = m_view->selectionModel();
    // The question must be answered before the removal, while the old row numbers hold. Both ends
    // count: with row 4 selected, removing 2 to 4 sets the flag.
    m_selectedRowRemoved = false;
    if (!selection)
        return;
    for (const QModelIndex &index : selection->selectedIndexes()) {
        if (index.row() >= first && index.row() <= last)
            m_selectedRowRemoved = true;
    }
}

void ListViewGuard::rowsRemoved()
{
    if (m_selectedRowRemoved && m_view->selectionModel())
        m_view->selectionModel()->clearSelection();
    m_selectedRowRemoved = false;
}
