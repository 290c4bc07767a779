// callctl/chan_schemes.h: the status-message schemes of a network. A network offers up to three
// schemes by which the user or an outside program sends a short status text; the channel context
// fills a P25 network's schemes (ids 1 and 3, types 3 and 1), the radio services the others.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 SCHEME_MAX = 3;
constexpr u32 SCHEME_IDENTITY_BYTES = 63;  // at most 62 characters and the terminator

// A scheme's sender: (channel, text, tag, byte at 24, three words at 26, 28 and 30, flag, node,
// sub-address) -> the result code answered to the requester.
using StatusSchemeSender = u32 (*)(u16 channel, const char *text, u8 tag, u8 b24, u16 w26,
                                   u16 w28, u16 w30, u8 flag, u8 node, u8 sub);

struct StatusSchemeEntry {
    u32 id;
    u32 type;
    StatusSchemeSender sender;
    // The description as the UI receives it (SCHEME_DESCRIPTION_BYTES, see below).
    u8 parameter;
    u32 form;
    u32 cls;
    char chars[2];
    u8 flag_a;
    u8 flag_b;
    u8 system_kind;
    u8 identity_length;
    char identity[SCHEME_IDENTITY_BYTES];
};

// The description's byte image (84 bytes, big-endian words): +0 u8 parameter, +4 u32 scheme form,
// +8 u32 class, +12 and +13 the two characters, +14 flag A, +15 flag B, +16 system kind, +17
// identity length, +18 the identity text (63 bytes, terminated), +81 three bytes 0.
namespace scheme_desc {
constexpr u32 BYTES = 84;
constexpr u32 PARAMETER = 0, FORM = 4, CLASS = 8, CHAR_1 = 12, CHAR_2 = 13, FLAG_A = 14,
              FLAG_B = 15, SYSTEM_KIND = 16, IDENTITY_LENGTH = 17, IDENTITY = 18;
}  // namespace scheme_desc
static_assert(scheme_desc::IDENTITY + SCHEME_IDENTITY_BYTES <= scheme_desc::BYTES);

// The P25 schemes of a network, at most max; answers their count (0 for networks without them).
u32 chan_build_p25_schemes(StatusSchemeEntry *entries, u32 max, u16 network);
