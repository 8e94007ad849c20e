/*
 * Keeps a hash table with open addressing and linear probing that leads from a text's case-folded
 * hash to the first row equal to it. The table holds no text, so each call must get the same list
 * the slots were built from. find() builds it when needed, appended() extends it, and invalidate()
 * drops it.
 */
#include "core/caselessindex.h"

#include "core/bytetext.h"

#include <algorithm>

namespace {

constexpr quint32 kFnvOffset = 2166136261u;
constexpr quint32 kFnvPrime = 16777619u;
// A power of two, and sizes only ever double, so hash & (size - 1) is a valid slot.
constexpr std::size_t kFirstSlots = 64;
constexpr std::size_t kMaxLoadDivisor = 2; // at most half the slots are in use

quint32 fnv(QByteArrayView bytes)
{
    quint32 hash = kFnvOffset;
    for (char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
    return hash;
}

} // namespace

quint32 CaselessIndex::hashOf(QByteArrayView text)
{
    // Both branches must hash the same folded bytes, because a non-ASCII text can fold to an ASCII
    // one: the Kelvin sign folds to k.
    if (!isAsciiText(text))
        return fnv(caseKey(text));
    quint32 hash = kFnvOffset;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(asciiLower(c))) * kFnvPrime;
    return hash;
}

void CaselessIndex::invalidate()
{
    m_built = false;
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_indexedRows = 0;
}

void CaselessIndex::appended(const QList<QByteArray> &rows, quint32 hash)
{
    if (!m_built)
        return;
    // Growing first keeps an empty slot, which ends every probe. With 64 slots, the 33rd distinct
    // row doubles the table, as 66 > 64.
    if (std::size_t(m_indexedRows + 1) * kMaxLoadDivisor > m_slots.size())
        grow();
    insert(rows, int(rows.size()) - 1, hash);
}

void CaselessIndex::reserve(qsizetype rows)
{
    if (!m_built)
        return;
    while (slotsFor(rows) > m_slots.size())
        grow();
}

std::size_t CaselessIndex::slotsFor(qsizetype rows) const
{
    // For 100 rows the size must reach 201, so 64 doubles to 256.
    std::size_t size = kFirstSlots;
    while (size < std::size_t(rows) * kMaxLoadDivisor + 1)
        size *= 2;
    return size;
}

int CaselessIndex::find(const QList<QByteArray> &rows, QByteArrayView text, quint32 hash)
{
    if (!m_built)
        build(rows);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.rowPlusOne == 0)
            return -1;
        if (slot.hash == hash && sameIgnoringCase(rows.at(slot.rowPlusOne - 1), text))
            return int(slot.rowPlusOne - 1);
    }
}

void CaselessIndex::build(const QList<QByteArray> &rows)
{
    m_slots.assign(slotsFor(rows.size()), Slot{});
    m_indexedRows = 0;
    m_built = true;
    for (int row = 0; row < rows.size(); ++row)
        insert(rows, row, hashOf(rows.at(row)));
}

void CaselessIndex::grow()
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.size() * 2, Slot{});
    const std::size_t mask = m_slots.size() - 1;
    // Indexed rows are already distinct, so the stored hashes suffice and no text is compared.
    for (const Slot &slot : old) {
        if (slot.rowPlusOne == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].rowPlusOne != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void CaselessIndex::insert(const QList<QByteArray> &rows, int row, quint32 hash)
{
    const QByteArray &text = rows.at(row);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    // The hash is compared first, so texts are read only when hashes match.
    for (; m_slots[i].rowPlusOne != 0; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.hash == hash && sameIgnoringCase(rows.at(slot.rowPlusOne - 1), text))
            return;
    }
    m_slots[i] = Slot{quint32(row) + 1, hash};
    ++m_indexedRows;
}
