#pragma once

#include "core/downloadfigures.h"
#include "core/downloaditems.h"
#include "core/rowlistmodel.h"
#include "share/fileentry.h"
#include "transfer/fileprotocol.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <optional>

class Downloader;
class MessageDisplay;

// lstDown: the reserved entries, each shown with the reason its server is waited for, if it is.
class ReservedRows : public RowListModel
{
    Q_OBJECT

public:
    using RowListModel::RowListModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The reason the reservations of address wait, or an empty text when they do not.
    void setWaiting(const QByteArray &address, const QString &why);
    QString waitingReason(const QByteArray &address) const { return m_waiting.value(address); }

private:
    QHash<QByteArray, QString> m_waiting;
};

// The Down command and the queue of reserved downloads (lstDown).
//
// Owns the model of lstDown: whole file entries in the order they were reserved, no two equal
// when letter case is ignored. Starts downloads through the Downloader it is given; while that
// is connecting or connected, Down reserves the entry instead and the running request keeps its
// name. The session connects Downloader::nextDownRequested to its StartNextDown, which calls
// StartNextDown here. Runs on the GUI thread; emits nothing of its own (the model signals its
// changes).
//
// A download that stops for a reason that may pass goes back to the head of the list, and it and
// every reservation of the same server wait: they are tried again after a delay that starts at
// the first retry delay and doubles with each further failure up to the last, or at once when the
// server is seen again (serverSeen). Reservations of other servers run meanwhile. A completed
// download from a server forgets its delay.
//
// A download whose bytes are all in is flushed to the disk while the next one starts; it counts
// as completed when the Downloader says it ended. A reservation of a file still being flushed
// waits for that flush.
class DownloadQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr char kCannotDownloadText[] = "다운로드 받을수 없습니다.";
    static constexpr std::chrono::milliseconds kFirstRetry{2000};
    static constexpr std::chrono::milliseconds kLastRetry{60000};

    DownloadQueue(Downloader *downloader, MessageDisplay *display, QObject *parent = nullptr);
    ~DownloadQueue() override;

    // lstDown.
    RowListModel *reserved() { return &m_reserved; }
    // Every download asked for and its state.
    DownloadItems *items() { return &m_items; }
    // The file port of the peers; tests put their own server's port here.
    void setPort(quint16 port) { m_port = port; }
    // The first and the longest delay before a waiting server is tried again.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds last);

    // btnDownClick and lstSearchDblClick: the Down command for the selected lstSearch row.
    void downCommand(const std::optional<QByteArray> &selectedEntry);
    // Appends entry to lstDown unless an equal row (letter case ignored) is there.
    void ReserveDown(const QByteArray &entry);
    // Takes the first reserved entry whose server is not waited for and starts it, unless a
    // download is already under way.
    void StartNextDown();
    // mnuCancleDownClick: deletes the lstDown row at index; an index of -1 does nothing.
    void cancelReservation(int index);
    // The server at address answers again: its waiting reservations go on at once.
    void serverSeen(const QByteArray &address);
    // Why the reservations of address wait, or an empty text when they do not.
    QString waitingReason(const QByteArray &address) const
    {
        return m_reserved.waitingReason(address);
    }
    // The delay before the server at address is tried again after its last failure; zero when
    // nothing of it failed since its last completed download.
    std::chrono::milliseconds retryDelay(const QByteArray &address) const
    {
        const auto it = m_retries.constFind(address);
        return it == m_retries.cend() ? std::chrono::milliseconds(0) : it->delay;
    }

private:
    struct Retry
    {
        std::chrono::milliseconds delay{0};
        QTimer *timer = nullptr; // a child of the queue
    };

    // Starts entry, taken off the reserved list by the caller.
    void startEntry(const QByteArray &entry, const FileEntryParts &parts);
    void onInterrupted(const QString &why);
    void onFigures(const DownloadFigures &figures);
    void setWaiting(const QByteArray &address, const QString &why);
    void onTransferred();
    void onEnded(bool completed);
    void retry(const QByteArray &address);

    Downloader *m_downloader;
    MessageDisplay *m_display;
    ReservedRows m_reserved;
    DownloadItems m_items;
    quint16 m_port = FileProtocol::kPort;
    QByteArray m_current; // the entry of the download under way
    // Entries whose bytes are all in and which end when flushed, oldest first: the Downloader
    // ends them in that order, and before the one under way.
    std::deque<QByteArray> m_flushing;
    std::optional<QString> m_interrupted;
    QString m_failure; // why the download under way failed, once it has
    QHash<QByteArray, Retry> m_retries;
    std::chrono::milliseconds m_firstRetry = kFirstRetry;
    std::chrono::milliseconds m_lastRetry = kLastRetry;
};
