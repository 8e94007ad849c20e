/*
 * Builds the window's basic controls, giving each its object name through named() and the settings
 * that its kind shares. The composite builders rest on the simple ones: listPanel puts a listView
 * inside a panel, and labeledEdit sets a label above an existing field. The pointers returned are
 * plain ones, since a control with a parent is deleted along with it by Qt.
 */
#include "app/widgetfactory.h"

#include "app/elidedlabel.h"
#include "app/listviewguard.h"
#include "core/rowlistmodel.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>

namespace WidgetFactory {

QFrame *panel(QWidget *parent, const char *name)
{
    auto *p = named(new QFrame(parent), name);
    p->setFrameShape(QFrame::NoFrame);
    return p;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = named(new QLabel(text, parent), name);
    // Without this Qt guesses the format, and a text that looks like HTML would be rendered as
    // markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel *valueLabel(QWidget *parent, const char *name, const QString &text)
{
    return named(new ElidedLabel(text, parent), name);
}

QListView *listView(QWidget *parent, const char *name, const RowListModel *model)
{
    auto *v = named(new QListView(parent), name);
    // Qt's views take a model they may change; these only read it; its rows change through the
    // session alone.
    auto *rows = const_cast<RowListModel *>(model);
    ListViewGuard::install(v, rows);
    v->setModel(rows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setUniformItemSizes(true); // keeps views over hundreds of thousands of rows quick
    v->setWordWrap(false);
    return v;
}

QFrame *listPanel(QWidget *parent, const char *panelName, QListView *&view, const char *listName,
                  const RowListModel *model)
{
    QFrame *p = panel(parent, panelName);
    auto *fill = new QVBoxLayout(p);
    fill->setContentsMargins(0, 0, 0, 0);
    view = listView(p, listName, model);
    fill->addWidget(view);
    return p;
}

QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    return named(new QLineEdit(parent), name);
}

QPlainTextEdit *memo(QWidget *parent, const char *name)
{
    auto *m = named(new QPlainTextEdit(parent), name);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return m;
}

QWidget *labeledEdit(QWidget *parent, QLineEdit *edit, const QString &caption)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    // The label takes its name from the field, so the field must have been named before this call:
    // edtSearch would give edtSearchLabel.
    QLabel *l = label(box, "", caption);
    l->setObjectName(edit->objectName() + QStringLiteral("Label"));
    l->setBuddy(edit);
    edit->setAccessibleName(caption);
    layout->addWidget(l);
    // Adding the field to the layout makes box its parent, whatever parent it was created with.
    layout->addWidget(edit);
    return box;
}

} // namespace WidgetFactory
