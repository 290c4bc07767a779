// platform/byteorder.h: reading and writing integers in a byte image. Every image that leaves
// memory (flash records, the boot argument block, files, frames) is big-endian, as the board
// is; the few little-endian ones (the serial flash's SFDP table) use the le helpers.
//
// Pointers are borrowed and need no alignment; the caller guarantees the bytes are there.
#pragma once
#include "platform/types.h"

constexpr u16 be16_get(const u8 *p) { return static_cast<u16>(u32{p[0]} << 8 | p[1]); }
constexpr u32 be32_get(const u8 *p) {
    return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | u32{p[3]};
}
constexpr u64 be64_get(const u8 *p) { return u64{be32_get(p)} << 32 | be32_get(p + 4); }

constexpr void be16_put(u8 *p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
constexpr void be32_put(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}
constexpr void be64_put(u8 *p, u64 v) {
    be32_put(p, static_cast<u32>(v >> 32));
    be32_put(p + 4, static_cast<u32>(v));
}

constexpr u32 le24_get(const u8 *p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16; }
constexpr u32 le32_get(const u8 *p) { return le24_get(p) | u32{p[3]} << 24; }
constexpr void le32_put(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}
