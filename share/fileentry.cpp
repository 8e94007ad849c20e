#include "share/fileentry.h"

#include "core/bytetext.h"

#include <QString>

#include <algorithm>

namespace {

constexpr qint64 kBytesPerKilobyte = 1024;
constexpr char kFieldBar = '|';
constexpr char kEntryValueEnd = '#';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kLastC1Trail = 0x9F;
// The blank before a bar and the bar itself, and the bar with the blank after it.
constexpr qsizetype kBlankAndBar = 2;

} // namespace

QByteArray fileEntry(const QByteArray &hostAddress, const QByteArray &fileName, qint64 size)
{
    return hostAddress + " | " + fileName + " |    " +
           QByteArray::number(size / kBytesPerKilobyte) + " KB";
}

bool canCarryName(QByteArrayView name)
{
    // In code page 949 every byte of a pair lies above the controls, "#" and "|"; in UTF-8 the
    // second set of control characters has bytes of its own.
    const bool utf8 = isValidUtf8Text(name);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < kFirstPrintable || c == kDelete || c == kEntryValueEnd || c == kFieldBar)
            return false;
        // U+0080 to U+009F, the second set of control characters.
        if (utf8 && c == kC1Lead && i + 1 < name.size() &&
            static_cast<unsigned char>(name[i + 1]) <= kLastC1Trail)
            return false;
    }
    return true;
}

QString reportedName(QByteArrayView name)
{
    QString shown;
    for (const QChar c : decodeText(name)) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

FileEntryParts splitFileEntry(const QByteArray &entry)
{
    FileEntryParts parts;
    const qsizetype bar = entry.indexOf(kFieldBar);
    if (bar < 0)
        return parts;
    parts.address = entry.left(std::max<qsizetype>(bar - 1, 0));
    const QByteArray rest = entry.mid(bar + kBlankAndBar);
    const qsizetype next = rest.indexOf(kFieldBar);
    parts.name = rest.left(std::max<qsizetype>(next - 1, 0));
    return parts;
}

qint64 entryKBytes(QByteArrayView entry)
{
    // More digits than a 64-bit count holds is no size.
    constexpr qsizetype kMaxDigits = 18;
    constexpr QByteArrayView kUnit(" KB");
    const qsizetype first = entry.indexOf(kFieldBar);
    const qsizetype second = first < 0 ? -1 : entry.indexOf(kFieldBar, first + 1);
    if (second < 0 || !entry.endsWith(kUnit))
        return -1;
    QByteArrayView digits = entry.sliced(second + 1, entry.size() - second - 1 - kUnit.size());
    while (!digits.isEmpty() && digits.front() == ' ')
        digits = digits.sliced(1);
    if (digits.isEmpty() || digits.size() > kMaxDigits)
        return -1;
    qint64 kbytes = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        kbytes = kbytes * 10 + (c - '0');
    }
    return kbytes;
}

namespace {
constexpr char kPartialPrefix[] = ".";
constexpr char kPartialSuffix[] = ".mornet-part";
constexpr char kPartialInfoSuffix[] = ".mornet-part.info";

bool isFramedName(QByteArrayView name, QByteArrayView suffix)
{
    return name.size() > qsizetype(sizeof kPartialPrefix - 1) + suffix.size() &&
           name.startsWith(kPartialPrefix) && name.endsWith(suffix);
}
} // namespace

QByteArray partialFileName(const QByteArray &name)
{
    return kPartialPrefix + name + kPartialSuffix;
}

QByteArray partialInfoFileName(const QByteArray &name)
{
    return kPartialPrefix + name + kPartialInfoSuffix;
}

bool isPartialFileName(QByteArrayView name)
{
    return isFramedName(name, kPartialSuffix) || isFramedName(name, kPartialInfoSuffix);
}
