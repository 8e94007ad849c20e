#pragma once

#include <QString>
#include <QtGlobal>

// The texts of the four value labels of the Down tab: lb_filename, lb_size, lb_receive and
// lb_fast. Plain code.
struct DownloadLabels
{
    QString filename;
    QString size;
    QString receive;
    QString fast;

    // Before the first download: the file name label holds one blank, the others nothing.
    static DownloadLabels initial();
    // At an announcement, for the file name, the size in bytes and the bytes already there from
    // an earlier download that this one resumes.
    static DownloadLabels announced(const QString &name, qint64 fileSize, qint64 received = 0);
    // After a download has ended.
    static DownloadLabels idle();
    // These labels with both sizes at "0 KByte": what every announcement shows first, also one
    // that is then refused or fails.
    DownloadLabels withSizesReset() const;

    // A byte count in whole KiB with " KByte".
    static QString kbyteText(qint64 bytes);
    // The average rate since the announcement in KiB per second: (kb * 1000) / elapsed, an
    // elapsed time of 0 taken as 1, 64-bit throughout.
    static qint64 speed(qint64 receivedBytes, qint64 elapsedMs);
    static QString speedText(qint64 receivedBytes, qint64 elapsedMs);

    // The completion log line: the file name, size and received texts joined by single blanks.
    QString logLine() const;

    bool operator==(const DownloadLabels &) const = default;
};
