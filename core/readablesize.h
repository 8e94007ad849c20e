#pragma once

#include <QString>
#include <QtGlobal>

// A size as people read it: bytes below 1 KiB ("512 bytes", "1 byte"), then KB, MB, GB and TB in
// steps of 1024, with one decimal below 100 of the unit ("1.4 KB", "3.2 MB", "244 KB"). The
// figure is cut, never rounded up, so a size never shows as the next unit's 1024.
QString readableSize(qint64 bytes);

// A size known only in whole KiB, as a file entry gives it: "under 1 KB" for 0 (a file entry
// lists files of 1 to 1,023 bytes so), else readableSize of the KiB.
QString readableKiloSize(qint64 kbytes);
