#include "transfer/downloadqueue.h"

#include "core/messagedisplay.h"
#include "transfer/downloader.h"

namespace {

constexpr char kFieldBar = '|';
// The blank before a bar and the bar itself, and the bar with the blank after it.
constexpr qsizetype kBlankAndBar = 2;

} // namespace

DownloadQueue::DownloadQueue(Downloader *downloader, MessageDisplay *display, QObject *parent)
    : QObject(parent), m_downloader(downloader), m_display(display)
{
}

DownloadQueue::EntryParts DownloadQueue::splitEntry(const QByteArray &entry)
{
    EntryParts parts;
    const qsizetype bar = entry.indexOf(kFieldBar);
    if (bar < 0)
        return parts;
    parts.address = entry.left(std::max<qsizetype>(bar - 1, 0));
    const QByteArray rest = entry.mid(bar + kBlankAndBar);
    const qsizetype next = rest.indexOf(kFieldBar);
    parts.name = rest.left(std::max<qsizetype>(next - 1, 0));
    return parts;
}

void DownloadQueue::downCommand(const std::optional<QByteArray> &selectedEntry)
{
    if (!selectedEntry)
        return;
    if (m_downloader->isBusy()) {
        ReserveDown(*selectedEntry);
        return;
    }
    startEntry(splitEntry(*selectedEntry));
}

void DownloadQueue::ReserveDown(const QByteArray &entry)
{
    m_reserved.addUnlessPresent(entry);
}

void DownloadQueue::StartNextDown()
{
    if (m_reserved.count() == 0 || m_downloader->isBusy())
        return;
    const QByteArray entry = m_reserved.row(0);
    m_reserved.removeAt(0);
    startEntry(splitEntry(entry));
}

void DownloadQueue::cancelReservation(int index)
{
    m_reserved.removeAt(index);
}

void DownloadQueue::startEntry(const EntryParts &parts)
{
    m_downloader->setReqFileName(parts.name);
    if (!m_downloader->start(QString::fromLatin1(parts.address), m_port) && m_display)
        m_display->showMessage(QString::fromUtf8(kCannotDownloadText));
}
