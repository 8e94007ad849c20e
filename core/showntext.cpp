#include "core/showntext.h"

#include "core/bytetext.h"

namespace {

// No character takes more bytes than this in the encodings texts are decoded from.
constexpr qsizetype kMaxBytesPerChar = 4;
constexpr QChar kEllipsis(0x2026);

// The front of a text that was longer than maxChars characters, marked as cut.
QString cutText(QString text, int maxChars)
{
    qsizetype keep = qMin<qsizetype>(maxChars, text.size());
    // Never split a character made of two UTF-16 units.
    if (keep > 0 && keep < text.size() && text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    text.append(kEllipsis);
    return text;
}

} // namespace

QString shownText(QByteArrayView bytes, int maxChars)
{
    const qsizetype readable = qsizetype(maxChars) * kMaxBytesPerChar;
    if (bytes.size() <= readable)
        return cutForShowing(decodeText(bytes), maxChars);
    // The encoding is told by the whole text, not by the front that is shown.
    const QByteArrayView front = bytes.first(readable);
    return cutText(isValidUtf8Text(bytes) ? QString::fromUtf8(front) : decodeCp949(front),
                   maxChars);
}

QString shownCp949Text(QByteArrayView bytes, int maxChars)
{
    const qsizetype readable = qsizetype(maxChars) * kMaxBytesPerChar;
    if (bytes.size() <= readable)
        return cutForShowing(decodeCp949(bytes), maxChars);
    return cutText(decodeCp949(bytes.first(readable)), maxChars);
}

QString cutForShowing(const QString &text, int maxChars)
{
    return text.size() > maxChars ? cutText(text, maxChars) : text;
}
