#pragma once

#include <QObject>

class QAbstractItemModel;
class QAbstractItemView;

// Keeps a list control's selection the user's own:
// - only the left button selects and only its double click acts; a right click opens the
//   window's menu over the selection as it is, so a menu entry acts on the row the user chose;
// - when the selected row is removed (deleted, cancelled, or taken by the program) no other
//   row becomes selected in its place, so the same entry chosen again does nothing.
class ListViewGuard : public QObject
{
    Q_OBJECT

public:
    // Call before the view is given its model: the guard must see a removal before the view
    // moves the selection to a neighbour.
    static void install(QAbstractItemView *view, QAbstractItemModel *model);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ListViewGuard(QAbstractItemView *view);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved();

    QAbstractItemView *m_view;
    bool m_selectedRowRemoved = false;
};
