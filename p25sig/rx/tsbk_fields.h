// p25sig/rx/tsbk_fields.h: the short field readers the block decoders share (oN is octet N, bit n
// a bit offset from the first bit of the block), and the site-filled address.
//
// Calls: the CP task (the site address reads the P25 channel state).
#pragma once
#include "callctl/cp_chanstate.h"
#include "p25sig/rx/bits.h"

namespace p25fields {

inline u16 be16(const u8 *o, u32 n) { return bits_get_be16(o, n); }
inline u32 be24(const u8 *o, u32 n) { return bits_get_be24(o, n); }
inline u32 be32(const u8 *o, u32 n) { return bits_get_be32(o, n); }
inline P25Channel ch(const u8 *o, u32 n) { return bits_get_channel(o, n); }
inline u32 field(const u8 *o, u32 bit_offset, u32 width) { return bits_get_field(o, bit_offset, width); }
inline u8 bit(const u8 *o, u32 bit_offset) { return static_cast<u8>(bits_get_field(o, bit_offset, 1)); }

// A unit with the current site's system id and WACN on a trunked channel, 0 and 0 elsewhere.
inline P25Address site_filled(u32 unit) { return cp_chanstate_site_address(unit); }

// The explicit-channel marker: a second channel of identifier 0xF and number 0xFFF is the first
// one again and the grant is not explicit.
inline void second_channel(P25Channel first, P25Channel second, P25Channel &out, u8 &explicit_flag) {
    if (second.identifier == 0xF && second.number == 0xFFF) {
        out = first;
        explicit_flag = 0;
    } else {
        out = second;
        explicit_flag = 1;
    }
}

}  // namespace p25fields
