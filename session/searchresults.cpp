/*
 * Presents a flat list of result entries as a three-column table without copying any rows. Each
 * cell is worked out on request from the entry at the same row number, so sizes, names and sharers
 * are parsed again on every call. Change signals of the list are passed on as this model's own,
 * which keeps the two row counts in step for attached views. What an entry cannot tell comes from
 * the callbacks in m_facts, and a change in their answers reaches the views only through
 * refreshFacts().
 */
#include "session/searchresults.h"

#include "core/kbytetext.h"
#include "core/readablesize.h"
#include "core/rowlistmodel.h"
#include "core/showntext.h"
#include "core/textorigins.h"
#include "share/fileentry.h"

SearchResults::SearchResults(const RowListModel *rows, const TextOrigins *origins, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows), m_origins(origins)
{
    follow();
}

// rowCount() reads the list live, so each begin call has to run while the list still has its old
// rows and each end call once it has the new ones. Passing on only one half of a pair would break
// the views' indexes.
void SearchResults::follow()
{
    // One row here for each row there, so the list's changes pass on as they are.
    connect(m_rows, &RowListModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
    connect(m_rows, &RowListModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(m_rows, &RowListModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
    connect(m_rows, &RowListModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(m_rows, &RowListModel::rowsAboutToBeMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                beginMoveRows({}, first, last, {}, to);
            });
    connect(m_rows, &RowListModel::rowsMoved, this, [this] { endMoveRows(); });
    connect(m_rows, &RowListModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_rows, &RowListModel::modelReset, this, [this] { endResetModel(); });
    connect(m_rows, &RowListModel::layoutAboutToBeChanged, this,
            [this] { emit layoutAboutToBeChanged(); });
    connect(m_rows, &RowListModel::layoutChanged, this, [this] { emit layoutChanged(); });
    // An encoding learnt shows the names and the sharers otherwise.
    connect(m_rows, &RowListModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // Widened to the full row, since one entry feeds the name, the size and the sharer
                // alike.
                emit dataChanged(index(topLeft.row(), 0),
                                 index(bottomRight.row(), ColumnCount - 1));
            });
}

void SearchResults::setFacts(Facts facts)
{
    m_facts = std::move(facts);
    refreshFacts();
}

void SearchResults::refreshFacts()
{
    // With no rows the last index would be row -1, which is no valid cell to announce.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

int SearchResults::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells in a table have no children.
    return parent.isValid() ? 0 : m_rows->count();
}

int SearchResults::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString SearchResults::shownName(int row) const
{
    const QByteArray &entry = m_rows->row(row);
    const FileEntryParts parts = splitFileEntry(entry);
    // A row that is no entry shows as it is, rather than as nothing.
    if (parts.name.isEmpty())
        return m_rows->index(row).data().toString();
    // The name is decoded by what is known of the address it came from, so the same bytes may show
    // differently for another sharer.
    return m_origins->shown(TextOrigins::entryOrigin(entry), parts.name, kMaxShownRowChars);
}

QString SearchResults::shownSize(int row) const
{
    return readableKiloSize(entryKBytes(m_rows->row(row)));
}

QString SearchResults::shownSharer(int row) const
{
    const QByteArrayView address = TextOrigins::entryOrigin(m_rows->row(row));
    const QString shownAddress = shownText(address, kMaxShownRowChars);
    // Own rows are settled first, so sharerName is not asked about them.
    if (isOwn(row))
        return QStringLiteral("You (%1)").arg(shownAddress);
    const QString name = m_facts.sharerName ? m_facts.sharerName(address) : QString();
    if (name.isEmpty())
        return shownAddress;
    return QStringLiteral("%1 (%2)").arg(name, shownAddress);
}

bool SearchResults::isOwn(int row) const
{
    // Without a callback set, no row counts as own; the same holds for isGone.
    return m_facts.isOwn && m_facts.isOwn(m_rows->row(row));
}

bool SearchResults::isGone(int row) const
{
    // An own file is never gone, whatever the callback would say of its address.
    return m_facts.isGone && !isOwn(row) &&
           m_facts.isGone(TextOrigins::entryOrigin(m_rows->row(row)));
}

QVariant SearchResults::sortKey(int row, int column) const
{
    switch (column) {
    case NameColumn:
        return shownName(row);
    case SizeColumn:
        // A number, because as text "10" would sort before "9".
        return entryKBytes(m_rows->row(row)) * kBytesPerKByte;
    default:
        return shownSharer(row);
    }
}

QString SearchResults::spokenText(int row, int column) const
{
    QString text;
    switch (column) {
    case NameColumn:
        text = shownName(row);
        break;
    case SizeColumn:
        text = shownSize(row);
        break;
    default:
        text = shownSharer(row);
        break;
    }
    // The row's state is spoken with the name only, so a reader moving across the columns hears it
    // once.
    if (column != NameColumn)
        return text;
    if (isOwn(row))
        return text + QStringLiteral(", your own file");
    if (isGone(row))
        return text + QStringLiteral(", its copy is no longer connected");
    return text;
}

QVariant SearchResults::data(const QModelIndex &index, int role) const
{
    // The row is checked against the live count, so an index kept from before a removal yields an
    // empty value instead of reading past the list.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return column == NameColumn   ? shownName(row)
               : column == SizeColumn ? shownSize(row)
                                      : shownSharer(row);
    case Qt::AccessibleTextRole:
        return spokenText(row, column);
    case Qt::ToolTipRole:
        if (isOwn(row))
            return QStringLiteral("Your own file, shared from this computer");
        if (isGone(row))
            return QStringLiteral("%1 is no longer connected: the download may have to wait")
                .arg(shownText(TextOrigins::entryOrigin(m_rows->row(row)), kMaxShownRowChars));
        // For an ordinary row the tip is the whole entry as the list shows it.
        return m_rows->index(row).data();
    case Qt::TextAlignmentRole:
        if (column == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case SortRole:
        return sortKey(row, column);
    case EntryRole:
        return m_rows->index(row).data();
    case OwnRole:
        return isOwn(row);
    case GoneRole:
        return isGone(row);
    default:
        return {};
    }
}

QVariant SearchResults::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case SizeColumn:
        return QStringLiteral("Size");
    // The range check above leaves only the sharer's column for this case.
    default:
        return QStringLiteral("Shared by");
    }
}

Qt::ItemFlags SearchResults::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows of a gone copy get the same flags; a view learns of their state from GoneRole.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
