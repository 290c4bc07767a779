// serial/sci_inhibit.cpp
#include "serial/sci_inhibit.h"

#include "platform/byteorder.h"
#include "storage/flash.h"
#include "storage/region1_layout.h"

namespace {

constexpr u32 kRegion = FLASH_REGION_PLATFORM;
constexpr u32 kAreaBytes = REGION1_INHIBIT_END - REGION1_INHIBIT_BASE;

u32 g_inhibited = 0;

// The counter as flash holds it; a failed read counts as all steps used (no change is tried).
u32 counter(void) {
    u8 area[kAreaBytes];
    if (flash_read(kRegion, 0, REGION1_INHIBIT_BASE, kAreaBytes, area) == 0) {
        return REGION1_INHIBIT_STEPS;
    }
    return region1_inhibit_counter(area);
}

}  // namespace

// Without the flash (a unit test that never brings it up) there is no marker.
u32 sci_inhibit_marker_read(void) { return flash_initialised() ? counter() % 2 : 0; }

bool sci_inhibit_marker_write(u32 flag) {
    if (!flash_initialised()) {
        return false;
    }
    const u32 n = counter();
    if (n % 2 == (flag != 0 ? 1u : 0u)) {
        return true;
    }
    if (n >= REGION1_INHIBIT_STEPS) {
        return false;  // worn out: the state stays
    }
    u8 b[2];
    be16_put(b, static_cast<u16>(0xFFFFu << (n % 16 + 1)));
    return flash_program(kRegion, 0, region1_inhibit_word(n / 16), 2, b) != 0 &&
           counter() == n + 1;
}

u32 sci_inhibit_marker_changes_left(void) {
    if (!flash_initialised()) {
        return 0;
    }
    return REGION1_INHIBIT_STEPS - counter();
}

void sci_set_inhibited(u32 flag) { g_inhibited = flag != 0 ? 1 : 0; }
u32 sci_inhibited(void) { return g_inhibited; }
