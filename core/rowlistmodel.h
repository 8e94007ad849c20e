#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>

#include <limits>

// An ordered list of byte-string rows: the store behind every list control of the window.
//
// Rows are kept in the order they were added and are never sorted. Each row may carry the
// connection it stands for; the reference is weak, so a row never outlives its connection as a
// dangling pointer. Look-ups that ignore letter case use a hash of folded keys, so the
// add-unless-present rule stays fast with hundreds of thousands of rows. The hash is built at
// the first look-up, not when rows are set: a list that is only shown (the search results, a
// million rows of them) never pays for folding every row. Runs on the GUI thread.
//
// A row is shown cut to MaxShownRowChars characters, so that one very long row cannot hold the
// window up while it is laid out; the list itself keeps every byte of it. The rule adds at most
// maxRows() rows; appending and setting rows are not bounded.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit RowListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    enum class AddOutcome { Added, Present, Dropped };

    int count() const { return int(m_rows.size()); }
    const QByteArray &row(int index) const { return m_rows.at(index).text; }
    QList<QByteArray> rows() const;

    void append(const QByteArray &text, QObject *connection = nullptr);
    void appendMany(const QList<QByteArray> &texts);
    // Appends unless a row equal to text, letter case ignored, is present. A list that already
    // holds maxRows() rows takes no row at all: each is dropped.
    AddOutcome addUnlessPresent(const QByteArray &text);
    void setMaxRows(int maxRows) { m_maxRows = maxRows; }
    int maxRows() const { return m_maxRows; }
    // Index of the first row equal to text with letter case ignored, or -1.
    int findCaseless(const QByteArray &text) const;
    bool containsCaseless(const QByteArray &text) const;

    void removeAt(int index);
    void clear();
    void setRows(const QList<QByteArray> &texts);

    QObject *connectionAt(int index) const { return m_rows.at(index).connection.data(); }
    // Index of the row that carries connection, or -1.
    int findConnection(const QObject *connection) const;

    static QString keyOf(const QByteArray &text);

private:
    struct Row
    {
        QByteArray text;
        QPointer<QObject> connection;
    };

    void addKey(const QByteArray &text);
    void dropKey(const QByteArray &text);
    void dropKeys();
    const QHash<QString, int> &keys() const;

    QList<Row> m_rows;
    // Folded row text -> how many rows have it; valid only while m_keysBuilt.
    mutable QHash<QString, int> m_keys;
    mutable bool m_keysBuilt = false;
    int m_maxRows = std::numeric_limits<int>::max();
};
