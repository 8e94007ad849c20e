#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

// Finds the first of a list's rows that equals a text with letter case ignored, without keeping a
// second copy of any row: a catalogue of a million rows would otherwise hold every row twice.
//
// Letter case is ignored as sameIgnoringCase() ignores it (core/bytetext.h): any other byte that
// differs makes a different row. The index holds one row number
// and one hash per row, is built on the first look-up after the rows were replaced or one was
// removed, and grows with each row appended after that. Rows of plain ASCII, the common case,
// are hashed and compared in place, with no decoding and no allocation.
class CaselessIndex
{
public:
    // The rows changed other than at the end: the next look-up builds the index again.
    void invalidate();
    // rows gained its last row; nothing to do until the index is built.
    void appended(const QList<QByteArray> &rows) { appended(rows, hashOf(rows.constLast())); }
    // Index of the first row equal to text with letter case ignored, or -1.
    int find(const QList<QByteArray> &rows, QByteArrayView text)
    {
        return find(rows, text, hashOf(text));
    }
    // The same with the text's hash already at hand, for callers that look a text up in more
    // than one index.
    static quint32 hashOf(QByteArrayView text);
    void appended(const QList<QByteArray> &rows, quint32 hash);
    int find(const QList<QByteArray> &rows, QByteArrayView text, quint32 hash);
    // Room for rows rows in all, so that a large insertion rehashes nothing on its way.
    void reserve(qsizetype rows);

private:
    struct Slot
    {
        quint32 rowPlusOne = 0; // 0: empty
        quint32 hash = 0;
    };

    void build(const QList<QByteArray> &rows);
    void grow();
    // Inserts row unless an equal row is indexed already: the first row of its kind is kept.
    void insert(const QList<QByteArray> &rows, int row, quint32 hash);
    std::size_t slotsFor(qsizetype rows) const;

    std::vector<Slot> m_slots;
    qsizetype m_indexedRows = 0;
    bool m_built = false;
};
