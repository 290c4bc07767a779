// tests/features/alink_rx_fuzz.cpp: any stream of received bytes through the audio data link's
// two receive parsers at once: a class-0 link of a frame length the input chooses (1 to 128) and a
// class-1 link of an address it chooses. Nothing may read or write outside a frame; a class-0
// frame reaches the creator with exactly its length, a class-1 frame with its 12 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "features/feat_alink.h"
#include "runtime/timer.h"
#include "tests/support/boot_ladder.h"

namespace {

u32 g_frame_length = 0;

}  // namespace

// The class-1 wait timer and the event log need the kernel's tasks and timers.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) {
        return 0;
    }
    alink_test_reset();
    tmr_reclaim_deleted();  // the last input's wait timer: no polling thread frees it here
    g_frame_length = 1u + data[0] % ALINK_RING_BYTES;
    AlinkCreate c0{};
    c0.link_class = 0;
    c0.sync = ALINK_SYNC;
    c0.frame_length = static_cast<u16>(g_frame_length);
    c0.receive = [](u32, u32 count, const u8 *) {
        if (count != g_frame_length) {
            std::abort();
        }
    };
    AlinkCreate c1{};
    c1.link_class = 1;
    c1.own_address = static_cast<u16>(data[1] << 8 | data[2]);
    c1.receive = [](u32, u32 count, const u8 *) {
        if (count != ALINK_C1_RX) {
            std::abort();
        }
    };
    const u32 a = alink_create(c0);
    const u32 b = alink_create(c1);
    if (a == 0 || b == 0) {
        std::abort();
    }
    for (size_t i = 3; i < size; ++i) {
        alink_rx_byte(a, data[i], i);
        alink_rx_byte(b, data[i], i);
    }
    alink_destroy(a);
    alink_destroy(b);
    return 0;
}
