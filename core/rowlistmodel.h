#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QPointer>

#include <limits>
#include <vector>

// An ordered list of byte-string rows: the store behind every list control of the window.
//
// Rows are kept in the order they were added and are never sorted. Each row may carry the
// connection it stands for; the reference is weak, so a row never outlives its connection as a
// dangling pointer. Rows are kept as bytes and compared on their case keys (core/bytetext.h), so
// rows in code page 949 that no decoding could tell apart stay apart. Look-ups that ignore
// letter case go through a table of row numbers by key hash, so the add-unless-present rule
// stays fast with a million rows; no key is stored, a row's key is made again only to confirm a
// match, and a row is decoded only when it is shown. Runs on the GUI thread.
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
    bool containsCaseless(const QByteArray &text) const { return findCaseless(text) >= 0; }

    void removeAt(int index);
    void clear();
    void setRows(const QList<QByteArray> &texts);

    QObject *connectionAt(int index) const { return m_rows.at(index).connection.data(); }
    // Index of the row that carries connection, or -1.
    int findConnection(const QObject *connection) const;

private:
    struct Row
    {
        QByteArray text;
        QPointer<QObject> connection;
        size_t keyHash = 0;
    };

    size_t hashOfKey(const QByteArray &key) const;
    // The slot that holds the first row whose key is key (of hash), or the empty slot where
    // such a row would go.
    qsizetype slotOf(const QByteArray &key, size_t hash) const;
    void appendRow(const QByteArray &text, QObject *connection);
    void indexRow(qsizetype index);
    void indexRowAt(qsizetype index, size_t hash, qsizetype slot);
    void rebuildIndex(qsizetype capacity);

    QList<Row> m_rows;
    // Open addressing, linear probing: the row number of the first row of each distinct key,
    // or kEmptySlot. Never more than half full.
    std::vector<qint32> m_slots;
    qsizetype m_distinct = 0;
    // Reused for the key of the text looked up and of the row it is compared with.
    mutable QByteArray m_key;
    mutable QByteArray m_rowKey;
    int m_maxRows = std::numeric_limits<int>::max();
};
