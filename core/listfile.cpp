#include "core/listfile.h"

#include "core/mornerror.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray kRowEnd = "\r\n";
const char kCarriageReturn = '\r';
const char kLineFeed = '\n';
const char kZeroByte = '\0';

} // namespace

QList<QByteArray> ListFile::parse(const QByteArray &text)
{
    const qsizetype zero = text.indexOf(kZeroByte);
    const qsizetype size = zero >= 0 ? zero : text.size();
    QList<QByteArray> rows;
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text.at(i);
        if (c != kCarriageReturn && c != kLineFeed)
            continue;
        rows.append(text.sliced(start, i - start));
        if (c == kCarriageReturn && i + 1 < size && text.at(i + 1) == kLineFeed)
            ++i;
        start = i + 1;
    }
    if (start < size)
        rows.append(text.sliced(start, size - start));
    return rows;
}

QByteArray ListFile::serialize(const QList<QByteArray> &rows)
{
    QByteArray text;
    for (const QByteArray &row : rows) {
        // Reading stops at a zero byte and splits at line ends: a row holding either would
        // come back cut, as a second row or a row without its address, or end the list. It is
        // left out whole.
        if (row.contains(kZeroByte) || row.contains(kCarriageReturn) || row.contains(kLineFeed))
            continue;
        text += row;
        text += kRowEnd;
    }
    return text;
}

bool ListFile::isPresent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QList<QByteArray> ListFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MornetError(QStringLiteral("Cannot open file %1").arg(path));
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw MornetError(QStringLiteral("Cannot open file %1").arg(path));
    return parse(text);
}

void ListFile::save(const QString &path, const QList<QByteArray> &rows)
{
    const MornetError cannotCreate(QStringLiteral("Cannot create file %1").arg(path));
    const MornetError writeError(QStringLiteral("Stream write error"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotCreate;
    const QByteArray text = serialize(rows);
    if (file.write(text) != text.size())
        throw writeError;
    if (!file.commit()) {
        // The content was written whole; failing to put it in the file's place means the
        // file could not be replaced.
        throw file.error() == QFileDevice::RenameError ? cannotCreate : writeError;
    }
}
