#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

// Keeps one peer from filling the user's screen and standard error with reports it can cause
// at will (a bad request sent thousands of times). Each peer and kind of report has a bucket of
// kBurst reports, refilled by one every kRefill: a report finds a token and is shown, or is only
// counted. kSummaryDelay after the first one counted, one line per peer and kind says how many
// were left out ("... and N more like it"), through the summary function given. At most
// kMaxSources peers and kinds are followed at once; past that, reports of the others share one
// bucket. Runs on the thread that owns it.
class ReportLimiter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBurst = 10;
    static constexpr std::chrono::seconds kRefill{6};
    static constexpr std::chrono::seconds kSummaryDelay{10};
    static constexpr qsizetype kMaxSources = 1024;

    using Summary = std::function<void(const QString &line)>;

    explicit ReportLimiter(Summary summary, QObject *parent = nullptr);

    // True when a report of kind from peer is to be shown; otherwise it was counted.
    bool admit(const QByteArray &peer, const QString &kind);
    // Writes the summary lines due now, without waiting for the delay.
    void flush();

private:
    struct Bucket
    {
        double tokens = kBurst;
        qint64 filledAtMs = 0;
        qint64 leftOut = 0;
    };
    struct Source
    {
        QByteArray peer;
        QString kind;
        bool operator==(const Source &) const = default;
    };
    friend size_t qHash(const Source &source, size_t seed = 0)
    {
        return qHashMulti(seed, source.peer, source.kind);
    }

    Summary m_summary;
    QHash<Source, Bucket> m_buckets;
    QElapsedTimer m_clock;
    QTimer m_summaryTimer;
};
