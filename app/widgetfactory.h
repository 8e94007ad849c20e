#pragma once

#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QWidget;
class RowListModel;

// The few kinds of control the window is made of, each named as the system names it, so that
// the layout code reads as a list of controls.
namespace WidgetFactory {

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFrame *panel(QWidget *parent, const char *name);
QLabel *label(QWidget *parent, const char *name, const QString &text);
// A label whose text the program changes: a long text is cut instead of widening the window.
QLabel *valueLabel(QWidget *parent, const char *name, const QString &text);
QListView *listView(QWidget *parent, const char *name, const RowListModel *model);
// A panel filled by one list control.
QFrame *listPanel(QWidget *parent, const char *panelName, QListView *&view, const char *listName,
                  const RowListModel *model);
QLineEdit *lineEdit(QWidget *parent, const char *name);
QPlainTextEdit *memo(QWidget *parent, const char *name);
// A field with its caption label above it, 3 pixels apart.
QWidget *labeledEdit(QWidget *parent, QLineEdit *edit, const QString &caption);

} // namespace WidgetFactory
