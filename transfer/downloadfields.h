#pragma once

#include "transfer/partialfile.h"

#include <QByteArray>
#include <QString>
#include <memory>

// What the downloader knows about the download in progress. Sizes and offsets are 64-bit.
// Everything but ReqFileName and StartTick is empty or zero while no download is in progress.
struct DownloadFields
{
    QByteArray ReqFileName; // the name sent in "#REQUESTFILE#" on the next file connection
    qint64 ChunkSize = 0;   // length announced by the current chunk header
    qint64 FileSize = 0;    // the announced size
    qint64 RecvSize = 0;    // bytes of this download received so far
    qint64 StartTick = 0;   // milliseconds on the downloader's clock at the announcement
    QByteArray RemotePath;  // the server path, exactly as announced; set while downloading
    QString LocalPath;      // the target file, "<download folder>/<name>"
    std::unique_ptr<PartialFile> DownStream; // the partial file being written, or none

    // Empties every field of the download in progress; ReqFileName and StartTick stay.
    void clearTransfer();
};
