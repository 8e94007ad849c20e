/*
 * Turns a list of uploads into a read-only table for a view. setUploads() is the one way in: it
 * compares the new list with the held one and either resets the model or reports just the changed
 * rows. Views then fetch the text of each cell through data(), which formats it on demand from the
 * held list.
 */
#include "core/uploadrows.h"

#include "core/kbytetext.h"
#include "core/showntext.h"

#include <algorithm>

namespace {
constexpr qint64 kPercent = 100;
} // namespace

UploadRows::UploadRows(QObject *parent) : QAbstractTableModel(parent)
{}

int UploadRows::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : int(m_uploads.size());
}

int UploadRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UploadRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_uploads.size() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Upload &upload = m_uploads.at(index.row());
    switch (index.column()) {
    case PeerColumn:
        return QString::fromLatin1(upload.peer);
    case FileColumn:
        return cutForShowing(upload.file, kMaxShownRowChars);
    case ProgressColumn:
        return progressText(upload.position, upload.size);
    case SpeedColumn:
        return tr("%1 Kbyte/sec").arg(upload.speed);
    default:
        return {};
    }
}

QVariant UploadRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PeerColumn:
        return tr("Peer");
    case FileColumn:
        return tr("File");
    case ProgressColumn:
        return tr("Progress");
    case SpeedColumn:
        return tr("Speed");
    default:
        return {};
    }
}

void UploadRows::setUploads(const QList<Upload> &uploads)
{
    // The sizes are compared first because std::equal walks m_uploads for as many elements as
    // uploads has. The same connections in another order count as different rows.
    const bool sameRows =
        uploads.size() == m_uploads.size() &&
        std::equal(uploads.cbegin(), uploads.cend(), m_uploads.cbegin(),
                   [](const Upload &a, const Upload &b) { return a.connection == b.connection; });
    if (!sameRows) {
        beginResetModel();
        m_uploads = uploads;
        endResetModel();
        return;
    }
    for (int row = 0; row < uploads.size(); ++row) {
        if (uploads.at(row) == m_uploads.at(row))
            continue;
        // The row is stored before the signal, since views may call data() from within it.
        m_uploads[row] = uploads.at(row);
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

QString UploadRows::progressText(qint64 position, qint64 size)
{
    // An empty file counts as 100% and is never divided by. Division rounds down, so 2 of 3 bytes
    // gives 66, and a position outside the file is held to 0 or 100.
    const qint64 percent =
        size <= 0 ? kPercent : std::clamp<qint64>(position * kPercent / size, 0, kPercent);
    return tr("%1% of %2").arg(percent).arg(kbyteText(size));
}
