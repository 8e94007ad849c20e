/*
 * Formats byte counts, dropping the remainder: 2,047 bytes give "1 KByte".
 */
#include "core/kbytetext.h"

QString kbyteText(qint64 bytes)
{
    return QString::number(bytes / kBytesPerKByte) + QStringLiteral(" KByte");
}
