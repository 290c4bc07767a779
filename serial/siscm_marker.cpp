// serial/siscm_marker.cpp: the programming marker: a one-bit state kept in the last 4,096 bytes
// of region 1's first erase block as a counter of cleared bits, so that every change costs one
// bit program and the block is never erased for it.
//
// Words are 16 bits, big-endian. The marker word lies at the block's end - 4: valid while its
// bits 0x1620 are all set; its bits 0x01D5 are cleared when the marker is first used. The 2,046
// counter words run downward from end - 6: word k holds counter bits 16k to 16k + 15, cleared
// from bit 0 up. The state is the counter's parity.
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "serial/siscm.h"
#include "storage/flash.h"

namespace {

constexpr u32 kRegion = FLASH_REGION_PLATFORM;
constexpr u16 kValidBits = 0x1620;
constexpr u16 kUsedBits = 0x01D5;
constexpr u32 kCounterWords = 2046;
constexpr u32 kSteps = 32736;

u32 block_end() { return 1u << flash_region_block_shift(kRegion); }
u32 marker_offset() { return block_end() - 4; }
u32 word_offset(u32 k) { return block_end() - 6 - 2 * k; }

u16 read_word(u32 offset) {
    u8 b[2] = {0xFF, 0xFF};
    flash_read(kRegion, 0, offset, 2, b);
    return be16_get(b);
}
bool program_word(u32 offset, u16 value) {
    u8 b[2];
    be16_put(b, value);
    return flash_program(kRegion, 0, offset, 2, b) != 0 && read_word(offset) == value;
}

// The number of cleared counter bits: the first word that is not all cleared holds the end.
u32 counter() {
    u32 low = 0;
    u32 high = kCounterWords;  // the first word not zero lies in [low, high]
    while (low < high) {
        const u32 mid = (low + high) / 2;
        if (read_word(word_offset(mid)) == 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low >= kCounterWords) {
        return kSteps;
    }
    const u16 w = read_word(word_offset(low));
    u32 cleared = 0;
    while (cleared < 16 && (w & (1u << cleared)) == 0) {
        ++cleared;
    }
    return 16 * low + cleared;
}

bool marker_valid() { return (read_word(marker_offset()) & kValidBits) == kValidBits; }

}  // namespace

u32 siscm_marker_get(void) { return marker_valid() ? counter() % 2 : 0; }

bool siscm_marker_set(u32 state) {
    if (!marker_valid()) {
        return false;
    }
    const u16 m = read_word(marker_offset());
    if ((m & kUsedBits) != 0 && !program_word(marker_offset(), static_cast<u16>(m & ~kUsedBits))) {
        return false;
    }
    const u32 n = counter();
    if (n % 2 == (state & 1)) {
        return true;
    }
    if (n >= kSteps) {
        return false;  // worn out: the state stays
    }
    const u32 k = n / 16;
    return program_word(word_offset(k), static_cast<u16>(0xFFFFu << (n % 16 + 1)));
}

u32 siscm_marker_changes_left(void) {
    if (!marker_valid()) {
        return 0;
    }
    const u32 n = counter();
    return n >= kSteps ? 0 : (kSteps - n) / 2;
}
