// p25sig/rx/bits.h: field access in P25 blocks, positions counted the P25 way: bit 0 is the most
// significant bit of octet 0, bit 8 that of octet 1; a field of width w at bit b runs from b to
// b + w - 1, most significant first; octet index i is bit 8 i. Built on the base library's field
// extract and insert. The word-buffer helpers serve buffers of one octet per u16 word (low 8
// bits), the layout of blocks exchanged with the DSP and the packet-data link.
//
// Calls: any context; the blocks are the caller's.
#pragma once
#include "p25sig/rx/sig_msg.h"
#include "platform/types.h"

u16 bits_get_be16(const u8 *block, u32 index);
u32 bits_get_be24(const u8 *block, u32 index);
u32 bits_get_be32(const u8 *block, u32 index);
u32 bits_get_field(const u8 *block, u32 bit_offset, u32 width);  // width 1 to 32
P25Channel bits_get_channel(const u8 *block, u32 index);
void bits_set_be16(u16 value, u8 *block, u32 index);
void bits_set_be24(u32 value, u8 *block, u32 index);
void bits_put_be16(u16 value, u16 *words, u32 index);
void bits_put_be24(u32 value, u16 *words, u32 index);
u32 bits_get_be24_words(const u16 *words, u8 index);  // index arithmetic wraps at 256
