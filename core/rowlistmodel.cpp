/*
 * Stores the rows in m_texts and keeps two side structures in step with it: m_connections, which
 * may be shorter, and m_index, which finds rows with letter case ignored. Each change to the rows
 * runs between a begin and an end call of the Qt model, and all three are brought up to date
 * before the end call, since views may read the rows again from there. Adding at the end tells the
 * index of the new row; other changes invalidate it, as they can shift positions.
 */
#include "core/rowlistmodel.h"

#include "core/showntext.h"
#include "core/textorigins.h"

#include <vector>

RowListModel::RowListModel(QObject *parent) : QAbstractListModel(parent)
{}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    const QByteArray &row = m_texts.at(index.row());
    if (m_origins)
        return m_origins->shown(m_originOf(row), row, kMaxShownRowChars);
    return shownText(row, kMaxShownRowChars);
}

void RowListModel::setShownBy(const TextOrigins *origins, OriginOf originOf)
{
    // A set m_origins implies a set m_originOf, so data() needs to test only the first.
    m_origins = originOf ? origins : nullptr;
    m_originOf = originOf;
    reshow();
}

void RowListModel::reshow()
{
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

QObject *RowListModel::connectionAt(int index) const
{
    // Also null when the row's object has been destroyed, since QPointer clears itself.
    return index < m_connections.size() ? m_connections.at(index).data() : nullptr;
}

void RowListModel::append(const QByteArray &text, QObject *connection)
{
    beginInsertRows({}, count(), count());
    m_texts.append(text);
    if (connection) {
        // Pads with null entries so that positions match: when the fourth row is the first with a
        // connection, 3 nulls go in before it.
        m_connections.resize(m_texts.size() - 1);
        m_connections.append(connection);
    }
    m_index.appended(m_texts);
    endInsertRows();
}

void RowListModel::appendMany(const QList<QByteArray> &texts)
{
    if (texts.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(texts.size()) - 1);
    m_texts.reserve(m_texts.size() + texts.size());
    for (const QByteArray &t : texts) {
        m_texts.append(t);
        // The call names no position, so it follows each single append, while the new row is still
        // the last.
        m_index.appended(m_texts);
    }
    endInsertRows();
}

RowListModel::AddOutcome RowListModel::addUnlessPresent(const QByteArray &text)
{
    // A full list takes nothing more, so a flood over the bound costs no look-up per row.
    if (count() >= m_maxRows)
        return AddOutcome::Dropped;
    if (containsCaseless(text))
        return AddOutcome::Present;
    append(text);
    return AddOutcome::Added;
}

bool RowListModel::addManyUnlessPresent(const QList<QByteArray> &texts)
{
    // New rows are gathered first, because beginInsertRows() needs their number before any goes
    // in.
    QList<QByteArray> added;
    std::vector<quint32> hashes;
    CaselessIndex addedIndex; // rows equal to one added earlier from the same texts
    bool dropped = false;
    for (const QByteArray &text : texts) {
        // Counts the gathered rows too. On a full list the next text counts as dropped without a
        // look-up, even if an equal row is present.
        if (count() + added.size() >= m_maxRows) {
            dropped = true;
            break;
        }
        const quint32 hash = CaselessIndex::hashOf(text);
        // The second look-up catches repeats within texts: of "Ab" and "AB" only "Ab" is added.
        if (m_index.find(m_texts, text, hash) >= 0 || addedIndex.find(added, text, hash) >= 0)
            continue;
        added.append(text);
        hashes.push_back(hash);
        addedIndex.appended(added, hash);
    }
    if (added.isEmpty())
        return dropped;
    beginInsertRows({}, count(), count() + int(added.size()) - 1);
    m_texts.reserve(m_texts.size() + added.size());
    m_index.reserve(m_texts.size() + added.size());
    for (qsizetype i = 0; i < added.size(); ++i) {
        m_texts.append(added.at(i));
        m_index.appended(m_texts, hashes[i]);
    }
    endInsertRows();
    return dropped;
}

int RowListModel::findCaseless(const QByteArray &text) const
{
    return m_index.find(m_texts, text);
}

void RowListModel::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_texts.removeAt(index);
    if (index < m_connections.size())
        m_connections.removeAt(index);
    m_index.invalidate();
    endRemoveRows();
}

QList<QByteArray> RowListModel::removeWhere(const std::function<bool(const QByteArray &)> &matches)
{
    QList<QByteArray> removed;
    // Going from the back, a removed run never shifts rows still to be tested. In A x x B with x
    // matching, end 2 leads to first 1, and rows 1 to 2 leave together. The row before a run is
    // tested twice, so matches must give the same answer each time.
    for (int end = count() - 1; end >= 0; --end) {
        if (!matches(m_texts.at(end)))
            continue;
        int first = end;
        while (first > 0 && matches(m_texts.at(first - 1)))
            --first;
        beginRemoveRows({}, first, end);
        // The returned list holds the rows from last to first.
        for (int i = end; i >= first; --i)
            removed.append(m_texts.at(i));
        m_texts.remove(first, end - first + 1);
        // The connections may end inside the run: with 4 entries and rows 2 to 6 leaving, min(7,
        // 4) - 2 removes 2 entries.
        if (first < m_connections.size())
            m_connections.remove(first, qMin<qsizetype>(end + 1, m_connections.size()) - first);
        m_index.invalidate();
        endRemoveRows();
        end = first;
    }
    return removed;
}

void RowListModel::removeTexts(const QSet<QByteArray> &texts)
{
    if (!texts.isEmpty())
        removeWhere([&](const QByteArray &row) { return texts.contains(row); });
}

void RowListModel::appendMissing(const QList<QByteArray> &texts)
{
    // Lifts the bound for this one call, so that the shared rule below drops nothing for it.
    const int bound = std::exchange(m_maxRows, std::numeric_limits<int>::max());
    addManyUnlessPresent(texts);
    m_maxRows = bound;
}

void RowListModel::clear()
{
    setRows({});
}

void RowListModel::insertAt(int index, const QByteArray &text)
{
    if (index < 0 || index > count())
        return;
    beginInsertRows({}, index, index);
    m_texts.insert(index, text);
    // A null entry keeps the later connections on their own rows; past the end of the list none is
    // needed.
    if (index < m_connections.size())
        m_connections.insert(index, QPointer<QObject>());
    m_index.invalidate();
    endInsertRows();
}

void RowListModel::setRows(const QList<QByteArray> &texts)
{
    beginResetModel();
    m_texts = texts;
    m_connections.clear();
    m_index.invalidate();
    endResetModel();
}

int RowListModel::findConnection(const QObject *connection) const
{
    // Without this, null would match the first row that has an empty entry or whose object is
    // gone.
    if (!connection)
        return -1;
    for (int i = 0; i < m_connections.size(); ++i) {
        if (m_connections.at(i).data() == connection)
            return i;
    }
    return -1;
}
