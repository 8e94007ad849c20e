#pragma once

#include "core/caselessindex.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <limits>

// An ordered list of byte-string rows: the store behind every list control of the window.
//
// Rows are kept in the order they were added and are never sorted. Each row may carry the
// connection it stands for; the reference is weak, so a row never outlives its connection as a
// dangling pointer. Look-ups that ignore letter case go through an index of the rows themselves
// (CaselessIndex), so the add-unless-present rule stays fast with a million rows and no row is
// kept twice. Runs on the GUI thread.
//
// A row is shown cut to kMaxShownRowChars characters, so that one very long row cannot hold the
// window up while it is laid out; the list itself keeps every byte of it. The rule adds at most
// maxRows() rows; appending and setting rows are not bounded.
class TextOrigins;

class RowListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit RowListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    enum class AddOutcome { Added, Present, Dropped };

    int count() const { return int(m_texts.size()); }
    const QByteArray &row(int index) const { return m_texts.at(index); }
    // The rows themselves, shared rather than copied.
    const QList<QByteArray> &rows() const { return m_texts; }

    void append(const QByteArray &text, QObject *connection = nullptr);
    void appendMany(const QList<QByteArray> &texts);
    // Appends unless a row equal to text, letter case ignored, is present. A list that already
    // holds maxRows() rows takes no row at all: each is dropped.
    AddOutcome addUnlessPresent(const QByteArray &text);
    // The rule for each of texts in turn, with every row it adds inserted at once (one signal,
    // not one per row: a peer's catalogue brings a million). Returns whether any was dropped.
    bool addManyUnlessPresent(const QList<QByteArray> &texts);
    void setMaxRows(int maxRows) { m_maxRows = maxRows; }
    int maxRows() const { return m_maxRows; }
    // Index of the first row equal to text with letter case ignored, or -1.
    int findCaseless(const QByteArray &text) const;
    bool containsCaseless(const QByteArray &text) const { return findCaseless(text) >= 0; }

    // Puts text in at index (0..count()), the rows from there on move down; not bounded.
    void insertAt(int index, const QByteArray &text);
    void removeAt(int index);
    // Removes every row that matches, each run of neighbouring rows in one step from the back,
    // so that views keep what they show of the other rows. Returns the rows removed.
    QList<QByteArray> removeWhere(const std::function<bool(const QByteArray &)> &matches);
    // Removes every row whose bytes equal one of texts.
    void removeTexts(const QSet<QByteArray> &texts);
    // The add-unless-present rule for each of texts, past maxRows() too: for rows of this user's
    // own, which a peer's flood must not keep out.
    void appendMissing(const QList<QByteArray> &texts);
    void clear();
    void setRows(const QList<QByteArray> &texts);

    // Shows each row decoded like the other texts of its origin (core/textorigins.h), found in
    // the row by originOf; origins outlives the model. Without it a row is shown as
    // core/showntext.h shows it.
    using OriginOf = QByteArrayView (*)(QByteArrayView row);
    void setShownBy(const TextOrigins *origins, OriginOf originOf);
    // Tells the views that rows may show otherwise: an origin's encoding was learnt.
    void reshow();

    QObject *connectionAt(int index) const;
    // Index of the row that carries connection, or -1.
    int findConnection(const QObject *connection) const;

private:
    QList<QByteArray> m_texts;
    // The connection of each row; rows past its end carry none, so lists of rows without a
    // connection (the catalogue, search results) spend nothing on it.
    QList<QPointer<QObject>> m_connections;
    mutable CaselessIndex m_index;
    const TextOrigins *m_origins = nullptr;
    OriginOf m_originOf = nullptr;
    int m_maxRows = std::numeric_limits<int>::max();
};
