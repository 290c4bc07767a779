// tests/services/vdata_rx_block_fuzz.cpp: the assembly of received short data blocks on any words. The
// input's first byte gives the block kind (bit 0: kind 2) and the size flag (bit 1); the rest
// are the words, big-endian, fed as blocks of at most 80 words one after another into one record,
// whose bytes beyond it are watched.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "services/tmsg.h"
#include "services/vdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A refused block records an event, which takes the kernel's lock.
    static const bool ready = [] {
        kernel_init(KConfig{});
        return true;
    }();
    (void)ready;
    if (size < 1) {
        return 0;
    }
    const u32 kind = (data[0] & 1) != 0 ? VDATA_BLOCK_KIND_LONG : 0;
    const u32 size_known = (data[0] & 2) != 0 ? 1 : 0;
    struct Guarded {
        FrameRecord record;
        u8 after[32];
    } g;
    std::memset(&g, 0, sizeof g);
    std::vector<u16> words;
    for (size_t i = 1; i + 1 < size; i += 2) {
        words.push_back(be16_get(data + i));
    }
    for (size_t at = 0; at < words.size(); at += 80) {
        const size_t n = words.size() - at < 80 ? words.size() - at : 80;
        vdata_rx_assemble(static_cast<u32>(n), words.data() + at, &g.record, size_known, kind);
        for (const u8 b : g.after) {
            if (b != 0) {
                __builtin_trap();
            }
        }
        if (g.record.length >= TMSG_FRAME_TEXT) {
            __builtin_trap();
        }
    }
    return 0;
}
