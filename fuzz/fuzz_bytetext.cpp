// The text helpers: any bytes are shown without a crash, in no more UTF-16 units than bytes
// unless they are valid UTF-8, and compared with themselves and their copies as equal.
#include "core/bytetext.h"
#include "core/showntext.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QString shown = decodeText(bytes);
    if (!isValidUtf8Text(bytes))
        FUZZ_CHECK(shown.size() <= bytes.size());
    FUZZ_CHECK(decodeCp949(bytes).size() <= bytes.size());
    FUZZ_CHECK(shownText(bytes, kMaxShownRowChars).size() <= kMaxShownRowChars + 1);
    FUZZ_CHECK(sameIgnoringCase(bytes, QByteArray(bytes)));
    // Folding is settled after one pass, and keeps the length of text that is not UTF-8.
    const QByteArray key = caseKey(bytes);
    if (!isValidUtf8Text(bytes))
        FUZZ_CHECK(key.size() == bytes.size() && caseKey(key) == key);
    return 0;
}
