// The discovery datagram reader: any bytes give a datagram or nothing, a datagram read is within
// its bounds, and written again it gives the very same bytes.
#include "fuzz/fuzzinput.h"
#include "net/discoverydatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const std::optional<DiscoveryDatagram> datagram = parseDiscoveryDatagram(bytes);
    if (!datagram)
        return 0;
    FUZZ_CHECK(datagram->name.size() <= DiscoveryWire::kMaxNameBytes);
    FUZZ_CHECK(datagram->controlPort != 0 && datagram->filePort != 0);
    FUZZ_CHECK(discoveryDatagramBytes(*datagram) == bytes);
    return 0;
}
