// BaseLibrary/bitfield.h: bit fields of byte blocks (the access path of P25 block decoding),
// bit-block copies, shifts of byte arrays by bits, byte strings as big-endian words, and two
// helpers of 64-bit fixed-point scaling.
//
// Bits of a byte block are numbered in the order they travel on the air: bit 0 is the most
// significant bit of byte 0, bit 8 the most significant bit of byte 1, and so on.
//
// Calls: any context; the blocks are the caller's.
#pragma once
#include "platform/types.h"

// A field lies within the first BITS_FIELD_BLOCK_BYTES bytes of its block (its byte offset is 8
// bits wide): a field reaching beyond is recorded and neither read nor written.
constexpr u32 BITS_FIELD_BLOCK_BYTES = 256;
constexpr u32 BITS_FIELD_MAX_BITS = 64;

// Event lines of the refusals (aux1, aux2).
enum : s32 {
    BITS_EVLOG_OUTSIDE_BLOCK = 58,  // a field reaching past the first 256 bytes (bit offset, nbits)
    BITS_EVLOG_PUT_TOO_LONG = 128,  // bits_field_put of more than 64 bits (nbits, 0)
    BITS_EVLOG_KEEP_LOW = 267,      // bits_keep_low with n above 8 (n, 0)
    BITS_EVLOG_GET_TOO_LONG = 270,  // bits_field_get of more than 64 bits (nbits, 0)
    BITS_EVLOG_GET_WIDTH = 290,     // bits_field_get with an out width not 1, 2, 4 or 8 (width, 0)
    BITS_EVLOG_KEEP_HIGH = 293,     // bits_keep_high with n above 8 (n, 0)
};

// Reads the field of nbits bits at bit_offset.
// Value mode (byte_mode 0): the field right-aligned as a number, stored as out_width bytes: 1
//   (u8), 2 (u16), 4 (u32) or 8 (u64), the value cut to that width.
// Byte mode (byte_mode 1): the field right-aligned in ceil(nbits / 8) bytes at out, the first
//   byte holding the top (nbits mod 8, or 8) bits in its low part; out_width is not used.
// More than 64 bits, or another out_width in value mode, is recorded and nothing is stored.
void bits_field_get(u32 bit_offset, u32 nbits, int byte_mode, const void *block, void *out,
                    u32 out_width);
// Writes the field; the other bits of the block stay as they are. Value mode reads the value
// from a u8 (nbits <= 8), a u16 (<= 16), a u32 (<= 32) or a u64 (<= 64) and writes its low nbits
// bits; byte mode takes ceil(nbits / 8) bytes laid out as bits_field_get gives them. More than
// 64 bits is recorded and nothing is written.
void bits_field_put(u32 bit_offset, u32 nbits, int byte_mode, const void *value, void *block);

// The byte masked to its low or high n bits (n = 0..8); n > 8 is recorded and gives 0.
u8 bits_keep_low(u8 byte, u32 n);
u8 bits_keep_high(u8 byte, u32 n);

// Shift len bytes by count bits across byte boundaries (left: towards bit 0), filling with 0.
void bits_shift_left(u8 *bytes, u32 len, u32 count);
void bits_shift_right(u8 *bytes, u32 len, u32 count);

// Copies nbits bits from src at src_bit to dst at dst_bit; the other bits of dst stay. The two
// ranges must not overlap.
void bits_copy(const void *src, u32 src_bit, void *dst, u32 dst_bit, u32 nbits);

// Writes the low nbits bits (1 to 16; other counts do nothing) of value at bit_offset.
void bits_put_u16(u16 value, void *block, u32 bit_offset, u32 nbits);

// len bytes as big-endian words and back; a remainder of 1 to 3 bytes maps to the most
// significant bytes of the last word, the rest of that word 0.
void bits_bytes_to_u16s(const u8 *bytes, u16 *words, u32 len);
void bits_u16s_to_bytes(const u16 *words, u8 *bytes, u32 len);
void bits_bytes_to_u32s(const u8 *bytes, u32 *words, u32 len);
void bits_u32s_to_bytes(const u32 *words, u8 *bytes, u32 len);

// Bits of a signed value in two's complement, sign bit included (1 for 0 and -1, 8 for 127).
u32 bits_width64(s64 value);
// When the wider of *a and *b needs more than bits bits, shifts both right (arithmetically) by
// the excess, keeping their ratio.
void bits_scale_pair64(s64 *a, s64 *b, u32 bits);
