// BaseLibrary/bitfield.cpp
#include "BaseLibrary/bitfield.h"

#include <cstring>

#include "hooks/evlog.h"

using u128 = unsigned __int128;

// The nbits (at most 64) bits at bit offset `at`, right-aligned. A field of 64 bits plus its
// offset inside the first byte covers at most 9 bytes: 72 bits of accumulator.
static u64 read_bits(const u8 *p, u32 at, u32 nbits) {
    if (nbits == 0) {
        return 0;
    }
    const u32 first = at >> 3, shift = at & 7;
    const u32 nbytes = (shift + nbits + 7) >> 3;
    u128 acc = 0;
    for (u32 i = 0; i < nbytes; ++i) {
        acc = acc << 8 | p[first + i];
    }
    acc >>= nbytes * 8 - shift - nbits;
    return static_cast<u64>(acc & ((u128{1} << nbits) - 1));
}

static void write_bits(u8 *p, u32 at, u32 nbits, u64 value) {
    if (nbits == 0) {
        return;
    }
    const u32 first = at >> 3, shift = at & 7;
    const u32 nbytes = (shift + nbits + 7) >> 3;
    const u32 low_pad = nbytes * 8 - shift - nbits;
    const u128 mask = ((u128{1} << nbits) - 1) << low_pad;
    u128 acc = 0;
    for (u32 i = 0; i < nbytes; ++i) {
        acc = acc << 8 | p[first + i];
    }
    acc = (acc & ~mask) | ((u128{value} << low_pad) & mask);
    for (u32 i = nbytes; i > 0; --i) {
        p[first + i - 1] = static_cast<u8>(acc);
        acc >>= 8;
    }
}

static bool field_inside(u32 bit_offset, u32 nbits, const void *caller) {
    if (u64{bit_offset} + nbits <= u64{BITS_FIELD_BLOCK_BYTES} * 8) {
        return true;
    }
    evlog_record(BITS_EVLOG_OUTSIDE_BLOCK, caller, bit_offset, nbits);
    return false;
}

void bits_field_get(u32 bit_offset, u32 nbits, int byte_mode, const void *block, void *out,
                    u32 out_width) {
    const void *caller = __builtin_return_address(0);
    if (nbits > BITS_FIELD_MAX_BITS) {
        evlog_record(BITS_EVLOG_GET_TOO_LONG, caller, nbits, 0);
        return;
    }
    if (!byte_mode && out_width != 1 && out_width != 2 && out_width != 4 && out_width != 8) {
        evlog_record(BITS_EVLOG_GET_WIDTH, caller, out_width, 0);
        return;
    }
    if (!field_inside(bit_offset, nbits, caller)) {
        return;
    }
    const u64 v = read_bits(static_cast<const u8 *>(block), bit_offset, nbits);
    if (byte_mode) {
        u8 *o = static_cast<u8 *>(out);
        const u32 nbytes = (nbits + 7) / 8;
        for (u32 i = 0; i < nbytes; ++i) {
            o[i] = static_cast<u8>(v >> (8 * (nbytes - 1 - i)));
        }
        return;
    }
    switch (out_width) {
    case 1: {
        const u8 b = static_cast<u8>(v);
        std::memcpy(out, &b, 1);
        break;
    }
    case 2: {
        const u16 w = static_cast<u16>(v);
        std::memcpy(out, &w, 2);
        break;
    }
    case 4: {
        const u32 w = static_cast<u32>(v);
        std::memcpy(out, &w, 4);
        break;
    }
    default:
        std::memcpy(out, &v, 8);
        break;
    }
}

void bits_field_put(u32 bit_offset, u32 nbits, int byte_mode, const void *value, void *block) {
    const void *caller = __builtin_return_address(0);
    if (nbits > BITS_FIELD_MAX_BITS) {
        evlog_record(BITS_EVLOG_PUT_TOO_LONG, caller, nbits, 0);
        return;
    }
    if (!field_inside(bit_offset, nbits, caller)) {
        return;
    }
    u64 v = 0;
    if (byte_mode) {
        const u8 *in = static_cast<const u8 *>(value);
        for (u32 i = 0; i < (nbits + 7) / 8; ++i) {
            v = v << 8 | in[i];
        }
    } else if (nbits <= 8) {
        u8 b;
        std::memcpy(&b, value, 1);
        v = b;
    } else if (nbits <= 16) {
        u16 w;
        std::memcpy(&w, value, 2);
        v = w;
    } else if (nbits <= 32) {
        u32 w;
        std::memcpy(&w, value, 4);
        v = w;
    } else {
        std::memcpy(&v, value, 8);
    }
    write_bits(static_cast<u8 *>(block), bit_offset, nbits, v);
}

static constexpr u8 kKeepLow[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
static constexpr u8 kKeepHigh[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

u8 bits_keep_low(u8 byte, u32 n) {
    if (n > 8) {
        evlog_record(BITS_EVLOG_KEEP_LOW, __builtin_return_address(0), n, 0);
        return 0;
    }
    return byte & kKeepLow[n];
}

u8 bits_keep_high(u8 byte, u32 n) {
    if (n > 8) {
        evlog_record(BITS_EVLOG_KEEP_HIGH, __builtin_return_address(0), n, 0);
        return 0;
    }
    return byte & kKeepHigh[n];
}

void bits_shift_left(u8 *bytes, u32 len, u32 count) {
    const u32 by = count / 8, bit = count % 8;
    for (u32 i = 0; i < len; ++i) {
        const u64 src = u64{i} + by;
        const u8 hi = src < len ? bytes[src] : 0;
        const u8 lo = src + 1 < len ? bytes[src + 1] : 0;
        bytes[i] = bit == 0 ? hi : static_cast<u8>(hi << bit | lo >> (8 - bit));
    }
}

void bits_shift_right(u8 *bytes, u32 len, u32 count) {
    const u32 by = count / 8, bit = count % 8;
    for (u32 i = len; i > 0; --i) {
        const u32 at = i - 1;
        const u8 lo = at >= by ? bytes[at - by] : 0;
        const u8 hi = at >= by + 1 ? bytes[at - by - 1] : 0;
        bytes[at] = bit == 0 ? lo : static_cast<u8>(lo >> bit | hi << (8 - bit));
    }
}

void bits_copy(const void *src, u32 src_bit, void *dst, u32 dst_bit, u32 nbits) {
    const u8 *s = static_cast<const u8 *>(src);
    u8 *d = static_cast<u8 *>(dst);
    while (nbits > 0) {
        const u32 n = nbits < 32 ? nbits : 32;
        write_bits(d, dst_bit, n, read_bits(s, src_bit, n));
        src_bit += n;
        dst_bit += n;
        nbits -= n;
    }
}

void bits_put_u16(u16 value, void *block, u32 bit_offset, u32 nbits) {
    if (nbits < 1 || nbits > 16) {
        return;
    }
    write_bits(static_cast<u8 *>(block), bit_offset, nbits, value);
}

void bits_bytes_to_u16s(const u8 *bytes, u16 *words, u32 len) {
    for (u32 i = 0; i < len; i += 2) {
        const u32 lo = i + 1 < len ? bytes[i + 1] : 0;
        words[i / 2] = static_cast<u16>(u32{bytes[i]} << 8 | lo);
    }
}

void bits_u16s_to_bytes(const u16 *words, u8 *bytes, u32 len) {
    for (u32 i = 0; i < len; ++i) {
        bytes[i] = static_cast<u8>(words[i / 2] >> (i % 2 == 0 ? 8 : 0));
    }
}

void bits_bytes_to_u32s(const u8 *bytes, u32 *words, u32 len) {
    for (u32 i = 0; i < len; i += 4) {
        u32 w = 0;
        for (u32 k = 0; k < 4; ++k) {
            w = w << 8 | (i + k < len ? bytes[i + k] : 0);
        }
        words[i / 4] = w;
    }
}

void bits_u32s_to_bytes(const u32 *words, u8 *bytes, u32 len) {
    for (u32 i = 0; i < len; ++i) {
        bytes[i] = static_cast<u8>(words[i / 4] >> (24 - 8 * (i % 4)));
    }
}

u32 bits_width64(s64 value) {
    u64 magnitude = value < 0 ? ~static_cast<u64>(value) : static_cast<u64>(value);
    u32 bits = 1;  // the sign
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

void bits_scale_pair64(s64 *a, s64 *b, u32 bits) {
    const u32 wa = bits_width64(*a), wb = bits_width64(*b);
    const u32 wide = wa > wb ? wa : wb;
    if (wide <= bits) {
        return;
    }
    const u32 excess = wide - bits < 63 ? wide - bits : 63;
    *a >>= excess;  // arithmetic: the sign stays
    *b >>= excess;
}
