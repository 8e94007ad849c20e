/*
 * Settles texts that are valid in two encodings by a tally kept for each origin. note() raises the
 * tally from texts that fit just one encoding, prefersCp949() compares its two counts, and
 * decode() and shown() both choose through readsAsCp949(), so they agree on the same text. The two
 * static helpers cut the origin out of an entry; texts must be noted and shown under the same
 * origin bytes for the tally to be found.
 */
#include "core/textorigins.h"

#include "core/bytetext.h"
#include "core/showntext.h"

namespace {

constexpr char kBar = '|';
constexpr char kBlank = ' ';

} // namespace

bool TextOrigins::note(QByteArrayView origin, QByteArrayView text)
{
    if (origin.size() > kMaxOriginBytes || isAsciiText(text))
        return false;
    const bool utf8 = isValidUtf8Text(text);
    // Equal answers mean that the text fits both encodings or neither, so it proves nothing; past
    // this line utf8 alone says which count to raise.
    if (utf8 == isCp949Text(text))
        return false;
    const QByteArray key = origin.toByteArray();
    auto found = m_counts.find(key);
    if (found == m_counts.end()) {
        // Origins already in the table go on counting when it is full.
        if (m_counts.size() >= kMaxOrigins)
            return false;
        found = m_counts.insert(key, Counts{});
    }
    // From counts 1 and 1, another code page 949 text gives 2 > 1 and returns true; the next, 3 >
    // 1, returns false.
    const bool before = found->cp949Only > found->utf8Only;
    ++(utf8 ? found->utf8Only : found->cp949Only);
    return before != (found->cp949Only > found->utf8Only);
}

bool TextOrigins::prefersCp949(QByteArrayView origin) const
{
    const auto found = m_counts.constFind(origin.toByteArray());
    return found != m_counts.cend() && found->cp949Only > found->utf8Only;
}

bool TextOrigins::readsAsCp949(QByteArrayView origin, QByteArrayView text) const
{
    if (isAsciiText(text))
        return false;
    if (!isValidUtf8Text(text))
        return true;
    return isCp949Text(text) && prefersCp949(origin);
}

QString TextOrigins::decode(QByteArrayView origin, QByteArrayView text) const
{
    return readsAsCp949(origin, text) ? decodeCp949(text) : decodeText(text);
}

QString TextOrigins::shown(QByteArrayView origin, QByteArrayView text, int maxChars) const
{
    return readsAsCp949(origin, text) ? shownCp949Text(text, maxChars) : shownText(text, maxChars);
}

QByteArrayView TextOrigins::entryOrigin(QByteArrayView entry)
{
    const qsizetype bar = entry.indexOf(kBar);
    if (bar < 0)
        return entry;
    QByteArrayView address = entry.first(bar);
    return address.endsWith(kBlank) ? address.chopped(1) : address;
}

QByteArrayView TextOrigins::peerEntryOrigin(QByteArrayView entry)
{
    const qsizetype bar = entry.lastIndexOf(kBar);
    if (bar < 0)
        return entry;
    QByteArrayView address = entry.sliced(bar + 1);
    return address.startsWith(kBlank) ? address.sliced(1) : address;
}
