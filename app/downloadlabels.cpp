/*
 * Turns download figures into label texts. A missing name becomes one blank, and a missing size or
 * count becomes an empty text. The live speed has one wording, shared by of() and speedText().
 */
#include "app/downloadlabels.h"

#include "core/kbytetext.h"

namespace {

const QString kSpeedUnit = QStringLiteral(" KByte/sec");
// The resting speed text is spelled differently from the live one.
const QString kZeroSpeed = QStringLiteral("0 Kbyte/sec");
const QString kBlankName = QStringLiteral(" ");

QString sizeText(const std::optional<qint64> &bytes)
{
    // Tests whether a value is there, not whether it is nonzero: a size of 0 still goes through
    // kbyteText().
    return bytes ? kbyteText(*bytes) : QString();
}

QString liveSpeedText(qint64 speed)
{
    return QString::number(speed) + kSpeedUnit;
}

} // namespace

DownloadLabels DownloadLabels::of(const DownloadFigures &figures)
{
    QString fast;
    if (figures.speedState == DownloadFigures::Speed::Resting)
        fast = kZeroSpeed;
    else if (figures.speedState == DownloadFigures::Speed::Live)
        fast = liveSpeedText(figures.speed);
    return {figures.name.value_or(kBlankName), sizeText(figures.size), sizeText(figures.received),
            fast};
}

QString DownloadLabels::speedText(qint64 receivedBytes, qint64 elapsedMs)
{
    return liveSpeedText(DownloadFigures::speedOf(receivedBytes, elapsedMs));
}
