#include "core/rowlistmodel.h"

#include "core/showntext.h"

RowListModel::RowListModel(QObject *parent) : QAbstractListModel(parent)
{}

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

QString RowListModel::keyOf(const QByteArray &text)
{
    return QString::fromLocal8Bit(text).toCaseFolded();
}

const QHash<QString, int> &RowListModel::keys() const
{
    if (!m_keysBuilt) {
        m_keys.reserve(m_rows.size());
        for (const Row &r : m_rows)
            ++m_keys[keyOf(r.text)];
        m_keysBuilt = true;
    }
    return m_keys;
}

bool RowListModel::containsCaseless(const QByteArray &text) const
{
    return keys().contains(keyOf(text));
}

void RowListModel::addKey(const QByteArray &text)
{
    if (m_keysBuilt)
        ++m_keys[keyOf(text)];
}

void RowListModel::dropKey(const QByteArray &text)
{
    if (!m_keysBuilt)
        return;
    auto it = m_keys.find(keyOf(text));
    if (it != m_keys.end() && --it.value() == 0)
        m_keys.erase(it);
}

void RowListModel::append(const QByteArray &text, QObject *connection)
{
    beginInsertRows({}, count(), count());
    m_rows.append(Row{text, connection});
    addKey(text);
    endInsertRows();
}

void RowListModel::appendMany(const QList<QByteArray> &texts)
{
    if (texts.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(texts.size()) - 1);
    m_rows.reserve(m_rows.size() + texts.size());
    for (const QByteArray &t : texts) {
        m_rows.append(Row{t, nullptr});
        addKey(t);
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

int RowListModel::findCaseless(const QByteArray &text) const
{
    if (!containsCaseless(text))
        return -1;
    const QString key = keyOf(text);
    for (int i = 0; i < count(); ++i) {
        if (keyOf(m_rows.at(i).text) == key)
            return i;
    }
    return -1;
}

void RowListModel::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    dropKey(m_rows.at(index).text);
    m_rows.removeAt(index);
    endRemoveRows();
}

void RowListModel::dropKeys()
{
    m_keys.clear();
    m_keysBuilt = false;
}

void RowListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    dropKeys();
    endResetModel();
}

void RowListModel::setRows(const QList<QByteArray> &texts)
{
    beginResetModel();
    m_rows.clear();
    dropKeys();
    m_rows.reserve(texts.size());
    for (const QByteArray &t : texts)
        m_rows.append(Row{t, nullptr});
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
