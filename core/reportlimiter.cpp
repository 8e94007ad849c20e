/*
 * Rations reports with a token bucket per peer and kind. admit() refills the bucket by the time
 * passed, then either spends a token or counts the report and starts the one-shot timer. The
 * timeout runs flush(), which hands the counts to the summary function and drops the buckets that
 * have had time to fill.
 */
#include "core/reportlimiter.h"

#include <algorithm>

namespace {

// Where peers past the followed ones are counted together.
constexpr char kOtherPeers[] = "other peers";

} // namespace

ReportLimiter::ReportLimiter(Summary summary, QObject *parent)
    : QObject(parent), m_summary(std::move(summary))
{
    m_clock.start();
    m_summaryTimer.setSingleShot(true);
    m_summaryTimer.setInterval(kSummaryDelay);
    connect(&m_summaryTimer, &QTimer::timeout, this, &ReportLimiter::flush);
}

bool ReportLimiter::admit(const QByteArray &peer, const QString &kind)
{
    Source source{peer, kind};
    // A source already in the table keeps its own bucket at the bound; a new one is counted under
    // the shared name, separately for each kind.
    if (!m_buckets.contains(source) && m_buckets.size() >= kMaxSources)
        source = Source{kOtherPeers, kind};
    const qint64 now = m_clock.elapsed();
    auto it = m_buckets.find(source);
    if (it == m_buckets.end())
        it = m_buckets.insert(source, Bucket{kBurst, now, 0});
    Bucket &bucket = *it;
    const double refillMs = double(std::chrono::milliseconds(kRefill).count());
    // Fractions are kept: 3 seconds add 0.5 of a token. The cap stops a long quiet spell from
    // saving up more than kBurst.
    bucket.tokens =
        std::min<double>(kBurst, bucket.tokens + double(now - bucket.filledAtMs) / refillMs);
    bucket.filledAtMs = now;
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
        return true;
    }
    ++bucket.leftOut;
    // A running timer is left alone, so steady reports cannot keep pushing the summary back.
    if (!m_summaryTimer.isActive())
        m_summaryTimer.start();
    return false;
}

void ReportLimiter::flush()
{
    m_summaryTimer.stop();
    const qint64 now = m_clock.elapsed();
    const double refillMs = double(std::chrono::milliseconds(kRefill).count());
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        Bucket &bucket = *it;
        if (bucket.leftOut > 0) {
            m_summary(QStringLiteral("... and %1 more like it from %2 (%3)")
                          .arg(bucket.leftOut)
                          .arg(QString::fromLatin1(it.key().peer), it.key().kind));
            bucket.leftOut = 0;
        }
        // A bucket that would be full again is no different from a new one: it goes, so that
        // the table holds only peers that reported lately.
        if (bucket.tokens + double(now - bucket.filledAtMs) / refillMs >= kBurst)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}
