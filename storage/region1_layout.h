// storage/region1_layout.h: how flash region 1 (one 8,192-byte erase block) is shared. Three
// owners keep data there and none may touch another's bytes, since the block is never erased in
// service (an erase would take all three with it):
//
//   offset        bytes  owner                          contents
//   0     - 3583  3584   system/board_marker            the board marker, from offset 0 up to
//                                                       its area end (a later end is cut here)
//   3584  - 4095   512   serial/sci_inhibit             the permanent-inhibit marker: 256
//                                                       counter words (the radio's stun state)
//   4096  - 8187  4092   serial/siscm_marker            the programming marker's 2,046 counter
//                                                       words, then its marker word at 8188
//   8188  - 8189     2   serial/siscm_marker            the programming marker word
//   8190  - 8191     2   (reserved, left erased)
//
// Both markers are one-bit states kept as counters of cleared bits: every change programs one
// more bit from 1 to 0 and the state is the counter's parity, so a change costs one 16-bit
// program and the block is never erased. Words are 16 bits, big-endian; counter word k holds
// counter bits 16k to 16k + 15, cleared from bit 0 up, and the words run downward from the top of
// their area. An erased area reads as counter 0: state 0.
#pragma once
#include "platform/types.h"

constexpr u32 REGION1_BYTES = 8192;
constexpr u32 REGION1_BOARD_MARKER_END = 3584;       // first byte after the board marker area
constexpr u32 REGION1_INHIBIT_BASE = 3584;           // the permanent-inhibit counter area
constexpr u32 REGION1_INHIBIT_WORDS = 256;
constexpr u32 REGION1_INHIBIT_END = REGION1_INHIBIT_BASE + 2 * REGION1_INHIBIT_WORDS;
constexpr u32 REGION1_PROG_BASE = 4096;              // the programming marker's last 4,096 bytes
constexpr u32 REGION1_PROG_COUNTER_WORDS = 2046;
constexpr u32 REGION1_PROG_MARKER_WORD = REGION1_BYTES - 4;
constexpr u32 REGION1_RESERVED_WORD = REGION1_BYTES - 2;

// Counter word k of the inhibit marker (k = 0 at the top of its area).
constexpr u32 region1_inhibit_word(u32 k) { return REGION1_INHIBIT_END - 2 - 2 * k; }
constexpr u32 REGION1_INHIBIT_STEPS = 16 * REGION1_INHIBIT_WORDS;

// The inhibit marker's counter (cleared bits, 0 to REGION1_INHIBIT_STEPS) from the bytes of its
// area (REGION1_INHIBIT_BASE to REGION1_INHIBIT_END, as they lie in flash): the words before
// the first one that is not all cleared are full, and that word's low cleared bits count on.
// Its parity is the marker's state.
inline u32 region1_inhibit_counter(const u8 *area) {
    for (u32 k = 0; k < REGION1_INHIBIT_WORDS; ++k) {
        const u32 at = region1_inhibit_word(k) - REGION1_INHIBIT_BASE;
        const u16 w = static_cast<u16>(area[at] << 8 | area[at + 1]);
        if (w == 0) {
            continue;
        }
        u32 cleared = 0;
        while (cleared < 16 && (w & (1u << cleared)) == 0) {
            ++cleared;
        }
        return 16 * k + cleared;
    }
    return REGION1_INHIBIT_STEPS;
}

static_assert(REGION1_BOARD_MARKER_END <= REGION1_INHIBIT_BASE);
static_assert(REGION1_INHIBIT_END <= REGION1_PROG_BASE);
static_assert(REGION1_PROG_BASE + 2 * REGION1_PROG_COUNTER_WORDS == REGION1_PROG_MARKER_WORD);
static_assert(REGION1_PROG_MARKER_WORD + 2 == REGION1_RESERVED_WORD);
