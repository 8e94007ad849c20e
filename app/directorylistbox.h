#pragma once

#include <QListWidget>

// A folder picker in the manner of a directory list box: the chain of folders from the root down
// to the current one, then the current folder's subfolders. Opening a row (double click or Enter)
// makes that folder the current directory of the control and of the process.
class DirectoryListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit DirectoryListBox(QWidget *parent = nullptr);

    // Absolute, without a trailing separator except for the root "/".
    QString directory() const { return m_directory; }
    void setDirectory(const QString &path);

    // Opens the folder of the given row, as a double click on it does.
    void openRow(int row);

signals:
    void directoryChanged(const QString &directory);

private:
    void fill();

    QString m_directory;
};
