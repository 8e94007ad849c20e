#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the Down tab's four value labels show, as values: the downloader keeps them and reports
// each change, and the window turns them into the labels' texts. Plain code.
struct DownloadFigures
{
    // The rate label: blank before the first download, a resting zero at an announcement and
    // after a download, the measured rate while bytes arrive.
    enum class Speed { Blank, Resting, Live };
    // While bytes arrive the figures and the download bar change at most this often.
    static constexpr int kRefreshMs = 100;

    // The file's name as shown; none before the first download, empty once a download ended.
    std::optional<QString> name;
    // The file's size and the bytes there so far; none before the first announcement.
    std::optional<qint64> size;
    std::optional<qint64> received;
    Speed speedState = Speed::Blank;
    qint64 speed = 0; // KiB per second, while Live

    // At an announcement, for the file name, the size in bytes and the bytes already there from
    // an earlier download that this one resumes.
    static DownloadFigures announced(const QString &name, qint64 fileSize, qint64 received = 0);
    // After a download has ended.
    static DownloadFigures idle();
    // These figures with both sizes at 0: what every announcement shows first, also one that is
    // then refused or fails.
    DownloadFigures withSizesReset() const;

    // The average rate since the announcement in KiB per second: (kb * 1000) / elapsed, an
    // elapsed time of 0 taken as 1, 64-bit throughout.
    static qint64 speedOf(qint64 receivedBytes, qint64 elapsedMs);

    bool operator==(const DownloadFigures &) const = default;
};

Q_DECLARE_METATYPE(DownloadFigures)
