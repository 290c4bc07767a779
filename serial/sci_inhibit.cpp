// serial/sci_inhibit.cpp
#include "serial/sci_inhibit.h"

#include "platform/byteorder.h"
#include "storage/flash.h"
#include "storage/region1_layout.h"

namespace {

constexpr u32 kRegion = FLASH_REGION_PLATFORM;
constexpr u32 kSteps = 16 * REGION1_INHIBIT_WORDS;

u32 g_inhibited = 0;

u16 read_word(u32 offset) {
    u8 b[2] = {0xFF, 0xFF};
    flash_read(kRegion, 0, offset, 2, b);
    return be16_get(b);
}

// The number of cleared counter bits: the words before the first one that is not all cleared
// are full (a halving search), and that word's low cleared bits count on.
u32 counter(void) {
    u32 low = 0;
    u32 high = REGION1_INHIBIT_WORDS;
    while (low < high) {
        const u32 mid = (low + high) / 2;
        if (read_word(region1_inhibit_word(mid)) == 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low >= REGION1_INHIBIT_WORDS) {
        return kSteps;
    }
    const u16 w = read_word(region1_inhibit_word(low));
    u32 cleared = 0;
    while (cleared < 16 && (w & (1u << cleared)) == 0) {
        ++cleared;
    }
    return 16 * low + cleared;
}

}  // namespace

u32 sci_inhibit_marker_read(void) { return flash_initialised() ? counter() % 2 : 0; }

bool sci_inhibit_marker_write(u32 flag) {
    if (!flash_initialised()) {
        return false;
    }
    const u32 n = counter();
    if (n % 2 == (flag != 0 ? 1u : 0u)) {
        return true;
    }
    if (n >= kSteps) {
        return false;
    }
    const u32 offset = region1_inhibit_word(n / 16);
    u8 b[2];
    be16_put(b, static_cast<u16>(0xFFFFu << (n % 16 + 1)));
    return flash_program(kRegion, 0, offset, 2, b) != 0 && counter() == n + 1;
}

u32 sci_inhibit_marker_changes_left(void) {
    if (!flash_initialised()) {
        return 0;
    }
    const u32 n = counter();
    return n >= kSteps ? 0 : kSteps - n;
}

void sci_set_inhibited(u32 flag) { g_inhibited = flag != 0 ? 1 : 0; }
u32 sci_inhibited(void) { return g_inhibited; }
