/*
 * Decides which file entry the Downloader fetches next and what becomes of it when it ends. An
 * entry starts at once or is reserved; it moves from m_current to m_flushing when its bytes are
 * in, and leaves there when its end is reported. An interrupted entry returns to the head of the
 * reservations, and its whole server waits until a timer, serverSeen() or a completed download
 * lifts the wait.
 */
#include "transfer/downloadqueue.h"

#include "core/messagedisplay.h"
#include "transfer/downloader.h"

#include <algorithm>
#include <utility>

QVariant ReservedRows::data(const QModelIndex &index, int role) const
{
    QVariant shown = RowListModel::data(index, role);
    if (m_waiting.isEmpty() || !shown.isValid())
        return shown;
    const QString why = m_waiting.value(splitFileEntry(row(index.row())).address);
    if (why.isEmpty())
        return shown;
    return tr("%1   (waiting: %2)").arg(shown.toString(), why);
}

void ReservedRows::setWaiting(const QByteArray &address, const QString &why)
{
    if (why.isEmpty()) {
        // Nothing waited for this address, so no row changes and the view needs no refresh.
        if (m_waiting.remove(address) == 0)
            return;
    } else {
        m_waiting.insert(address, why);
    }
    reshow();
}

DownloadQueue::DownloadQueue(Downloader *downloader, MessageDisplay *display, QObject *parent)
    : QObject(parent), m_downloader(downloader), m_display(display)
{
    connect(m_downloader, &Downloader::interrupted, this, &DownloadQueue::onInterrupted);
    connect(m_downloader, &Downloader::downloadEnded, this, &DownloadQueue::onEnded);
    // The reason arrives just before downloadEnded, which carries none, so it is held until
    // onEnded() takes it.
    connect(m_downloader, &Downloader::downloadFailed, this,
            [this](const QString &, const QString &why) { m_failure = why; });
    connect(m_downloader, &Downloader::figuresChanged, this, &DownloadQueue::onFigures);
    connect(m_downloader, &Downloader::transferred, this, &DownloadQueue::onTransferred);
}

DownloadQueue::~DownloadQueue() = default;

void DownloadQueue::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds last)
{
    m_firstRetry = first;
    // Keeps the cap from falling below the first delay, or the second retry would come sooner than
    // the first.
    m_lastRetry = std::max(first, last);
}

void DownloadQueue::downCommand(const std::optional<QByteArray> &selectedEntry)
{
    if (!selectedEntry)
        return;
    // A file of the same name still being flushed also sends the entry to the reservations, even
    // when the downloader could take another download.
    if (m_downloader->isBusy() || m_downloader->isFlushing(splitFileEntry(*selectedEntry).name)) {
        ReserveDown(*selectedEntry);
        return;
    }
    // Down on a reservation that waits starts it now: it is no longer reserved.
    m_reserved.removeAt(m_reserved.findCaseless(*selectedEntry));
    startEntry(*selectedEntry, splitFileEntry(*selectedEntry));
}

void DownloadQueue::ReserveDown(const QByteArray &entry)
{
    if (m_reserved.addUnlessPresent(entry) != RowListModel::AddOutcome::Added)
        return;
    const QByteArray address = splitFileEntry(entry).address;
    // A reservation for a server that is waited for waits with the others.
    m_items.reserve(entry, address, m_reserved.waitingReason(address));
}

void DownloadQueue::StartNextDown()
{
    if (m_reserved.count() == 0 || m_downloader->isBusy())
        return;
    for (int i = 0; i < m_reserved.count(); ++i) {
        const QByteArray entry = m_reserved.row(i);
        const FileEntryParts parts = splitFileEntry(entry);
        // Skipped entries keep their place, so one waiting server does not hold up reservations
        // for the others.
        if (!m_reserved.waitingReason(parts.address).isEmpty() ||
            m_downloader->isFlushing(parts.name))
            continue;
        m_reserved.removeAt(i);
        startEntry(entry, parts);
        return;
    }
}

void DownloadQueue::cancelReservation(int index)
{
    if (index < 0 || index >= m_reserved.count())
        return;
    // The entry is read by its index, so this must come before the row is removed.
    m_items.cancel(m_reserved.row(index));
    m_reserved.removeAt(index);
}

void DownloadQueue::serverSeen(const QByteArray &address)
{
    const auto it = m_retries.find(address);
    // Only a pending retry is brought forward; its delay is kept, so another interruption still
    // lengthens the wait.
    if (it == m_retries.end() || !it->timer->isActive())
        return;
    it->timer->stop();
    retry(address);
}

void DownloadQueue::startEntry(const QByteArray &entry, const FileEntryParts &parts)
{
    m_current = entry;
    // Reasons left from an earlier download must not be taken for the outcome of this one.
    m_interrupted.reset();
    m_failure.clear();
    m_items.start(entry, parts.address);
    m_downloader->setReqFileName(parts.name);
    // A false return brings no downloadEnded, so the entry is finished here instead.
    if (!m_downloader->start(QString::fromLatin1(parts.address), m_port)) {
        m_current.clear();
        const QString why = tr("%1 is not an address a download can be made from")
                                .arg(QString::fromLatin1(parts.address));
        m_items.finish(entry, false, why, false);
        if (m_display)
            m_display->showMessageWithReason(QString::fromUtf8(kCannotDownloadText), why);
    }
}

void DownloadQueue::onFigures(const DownloadFigures &figures)
{
    if (m_current.isEmpty() || !figures.size)
        return;
    m_items.progress(m_current, *figures.size, figures.received.value_or(0),
                     figures.speedState == DownloadFigures::Speed::Live ? figures.speed : 0);
}

void DownloadQueue::setWaiting(const QByteArray &address, const QString &why)
{
    // Every completed download says its server answers: nothing of it waits, as a rule, and no
    // row needs a look.
    if (why.isEmpty() && m_reserved.waitingReason(address).isEmpty())
        return;
    m_reserved.setWaiting(address, why);
    m_items.setWaiting(address, why);
}

void DownloadQueue::onInterrupted(const QString &why)
{
    m_interrupted = why;
}

void DownloadQueue::onTransferred()
{
    // Frees m_current for the next download, which may start while this entry waits for the disk.
    m_flushing.push_back(std::exchange(m_current, QByteArray()));
}

void DownloadQueue::onEnded(bool completed)
{
    QByteArray entry;
    // Downloads end in the order they started, so while any is being flushed, this end belongs to
    // the oldest of them and not to m_current.
    if (m_flushing.empty()) {
        entry = std::exchange(m_current, QByteArray());
    } else {
        entry = std::move(m_flushing.front());
        m_flushing.pop_front();
        // A reservation of the same file waited for this flush.
        QMetaObject::invokeMethod(this, &DownloadQueue::StartNextDown, Qt::QueuedConnection);
    }
    const std::optional<QString> why = std::exchange(m_interrupted, std::nullopt);
    const QString failure = std::exchange(m_failure, QString());
    if (entry.isEmpty())
        return;
    const QByteArray address = splitFileEntry(entry).address;
    // The interruption's reason comes first; the failure text serves only when there was none.
    m_items.finish(entry, completed, why.value_or(failure), !completed && why.has_value());
    if (completed) {
        // The server answers again: what waits for it goes on with the next download.
        if (const auto it = m_retries.find(address); it != m_retries.end()) {
            it->timer->stop();
            // Zero makes the next interruption start again from m_firstRetry.
            it->delay = std::chrono::milliseconds(0);
        }
        setWaiting(address, QString());
        return;
    }
    if (!why)
        return;
    // Back to the head of the list: it resumes before anything else reserved from that server.
    if (!m_reserved.containsCaseless(entry))
        m_reserved.insertAt(0, entry);
    Retry &retry = m_retries[address];
    // The wait doubles with each interruption in a row up to the cap: with delays of 5 s and 30 s
    // it runs 5, 10, 20, 30, 30.
    retry.delay = retry.delay.count() == 0 ? m_firstRetry : std::min(retry.delay * 2, m_lastRetry);
    if (!retry.timer) {
        retry.timer = new QTimer(this);
        retry.timer->setSingleShot(true);
        connect(retry.timer, &QTimer::timeout, this, [this, address] { this->retry(address); });
    }
    retry.timer->start(retry.delay);
    // Set before the queued request for the next download is handled, so StartNextDown() passes
    // over the entry just put back.
    setWaiting(address, *why);
}

void DownloadQueue::retry(const QByteArray &address)
{
    // The wait must be lifted first, because StartNextDown() skips servers that have a waiting
    // reason. If the downloader is busy, the entries simply stay reserved and eligible for a later
    // call.
    setWaiting(address, QString());
    StartNextDown();
}
