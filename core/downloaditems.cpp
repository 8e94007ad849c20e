/*
 * Keeps the rows in m_items and repeats their entries in m_entries at the same positions, so that
 * m_index can look a row up by its entry. Callers name a download by entry; find() turns that into
 * a row, the item is changed in place, and changed() tells the views. Rows are added at the end by
 * reserve() and leave through removeRow(), and both keep the two lists and the index in step.
 * progress() and finish() act on running rows only, so start() has to come before them.
 */
#include "core/downloaditems.h"

#include "core/kbytetext.h"
#include "core/showntext.h"

#include <algorithm>

namespace {

constexpr qint64 kSecondsPerMinute = 60;
constexpr qint64 kSecondsPerHour = 60 * kSecondsPerMinute;
constexpr qint64 kPercent = 100;

bool isFinished(DownloadItems::State state)
{
    return state == DownloadItems::State::Done || state == DownloadItems::State::Failed;
}

} // namespace

DownloadItems::DownloadItems(QObject *parent) : QAbstractTableModel(parent)
{}

int DownloadItems::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int DownloadItems::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DownloadItems::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Item &item = m_items.at(index.row());
    if (role == kStateRole)
        return int(item.state);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case FileColumn:
        return shownText(item.entry, kMaxShownRowChars);
    case StateColumn:
        return cutForShowing(stateText(item), kMaxShownRowChars);
    case TimeLeftColumn:
        return timeLeftOf(item);
    default:
        return {};
    }
}

QVariant DownloadItems::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FileColumn:
        return tr("File");
    case StateColumn:
        return tr("State");
    case TimeLeftColumn:
        return tr("Time left");
    default:
        return {};
    }
}

int DownloadItems::find(const QByteArray &entry) const
{
    return m_index.find(m_entries, entry);
}

void DownloadItems::reserve(const QByteArray &entry, const QByteArray &server, const QString &why)
{
    const Item reserved{entry, server, why.isEmpty() ? State::Queued : State::Waiting, why, -1,
                        0,     0};
    const int row = find(entry);
    if (row >= 0) {
        Item &item = m_items[row];
        // A row that is queued, waiting or running stays as it is, so reserving an entry twice
        // neither adds a row nor disturbs a running download's figures.
        if (!isFinished(item.state))
            return;
        // The row may take another letter case of the entry here; m_entries keeps the earlier one,
        // which the caseless index matches just as well.
        item = reserved;
        changed(row);
        return;
    }
    // The new row's number is the count before the append, so this has to be called before the
    // lists grow.
    beginInsertRows({}, count(), count());
    m_items.append(reserved);
    m_entries.append(entry);
    m_index.appended(m_entries);
    endInsertRows();
}

void DownloadItems::setWaiting(const QByteArray &server, const QString &why)
{
    for (int row = 0; row < count(); ++row) {
        Item &item = m_items[row];
        if (item.server != server || (item.state != State::Queued && item.state != State::Waiting))
            continue;
        const State state = why.isEmpty() ? State::Queued : State::Waiting;
        // A row that already shows this state and reason sends no signal.
        if (item.state == state && item.reason == why)
            continue;
        item.state = state;
        item.reason = why;
        changed(row);
    }
}

void DownloadItems::start(const QByteArray &entry, const QByteArray &server)
{
    int row = find(entry);
    if (row < 0) {
        reserve(entry, server);
        // reserve() found no row either, so it has appended one and that is the last.
        row = count() - 1;
    }
    // The row keeps its own spelling of the entry and starts with fresh figures; with size -1 it
    // shows "running" without a percentage until progress() brings a size.
    m_items[row] = Item{m_items.at(row).entry, server, State::Running, QString(), -1, 0, 0};
    changed(row);
}

void DownloadItems::progress(const QByteArray &entry, qint64 size, qint64 received, qint64 speed)
{
    const int row = runningRow(entry);
    if (row < 0)
        return;
    Item &item = m_items[row];
    if (item.size == size && item.received == received && item.speed == speed)
        return;
    item.size = size;
    item.received = received;
    item.speed = speed;
    changed(row);
}

void DownloadItems::finish(const QByteArray &entry, bool completed, const QString &why,
                           bool retried)
{
    const int row = runningRow(entry);
    if (row < 0)
        return;
    Item &item = m_items[row];
    // completed outranks retried: with both set the row is done. Size and received keep their last
    // values.
    item.state = completed ? State::Done : retried ? State::Waiting : State::Failed;
    item.reason = completed ? QString() : why;
    item.speed = 0;
    changed(row);
}

void DownloadItems::cancel(const QByteArray &entry)
{
    const int row = find(entry);
    if (row >= 0 &&
        (m_items.at(row).state == State::Queued || m_items.at(row).state == State::Waiting))
        removeRow(row);
}

void DownloadItems::removeAt(int row)
{
    if (row < 0 || row >= count() || m_items.at(row).state == State::Running)
        return;
    removeRow(row);
}

void DownloadItems::removeFinished()
{
    // Runs from the bottom up, because a removal moves the later rows up by one and a forward loop
    // would skip the row after it.
    for (int row = count() - 1; row >= 0; --row) {
        if (isFinished(m_items.at(row).state))
            removeRow(row);
    }
}

QString DownloadItems::stateText(const Item &item)
{
    switch (item.state) {
    case State::Queued:
        return tr("queued");
    case State::Waiting:
        return tr("waiting: %1").arg(item.reason);
    case State::Running:
        if (item.size < 0)
            return tr("running");
        // An empty file counts as 100 percent, which avoids dividing by 0. Fractions are dropped:
        // 1,023 of 1,024 bytes show 99%.
        return tr("running %1%")
            .arg(item.size == 0 ? kPercent : item.received * kPercent / item.size);
    case State::Failed:
        return tr("failed: %1").arg(item.reason);
    case State::Done:
        return tr("done");
    }
    return {};
}

QString DownloadItems::timeLeftText(qint64 remainingBytes, qint64 speedKiBps)
{
    if (speedKiBps <= 0)
        return QStringLiteral("-");
    const qint64 perSecond = speedKiBps * kBytesPerKByte;
    // Rounds up to whole seconds: 1,025 bytes at 1 KiB per second give (1,025 + 1,023) / 1,024 = 2
    // s. A negative remainder counts as 0.
    const qint64 seconds = (std::max<qint64>(remainingBytes, 0) + perSecond - 1) / perSecond;
    if (seconds < kSecondsPerMinute)
        return tr("%1 s").arg(seconds);
    if (seconds < kSecondsPerHour)
        return tr("%1 min %2 s")
            .arg(seconds / kSecondsPerMinute)
            .arg(seconds % kSecondsPerMinute, 2, 10, QLatin1Char('0'));
    // Left-over seconds are dropped: 7,659 s are 2 hours and 459 s, shown as "2 h 07 min".
    return tr("%1 h %2 min")
        .arg(seconds / kSecondsPerHour)
        .arg(seconds % kSecondsPerHour / kSecondsPerMinute, 2, 10, QLatin1Char('0'));
}

QString DownloadItems::timeLeftOf(const Item &item)
{
    if (item.state != State::Running)
        return {};
    if (item.size < 0)
        return QStringLiteral("-");
    return timeLeftText(item.size - item.received, item.speed);
}

int DownloadItems::runningRow(const QByteArray &entry) const
{
    const int row = find(entry);
    // Figures or an end reported for a row that is not running give -1 here, and the callers then
    // do nothing.
    return row >= 0 && m_items.at(row).state == State::Running ? row : -1;
}

void DownloadItems::changed(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DownloadItems::removeRow(int row)
{
    beginRemoveRows({}, row, row);
    m_items.removeAt(row);
    m_entries.removeAt(row);
    // Every row after the removed one has moved up, so positions the index held before no longer
    // fit.
    m_index.invalidate();
    endRemoveRows();
}
