/*
 * Builds the protocol's messages as bytes, converts the decimal numbers they carry, and works out
 * the local name for a download. Nothing is kept between calls: each result depends on the
 * arguments alone. The two chunk messages are put together in the Into functions, and the forms
 * that return a new array call those, so both give the same bytes.
 */
#include "transfer/fileprotocol.h"

#include "core/bytetext.h"

#include <charconv>
#include <limits>

namespace {

// Room for any 64-bit value in decimal, its sign included.
constexpr int kNumberFieldRoom = 24;

// A decimal number and the "#" that closes it, written without a temporary block.
void appendNumberField(qint64 value, QByteArray &into)
{
    char field[kNumberFieldRoom];
    // The limit passed is one byte short of the array, which keeps a place for the closing "#".
    // The longest value, the lowest 64-bit one, takes 20 characters, so the conversion cannot run
    // out of room.
    char *end = std::to_chars(field, field + sizeof(field) - 1, value).ptr;
    *end++ = FileProtocol::kFieldEnd;
    into.append(field, end - field);
}

} // namespace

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
    QByteArray message;
    fileDownloadedInto(path, offset, message);
    return message;
}

QByteArray FileProtocol::fileDownloadingHeader(qint64 length)
{
    QByteArray message;
    fileDownloadingHeaderInto(length, message);
    return message;
}

void FileProtocol::fileDownloadedInto(QByteArrayView path, qint64 offset, QByteArray &into)
{
    // resize(0) keeps the allocated block, where clear() would free it. path must not view the
    // bytes of into, which are overwritten from here on.
    into.resize(0);
    into.append(kFileDownloaded);
    into.append(path);
    into.append(kFieldEnd);
    appendNumberField(offset, into);
}

void FileProtocol::fileDownloadingHeaderInto(qint64 length, QByteArray &into)
{
    into.resize(0);
    into.append(kFileDownloading);
    appendNumberField(length, into);
}

bool FileProtocol::parseNumber(QByteArrayView text, qint64 *value)
{
    const bool negative = text.startsWith('-');
    const qsizetype first = negative ? 1 : 0;
    // Refuses both an empty text and a lone "-".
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
        // Tests before multiplying, since signed overflow is undefined. Division truncates toward
        // zero: with acc at -922337203685477580, a digit 8 passes and gives exactly the lowest
        // value, while a 9 is refused.
        if (acc < (lowest + digit) / 10)
            return false;
        acc = acc * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a sign is one more than the type holds, so it cannot be
        // negated.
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
    // With no separator cut stays -1 and the whole path is returned; a path ending in a separator
    // gives an empty name.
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
        // The byte before the match must be a separator, or "a.txt" would match the end of
        // "data.txt". For "/pub\a:b.txt" and "a:b.txt", before is 12 - 7 - 1 = 4, the "\", so the
        // name stays whole where namePart would give "b.txt".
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
