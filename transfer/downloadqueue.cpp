#include "transfer/downloadqueue.h"

#include "core/messagedisplay.h"
#include "transfer/downloader.h"

DownloadQueue::DownloadQueue(Downloader *downloader, MessageDisplay *display, QObject *parent)
    : QObject(parent), m_downloader(downloader), m_display(display)
{}

void DownloadQueue::downCommand(const std::optional<QByteArray> &selectedEntry)
{
    if (!selectedEntry)
        return;
    if (m_downloader->isBusy()) {
        ReserveDown(*selectedEntry);
        return;
    }
    startEntry(splitFileEntry(*selectedEntry));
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
    startEntry(splitFileEntry(entry));
}

void DownloadQueue::cancelReservation(int index)
{
    m_reserved.removeAt(index);
}

void DownloadQueue::startEntry(const FileEntryParts &parts)
{
    m_downloader->setReqFileName(parts.name);
    if (!m_downloader->start(QString::fromLatin1(parts.address), m_port) && m_display)
        m_display->showMessage(QString::fromUtf8(kCannotDownloadText));
}
