#include "transfer/fileprotocol.h"

#include "core/bytetext.h"

#include <limits>

QByteArray FileProtocol::requestFile(const QByteArray &name)
{
    return QByteArray(kRequestFile) + name;
}

QByteArray FileProtocol::fileDownStart(qint64 size, const QByteArray &path)
{
    return QByteArray(kFileDownStart) + QByteArray::number(size) + kFieldEnd + path + kFieldEnd;
}

QByteArray FileProtocol::fileNotFound()
{
    return QByteArray(kFileNotFound);
}

QByteArray FileProtocol::fileDownloaded(const QByteArray &path, qint64 offset)
{
    return QByteArray(kFileDownloaded) + path + kFieldEnd + QByteArray::number(offset) + kFieldEnd;
}

QByteArray FileProtocol::fileDownloadingHeader(qint64 length)
{
    return QByteArray(kFileDownloading) + QByteArray::number(length) + kFieldEnd;
}

bool FileProtocol::parseNumber(QByteArrayView text, qint64 *value)
{
    const bool negative = text.startsWith('-');
    const qsizetype first = negative ? 1 : 0;
    if (text.size() == first)
        return false;
    // Accumulate as a negative number so that the lowest 64-bit value converts too.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        if (acc < (lowest + digit) / 10)
            return false;
        acc = acc * 10 - digit;
    }
    if (!negative) {
        if (acc == lowest)
            return false;
        acc = -acc;
    }
    *value = acc;
    return true;
}

QString FileProtocol::invalidNumberText(QByteArrayView text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(decodeText(text));
}

bool FileProtocol::isBareName(const QByteArray &name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (c == '\\' || c == '/' || c == ':' || c == '\0')
            return false;
    }
    return true;
}

QByteArray FileProtocol::namePart(const QByteArray &path)
{
    qsizetype cut = -1;
    for (const char separator : {'\\', '/', ':'})
        cut = std::max(cut, path.lastIndexOf(separator));
    return path.mid(cut + 1);
}

bool FileProtocol::isLocalName(QByteArrayView name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}

QByteArray FileProtocol::downloadName(const QByteArray &path, const QByteArray &requested)
{
    if (isLocalName(requested) && path.endsWith(requested)) {
        const qsizetype before = path.size() - requested.size() - 1;
        if (before >= 0 && (path.at(before) == kPathJoin || path.at(before) == '/'))
            return requested;
    }
    return namePart(path);
}

QByteArray FileProtocol::requestedLocalName(const QByteArray &requested)
{
    return isLocalName(requested) ? requested : namePart(requested);
}
