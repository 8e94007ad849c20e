/*
 * Climbs to the largest unit that leaves a whole part of at least 1, then cuts the rest to a tenth
 * in integer arithmetic.
 */
#include "core/readablesize.h"

#include <array>

namespace {

constexpr qint64 kStep = 1024;
// Below this many of a unit the figure shows a tenth.
constexpr qint64 kTenthsBelow = 100;
constexpr qint64 kTenths = 10;

} // namespace

QString readableSize(qint64 bytes)
{
    if (bytes < 0)
        return {};
    if (bytes < kStep)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    static const std::array<const char *, 5> units{"KB", "MB", "GB", "TB", "PB"};
    qint64 unit = kStep;
    std::size_t i = 0;
    // For 1048576 bytes the first quotient is 1024, so the unit moves to MB and whole becomes 1.
    while (i + 1 < units.size() && bytes / unit >= kStep) {
        unit *= kStep;
        ++i;
    }
    const qint64 whole = bytes / unit;
    const QString name = QString::fromLatin1(units.at(i));
    if (whole >= kTenthsBelow)
        return QStringLiteral("%1 %2").arg(whole).arg(name);
    // For 1500 bytes the remainder is 476, and 4760 / 1024 gives 4: "1.4 KB".
    const qint64 tenth = (bytes % unit) * kTenths / unit;
    return QStringLiteral("%1.%2 %3").arg(whole).arg(tenth).arg(name);
}

QString readableKiloSize(qint64 kbytes)
{
    if (kbytes < 0)
        return {};
    if (kbytes == 0)
        return QStringLiteral("under 1 KB");
    return readableSize(kbytes * kStep);
}
