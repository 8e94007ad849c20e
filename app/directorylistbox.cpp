/*
 * Shows a folder's ancestors and subfolders as indented rows, with the full path stored in the
 * item's data. Activating a row leads through openRow() to setDirectory(), which cleans the path,
 * refills the list and emits directoryChanged() if the folder differs.
 */
#include "app/directorylistbox.h"

#include "core/directorytext.h"

#include <QDir>
#include <QFileIconProvider>

namespace {
// The path has a role of its own because the visible label is indented and holds only the last
// part.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 2;
} // namespace

DirectoryListBox::DirectoryListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { openRow(row(item)); });
    m_directory = directoryText(QDir::currentPath());
    fill();
}

void DirectoryListBox::setDirectory(const QString &path)
{
    const QString cleaned = directoryText(path);
    if (cleaned == m_directory)
        return;
    m_directory = cleaned;
    fill();
    emit directoryChanged(m_directory);
}

void DirectoryListBox::openRow(int index)
{
    QListWidgetItem *it = item(index);
    if (!it)
        return;
    // Copied out of the item first, since setDirectory() refills the list and clear() deletes the
    // item.
    const QString path = it->data(kPathRole).toString();
    // The process follows the picker, as the user expects when they open a folder here.
    if (QDir::setCurrent(path))
        setDirectory(path);
}

void DirectoryListBox::fill()
{
    clear();
    const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    QStringList parts = m_directory.split(u'/', Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    int level = 0;
    // Reads level at the time of the call. For "/usr/lib" the rows are "/", "usr" after 2 blanks,
    // "lib" after 4, and the subfolders of lib after 6.
    auto addRow = [&](const QString &label, const QString &fullPath) {
        auto *it = new QListWidgetItem(folderIcon, QString(level * kIndentPerLevel, u' ') + label);
        it->setData(kPathRole, fullPath);
        addItem(it);
    };
    addRow(QStringLiteral("/"), path);
    for (const QString &part : parts) {
        ++level;
        path = path == u"/" ? path + part : path + u'/' + part;
        addRow(part, path);
    }
    // Must come before the subfolders are added, while the last row is still the current folder.
    setCurrentRow(count() - 1);
    ++level;
    const QDir dir(m_directory);
    const QStringList subdirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                              QDir::Name | QDir::IgnoreCase);
    for (const QString &sub : subdirs)
        addRow(sub, dir.filePath(sub));
}
