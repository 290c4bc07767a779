// p25sig/rx/bits.cpp
#include "p25sig/rx/bits.h"

#include "BaseLibrary/bitfield.h"

u16 bits_get_be16(const u8 *block, u32 index) {
    u16 v = 0;
    bits_field_get(8 * index, 16, 0, block, &v, sizeof v);
    return v;
}

u32 bits_get_be24(const u8 *block, u32 index) {
    u32 v = 0;
    bits_field_get(8 * index, 24, 0, block, &v, sizeof v);
    return v;
}

u32 bits_get_be32(const u8 *block, u32 index) {
    u32 v = 0;
    bits_field_get(8 * index, 32, 0, block, &v, sizeof v);
    return v;
}

u32 bits_get_field(const u8 *block, u32 bit_offset, u32 width) {
    u32 v = 0;
    bits_field_get(bit_offset, width, 0, block, &v, sizeof v);
    return v;
}

P25Channel bits_get_channel(const u8 *block, u32 index) {
    const u16 v = bits_get_be16(block, index);
    return {static_cast<u8>(v >> 12), static_cast<u16>(v & 0xFFF)};
}

void bits_set_be16(u16 value, u8 *block, u32 index) {
    bits_field_put(8 * index, 16, 0, &value, block);
}

void bits_set_be24(u32 value, u8 *block, u32 index) {
    bits_field_put(8 * index, 24, 0, &value, block);
}

void bits_put_be16(u16 value, u16 *words, u32 index) {
    words[index] = static_cast<u16>(value >> 8);
    words[index + 1] = static_cast<u16>(value & 0xFF);
}

void bits_put_be24(u32 value, u16 *words, u32 index) {
    words[index] = static_cast<u16>((value >> 16) & 0xFF);
    words[index + 1] = static_cast<u16>((value >> 8) & 0xFF);
    words[index + 2] = static_cast<u16>(value & 0xFF);
}

u32 bits_get_be24_words(const u16 *words, u8 index) {
    const u8 i1 = static_cast<u8>(index + 1);
    const u8 i2 = static_cast<u8>(index + 2);
    return static_cast<u32>(words[index] & 0xFF) << 16 | static_cast<u32>(words[i1] & 0xFF) << 8 |
           static_cast<u32>(words[i2] & 0xFF);
}
