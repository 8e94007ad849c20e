#pragma once

#include <QString>
#include <QtGlobal>

// Sizes are shown to users in whole KiB.
inline constexpr qint64 kBytesPerKByte = 1024;

// A byte count in whole KiB with " KByte": "244 KByte".
QString kbyteText(qint64 bytes);
