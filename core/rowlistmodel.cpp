#include "core/rowlistmodel.h"

#include "core/bytetext.h"
#include "core/showntext.h"

#include <QHashFunctions>

namespace {

constexpr qint32 kEmptySlot = -1;
constexpr qsizetype kFirstCapacity = 16;
// The table is kept at most half full, so a probe meets an empty slot soon.
constexpr qsizetype kSlotsPerKey = 2;

qsizetype capacityFor(qsizetype keys)
{
    qsizetype capacity = kFirstCapacity;
    while (capacity < keys * kSlotsPerKey)
        capacity *= 2;
    return capacity;
}

} // namespace

RowListModel::RowListModel(QObject *parent) : QAbstractListModel(parent)
{
    rebuildIndex(kFirstCapacity);
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return shownText(m_rows.at(index.row()).text, MaxShownRowChars);
    return {};
}

QList<QByteArray> RowListModel::rows() const
{
    QList<QByteArray> texts;
    texts.reserve(m_rows.size());
    for (const Row &r : m_rows)
        texts.append(r.text);
    return texts;
}

size_t RowListModel::hashOfKey(const QByteArray &key) const
{
    // Seeded per run: a peer cannot choose rows that all land on one slot.
    return qHash(QByteArrayView(key), QHashSeed::globalSeed());
}

qsizetype RowListModel::slotOf(const QByteArray &key, size_t hash) const
{
    const qsizetype mask = qsizetype(m_slots.size()) - 1;
    for (qsizetype slot = qsizetype(hash) & mask;; slot = (slot + 1) & mask) {
        const qint32 row = m_slots[size_t(slot)];
        if (row == kEmptySlot)
            return slot;
        const Row &r = m_rows.at(row);
        if (r.keyHash != hash)
            continue;
        caseKeyInto(r.text, m_rowKey);
        if (m_rowKey == key)
            return slot;
    }
}

void RowListModel::indexRow(qsizetype index)
{
    caseKeyInto(m_rows.at(index).text, m_key);
    const size_t hash = hashOfKey(m_key);
    indexRowAt(index, hash, slotOf(m_key, hash));
}

void RowListModel::indexRowAt(qsizetype index, size_t hash, qsizetype slot)
{
    m_rows[index].keyHash = hash;
    // A row whose key is there already is found through the first row of that key.
    if (m_slots[size_t(slot)] != kEmptySlot)
        return;
    m_slots[size_t(slot)] = qint32(index);
    if (++m_distinct * kSlotsPerKey > qsizetype(m_slots.size()))
        rebuildIndex(capacityFor(m_distinct));
}

void RowListModel::rebuildIndex(qsizetype capacity)
{
    // From the hashes kept with the rows: a key is made again only for rows of equal hash.
    m_slots.assign(size_t(capacity), kEmptySlot);
    m_distinct = 0;
    const qsizetype mask = capacity - 1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const size_t hash = m_rows.at(i).keyHash;
        qsizetype slot = qsizetype(hash) & mask;
        bool present = false;
        for (; m_slots[size_t(slot)] != kEmptySlot; slot = (slot + 1) & mask) {
            const Row &other = m_rows.at(m_slots[size_t(slot)]);
            if (other.keyHash == hash && sameIgnoringCase(other.text, m_rows.at(i).text)) {
                present = true;
                break;
            }
        }
        if (!present) {
            m_slots[size_t(slot)] = qint32(i);
            ++m_distinct;
        }
    }
}

void RowListModel::appendRow(const QByteArray &text, QObject *connection)
{
    m_rows.append(Row{text, connection, 0});
    indexRow(m_rows.size() - 1);
}

void RowListModel::append(const QByteArray &text, QObject *connection)
{
    beginInsertRows({}, count(), count());
    appendRow(text, connection);
    endInsertRows();
}

void RowListModel::appendMany(const QList<QByteArray> &texts)
{
    if (texts.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(texts.size()) - 1);
    m_rows.reserve(m_rows.size() + texts.size());
    // Sized once for all of them rather than doubled again and again on the way.
    if ((m_distinct + texts.size()) * kSlotsPerKey > qsizetype(m_slots.size()))
        rebuildIndex(capacityFor(m_distinct + texts.size()));
    for (const QByteArray &t : texts)
        appendRow(t, nullptr);
    endInsertRows();
}

RowListModel::AddOutcome RowListModel::addUnlessPresent(const QByteArray &text)
{
    // A full list takes nothing more, so a flood over the bound costs no look-up per row.
    if (count() >= m_maxRows)
        return AddOutcome::Dropped;
    // The key is made once: the slot the look-up ends on is where the new row goes.
    caseKeyInto(text, m_key);
    const size_t hash = hashOfKey(m_key);
    const qsizetype slot = slotOf(m_key, hash);
    if (m_slots[size_t(slot)] != kEmptySlot)
        return AddOutcome::Present;
    beginInsertRows({}, count(), count());
    m_rows.append(Row{text, nullptr, 0});
    indexRowAt(m_rows.size() - 1, hash, slot);
    endInsertRows();
    return AddOutcome::Added;
}

int RowListModel::findCaseless(const QByteArray &text) const
{
    caseKeyInto(text, m_key);
    return m_slots[size_t(slotOf(m_key, hashOfKey(m_key)))];
}

void RowListModel::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    // Row numbers behind it move up, and a later row of the same key becomes the first.
    rebuildIndex(capacityFor(m_rows.size()));
    endRemoveRows();
}

void RowListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    rebuildIndex(kFirstCapacity);
    endResetModel();
}

void RowListModel::setRows(const QList<QByteArray> &texts)
{
    beginResetModel();
    m_rows.clear();
    rebuildIndex(capacityFor(texts.size()));
    m_rows.reserve(texts.size());
    for (const QByteArray &t : texts)
        appendRow(t, nullptr);
    endResetModel();
}

int RowListModel::findConnection(const QObject *connection) const
{
    if (!connection)
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (m_rows.at(i).connection.data() == connection)
            return i;
    }
    return -1;
}
