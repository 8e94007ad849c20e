#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Bytes that tell where they belong: 251 is prime, so a byte moved by a whole chunk (100 KiB),
// or by any shift short of 251 bytes, no longer matches. Different seeds give different files.
inline QByteArray patterned(qsizetype size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) % 251);
    return bytes;
}

// A file's bytes; a file that is missing or unreadable reads as a text no test expects.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
