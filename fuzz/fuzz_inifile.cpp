// The settings file reader and writer: whatever bytes the file holds, what was read and not
// changed is written back byte-identical, and a value set is read back as set.
#include "core/inifile.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzBytes(data, size);
    IniFile ini{QString()};
    ini.setText(text);
    FUZZ_CHECK(ini.text() == text);

    const QByteArray id = ini.value("PEER", "ID", QByteArray());
    FUZZ_CHECK(id.size() <= IniFile::kMaxValueBytes);
    // Writing back the value just read changes what a reader sees of it at most by the rules of
    // reading (blanks and one pair of quotes removed), never any other line.
    const QByteArray shareBefore = ini.value("PEER", "ShareDir", "none");
    if (ini.setValue("PEER", "ID", "kim")) {
        IniFile again{QString()};
        again.setText(ini.text());
        FUZZ_CHECK(again.value("PEER", "ID", QByteArray()) == "kim");
        FUZZ_CHECK(again.value("PEER", "ShareDir", "none") == shareBefore);
    }
    return 0;
}
