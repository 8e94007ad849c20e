#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class RowListModel;
class TextOrigins;

// The search results as a table a person reads: the file's name, its size in readable units and
// who shares it (name and address), one row for each row of the result list, in its order. The
// result list itself (RowListModel) keeps the whole entries unchanged: the download commands and
// everything that reads the entries take them from there. Read-only; sorting is the view's (each
// cell answers SortRole with what its column sorts by: the size by bytes, not by its text).
//
// What the rows cannot tell by themselves comes from the session through three questions: the
// name of the copy at an address, whether an entry is one of this copy's own files, and whether
// the copy at an address is gone (its connection ended). Own files are marked in the sharer's
// column ("(you)") and answer OwnRole; rows of a gone copy are shown disabled (they cannot be
// downloaded) with the reason as their tool tip. refreshFacts() tells the views that an answer
// changed. Runs on the GUI thread; knows no widget.
class SearchResults : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, SizeColumn, SharerColumn, ColumnCount };
    // What a cell sorts by: the name as shown, the size in bytes, the sharer as shown.
    static constexpr int SortRole = Qt::UserRole;
    // The whole entry as the result list shows it, on every column.
    static constexpr int EntryRole = Qt::UserRole + 1;
    // True on every cell of a row that is one of this copy's own files.
    static constexpr int OwnRole = Qt::UserRole + 2;
    // True on every cell of a row whose copy is gone.
    static constexpr int GoneRole = Qt::UserRole + 3;

    struct Facts
    {
        // The name of the copy at a dotted address, or empty when it is not known.
        std::function<QString(QByteArrayView address)> sharerName;
        std::function<bool(const QByteArray &entry)> isOwn;
        std::function<bool(QByteArrayView address)> isGone;
    };

    // rows and origins outlive the model.
    SearchResults(const RowListModel *rows, const TextOrigins *origins, QObject *parent = nullptr);

    void setFacts(Facts facts);
    // A name, an own file or a gone copy may read otherwise now.
    void refreshFacts();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The parts of a cell's text, for a row of the result list.
    QString shownName(int row) const;
    QString shownSize(int row) const;
    QString shownSharer(int row) const;

private:
    void follow();
    QVariant sortKey(int row, int column) const;
    QString spokenText(int row, int column) const;
    bool isOwn(int row) const;
    bool isGone(int row) const;

    const RowListModel *m_rows;
    const TextOrigins *m_origins;
    Facts m_facts;
};
