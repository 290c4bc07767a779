// BaseLibrary/rle.h: a byte-oriented run-length code with an escape byte chosen per block.
//
// A block: byte 0 is the escape E; then items:
//   a byte other than E                 that byte
//   E, n (n <= 2)                       n + 1 bytes E
//   E, n (3 <= n <= 127), V             n + 1 bytes V
//   E, 0x80 | m >> 8, m & 0xFF, V       m + 1 bytes V (m < 32768)
// The encoder takes as E the byte value that occurs least often (the smallest on a tie), so that
// escapes cost little; at worst a block is len + len / 256 + 1 bytes long.
//
// Calls: any context; the buffers are the caller's.
#pragma once
#include "platform/types.h"

// Encodes len bytes of src into dst (room for len + len / 256 + 1 bytes); returns the length.
// Empty input gives 0 and writes nothing. Runs are cut at 32,768 bytes.
u32 rle_encode(const u8 *src, u8 *dst, u32 len);

// Writes the item(s) for count bytes of value at dst + pos; returns the position after them.
u32 rle_emit_run(u8 *dst, u32 pos, u8 escape, u8 value, u32 count);

// Decodes the block of len bytes at src into dst. *size holds dst's capacity on entry and the
// bytes produced on return. Decoding stops before a literal that finds dst full, before a run
// that would not fit whole, and before an item cut off at the end of the block. Returns the
// block bytes consumed, the escape byte included (0 for len 0, with *size 0).
u32 rle_decode(const u8 *src, u8 *dst, u32 len, u32 *size);
