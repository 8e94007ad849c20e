// How a download ends (completed, failed, or its partial file kept for the next Down) and what
// the user sees of it meanwhile: the labels, the progress and the speed.
#include "transfer/downloader.h"

#include "core/bytetext.h"
#include "core/kbytetext.h"
#include "sock/socketsend.h"

#include <QTcpSocket>

void Downloader::complete()
{
    // Every byte is in: the connection is done with, and the download completes when the writer
    // reports its bytes and the rename on the disk. The next one may transfer meanwhile; asked
    // for first, it starts before the window repaints what this download changes.
    QMetaObject::invokeMethod(
        this, [this] { emit nextDownRequested(); }, Qt::QueuedConnection);
    refreshProgress(true);
    PartialFile *file = m_fields.DownStream.get();
    m_flushing.push_back({std::move(m_fields.DownStream), m_fields.ReqFileName,
                          m_figures.name.value_or(QString()), displayName(),
                          m_figures.size.value_or(0), m_figures.received.value_or(0)});
    m_writer.commit(file);
    // Every request is answered and every byte read: the connection ends with a reset, and its
    // port is free again at once for the next file.
    if (m_socket)
        resetOnClose(m_socket);
    resetTransfer();
    emit transferred();
}

void Downloader::onWritten(const DiskWriter::Done &done)
{
    if (!m_flushing.empty() && done.file == m_flushing.front().file.get()) {
        // A failed write of a download being flushed is told by its commit.
        if (done.op == DiskWriter::Op::Commit)
            flushEnded(done);
        return;
    }
    PartialFile *file = m_fields.DownStream.get();
    if (done.file != file)
        return;
    switch (done.op) {
    case DiskWriter::Op::Barrier:
        if (m_state == State::Ending)
            failEnded(m_end.name, m_end.why, m_end.box, m_end.partial, 0);
        return;
    case DiskWriter::Op::Write:
        // A download that is ending already learns the outcome from its end.
        if (m_state != State::Ending)
            fail(tr("writing %1 failed: %2").arg(file->partialPath(), done.error));
        return;
    case DiskWriter::Op::Commit:
        return;
    case DiskWriter::Op::Keep:
    case DiskWriter::Op::Discard:
        failEnded(m_end.name, m_end.why, m_end.box, m_end.partial,
                  done.op == DiskWriter::Op::Keep ? done.size : 0);
        return;
    }
}

void Downloader::flushEnded(const DiskWriter::Done &done)
{
    const bool wasFull = m_flushing.size() >= kMaxFlushing;
    Flushing flushing = std::move(m_flushing.front());
    m_flushing.pop_front();
    if (done.ok) {
        // What the labels showed at the end: an announcement said again has reset the size.
        emit logLine(flushing.name + u' ' + kbyteText(flushing.size) + u' ' +
                     kbyteText(flushing.received));
        emit logLine(QStringLiteral(" Down OK "));
        emit downloadFinished(flushing.shownName);
    } else {
        // The same words whether the failed write was told before the last chunk came or only
        // with the commit.
        const QString why =
            done.writeFailed
                ? tr("writing %1 failed: %2").arg(flushing.file->partialPath(), done.error)
                : tr("saving %1 failed: %2").arg(flushing.file->targetPath(), done.error);
        emit logLine(tr("%1 Down failed: %2").arg(flushing.name, why));
        emit downloadFailed(flushing.shownName, why);
    }
    flushing.file.reset();
    // The labels go back to nothing unless the next download shows its own already.
    if (m_state == State::Idle) {
        setFigures(DownloadFigures::idle());
        emitProgress(0);
    }
    emit downloadEnded(done.ok);
    // The next download was asked for when this one's bytes were in, unless too many waited
    // for the disk then.
    if (wasFull && m_state == State::Idle)
        QMetaObject::invokeMethod(
            this, [this] { emit nextDownRequested(); }, Qt::QueuedConnection);
}

void Downloader::fail(const QString &why)
{
    fail(why, Box{});
}

void Downloader::fail(const QString &why, const Box &box, Partial partial)
{
    const QString name = displayName();
    PartialFile *file = m_fields.DownStream.get();
    if (m_state == State::Ending)
        return;
    if (!file && m_flushing.empty()) {
        failEnded(name, why, box, partial, 0);
        return;
    }
    // The connection goes now; the download ends when the writer has kept or deleted the file.
    // Only the partial file goes; a file of that name already in the folder is never touched.
    m_stall.stop();
    dropSocket();
    m_state = State::Ending;
    m_waitingForSlot = false;
    m_end = {name, why, box, partial};
    // Every byte received stays, those of a chunk cut midway too; a file with none does not.
    if (!file) {
        // Told after the downloads being flushed, which started first.
        m_writer.barrier();
    } else if (partial == Partial::Keep) {
        keepReceived(*file);
    } else {
        releaseSlot();
        m_writer.discard(file);
    }
}

void Downloader::failEnded(const QString &name, const QString &why, const Box &box, Partial partial,
                           qint64 kept)
{
    m_fields.DownStream.reset();
    const QString keptText =
        kept > 0 ? tr(" (%1 kept for the next Down)").arg(kbyteText(kept)) : QString();
    emit logLine(tr("%1 Down failed: %2").arg(name, why) + keptText);
    // A reason that may pass asks the user nothing: the download is tried again.
    if (partial == Partial::Keep && box.kind == Box::Kind::None)
        emit interrupted(why);
    else
        emit downloadFailed(name, why);
    endDownload(false, box, why);
}

void Downloader::endDownload(bool completed, const Box &box, const QString &reason)
{
    const bool wasDownloading = !m_fields.RemotePath.isEmpty();
    resetTransfer();
    if (wasDownloading) {
        setFigures(DownloadFigures::idle());
        emitProgress(0);
    }
    emit downloadEnded(completed);
    // Boxes and the next download wait until this socket event has been handled: a modal box
    // runs a nested event loop, and the next download must not start inside this handler.
    if (box.kind == Box::Kind::Message)
        m_later.showMessage(box.text, reason);
    else if (box.kind == Box::Kind::Exception)
        m_later.showException(box.text, reason);
    QMetaObject::invokeMethod(
        this, [this] { emit nextDownRequested(); }, Qt::QueuedConnection);
}

void Downloader::resetTransfer()
{
    m_stall.stop();
    releaseSlot();
    m_waitingForSlot = false;
    m_fields.clearTransfer();
    m_name.clear();
    m_checkLeft = 0;
    dropSocket();
    m_parser.reset();
    m_state = State::Idle;
}

void Downloader::dropSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void Downloader::setFigures(const DownloadFigures &figures)
{
    m_figures = figures;
    emit figuresChanged(figures);
}

void Downloader::refreshProgress(bool force)
{
    if (!force && m_sinceRefresh.isValid() && m_sinceRefresh.elapsed() < kUiRefreshMs)
        return;
    m_sinceRefresh.start();
    DownloadFigures figures = m_figures;
    figures.received = shownReceived();
    // The speed counts only what came over this connection, not the bytes resumed.
    figures.speedState = DownloadFigures::Speed::Live;
    figures.speed = DownloadFigures::speedOf(m_fields.RecvSize - m_speedBase,
                                             m_clock.elapsed() - m_fields.StartTick);
    setFigures(figures);
    emitProgress(shownReceived());
}

void Downloader::emitProgress(qint64 position)
{
    // A progress bar holds int values: sizes over 2 GiB are shown scaled down. The maximum keeps
    // its value after a download until the next announcement.
    emit progressChanged(m_progressMaximum, int(position / m_progressDivisor));
}

QString Downloader::displayName() const
{
    return shown(m_name.isEmpty() ? m_fields.ReqFileName : m_name);
}
