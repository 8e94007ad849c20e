#include "share/fileentry.h"

#include <algorithm>

namespace {

constexpr qint64 kBytesPerKilobyte = 1024;
constexpr char kFieldBar = '|';
// The blank before a bar and the bar itself, and the bar with the blank after it.
constexpr qsizetype kBlankAndBar = 2;

} // namespace

QByteArray fileEntry(const QByteArray &hostAddress, const QByteArray &fileName, qint64 size)
{
    return hostAddress + " | " + fileName + " |    " +
           QByteArray::number(size / kBytesPerKilobyte) + " KB";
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
