// The list-file reader: any bytes give rows without line ends, and rows written and read again
// are the same rows.
#include "core/listfile.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> rows = ListFile::parse(fuzzBytes(data, size));
    for (const QByteArray &row : rows)
        FUZZ_CHECK(!row.contains('\r') && !row.contains('\n') && !row.contains('\0'));
    FUZZ_CHECK(ListFile::parse(ListFile::serialize(rows)) == rows);
    return 0;
}
