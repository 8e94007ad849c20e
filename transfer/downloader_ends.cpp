// How a download ends (completed, failed, or its partial file kept for the next Down) and what
// the user sees of it meanwhile: the labels, the progress and the speed.
#include "transfer/downloader.h"

#include "core/bytetext.h"
#include "core/kbytetext.h"

#include <QTcpSocket>

void Downloader::complete()
{
    PartialFile &file = *m_fields.DownStream;
    if (!file.commit()) {
        fail(tr("saving %1 failed: %2").arg(file.targetPath(), file.errorString()));
        return;
    }
    m_fields.DownStream.reset();
    refreshProgress(true);
    // What the labels show at the end: an announcement said again has reset the size shown.
    emit logLine(m_figures.name.value_or(QString()) + u' ' + kbyteText(m_figures.size.value_or(0)) +
                 u' ' + kbyteText(m_figures.received.value_or(0)));
    emit logLine(QStringLiteral(" Down OK "));
    emit downloadFinished(displayName());
    endDownload(true, {});
}

void Downloader::fail(const QString &why)
{
    fail(why, Box{});
}

void Downloader::fail(const QString &why, const Box &box, Partial partial)
{
    const QString name = displayName();
    // Only the partial file goes; a file of that name already in the folder is never touched.
    QString kept;
    if (PartialFile *file = m_fields.DownStream.get()) {
        // Every byte received stays, those of a chunk cut midway too; a file with none does not.
        if (partial == Partial::Keep && keepReceived(*file) && file->size() > 0)
            kept = tr(" (%1 kept for the next Down)").arg(kbyteText(file->size()));
        else if (partial == Partial::Discard)
            file->discard();
    }
    m_fields.DownStream.reset();
    emit logLine(tr("%1 Down failed: %2").arg(name, why) + kept);
    emit failed(why);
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
    m_stall.stop();
    m_fields.clearTransfer();
    m_name.clear();
    m_checkLeft = 0;
    dropSocket();
    m_parser.reset();
    m_state = State::Idle;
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

void Downloader::dropSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void Downloader::send(const QByteArray &message)
{
    m_socket->write(message);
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
