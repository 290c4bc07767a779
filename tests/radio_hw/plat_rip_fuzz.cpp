// tests/radio_hw/plat_rip_fuzz.cpp: any datagram through the default-route listener's parser; a
// default route it reports must be one a whole-entry version-1 response really carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/byteorder.h"
#include "radio_hw/plat_rip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    u32 metric = 0xDEAD;
    const u32 length = size > 0xFFFF ? 0xFFFF : static_cast<u32>(size);
    if (!plat_rip_parse(data, length, &metric)) {
        return 0;
    }
    if (length < PLAT_RIP_MIN_BYTES || (length - 4) % 20 != 0 || data[0] != 2 || data[1] != 1) {
        std::abort();
    }
    bool seen = false;
    for (u32 at = 4; at + 20 <= length && !seen; at += 20) {
        seen = be32_get(data + at + 4) == 0;
        if (seen && be32_get(data + at + 16) != metric) {
            std::abort();
        }
    }
    if (!seen) {
        std::abort();
    }
    return 0;
}
