#pragma once

#include "core/downloadfigures.h"

#include <QString>

// The texts of the four value labels of the Down tab: lb_filename, lb_size, lb_receive and
// lb_fast, as the downloader's figures read. Plain code.
struct DownloadLabels
{
    QString filename;
    QString size;
    QString receive;
    QString fast;

    static DownloadLabels of(const DownloadFigures &figures);
    // Before the first download: the file name label holds one blank, the others nothing.
    static DownloadLabels initial() { return of(DownloadFigures{}); }
    // The rate text while bytes arrive.
    static QString speedText(qint64 receivedBytes, qint64 elapsedMs);

    bool operator==(const DownloadLabels &) const = default;
};
