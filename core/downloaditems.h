#pragma once

#include "core/caselessindex.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>

// Every download the user asked for this session and where it stands: reserved and waiting its
// turn, waiting for its server to answer again, running, failed, or done. Finished rows stay
// until the user removes them, so a download's outcome is not only a line of the log. Each row
// is keyed by its file entry, whose text is the row's first column as the reserved list shows
// it; two entries equal when letter case is ignored are one row. Plain model code, filled by the
// download queue; runs on the GUI thread.
class DownloadItems : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class State { Queued, Waiting, Running, Failed, Done };
    enum Column { FileColumn, StateColumn, TimeLeftColumn, ColumnCount };
    // The row's State, as an int, in every column.
    static constexpr int kStateRole = Qt::UserRole + 1;

    struct Item
    {
        QByteArray entry;
        QByteArray server; // the address the file comes from
        State state = State::Queued;
        QString reason;   // why it waits or failed
        qint64 size = -1; // bytes; -1 until announced
        qint64 received = 0;
        qint64 speed = 0; // KiB per second; 0 while unknown
    };

    explicit DownloadItems(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    int count() const { return int(m_items.size()); }
    const Item &item(int row) const { return m_items.at(row); }
    // Row of entry (letter case ignored), or -1.
    int find(const QByteArray &entry) const;

    // entry is reserved: a new row, or a finished row of it queued again; waiting for why when
    // its server is waited for (why not empty).
    void reserve(const QByteArray &entry, const QByteArray &server, const QString &why = {});
    // The queued rows of server wait for why; an empty why: they are queued again.
    void setWaiting(const QByteArray &server, const QString &why);
    // entry starts: its row runs (added when it was never reserved).
    void start(const QByteArray &entry, const QByteArray &server);
    // The running row of entry's figures: size -1 while not announced, speed in KiB per second.
    void progress(const QByteArray &entry, qint64 size, qint64 received, qint64 speed);
    // The running row of entry ended: done, failed for why, or (retried) waiting for why. Two
    // rows may run at once: one whose bytes are all in and are being flushed, and the next.
    void finish(const QByteArray &entry, bool completed, const QString &why, bool retried);
    // A reservation was cancelled: its row goes unless it runs or has finished.
    void cancel(const QByteArray &entry);
    // The user removes a row; a running one stays. -1 does nothing.
    void removeAt(int row);
    void removeFinished();

    // "queued", "waiting: <why>", "running 42%", "failed: <why>" or "done".
    static QString stateText(const Item &item);
    // The time the rest of a download takes at speed KiB per second: "-" when the speed is
    // not known yet, else "45 s", "3 min 05 s" or "2 h 07 min".
    static QString timeLeftText(qint64 remainingBytes, qint64 speedKiBps);
    // What the running item shows in the time-left column, empty for other rows.
    static QString timeLeftOf(const Item &item);

private:
    int runningRow(const QByteArray &entry) const;
    void changed(int row);
    void removeRow(int row);

    QList<Item> m_items;
    QList<QByteArray> m_entries; // the entries of m_items, for the caseless index
    mutable CaselessIndex m_index;
};
