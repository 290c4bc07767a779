// BaseLibrary/crc.cpp
#include "BaseLibrary/crc.h"

#include <array>

// The standard byte-wise table of an MSB-first polynomial of width bits (8 to 32): entry b is
// the register after shifting b, placed in the top byte, through eight steps.
template <typename T>
static constexpr std::array<T, 256> crc_table_msb(u32 poly, u32 width, u32 align_left) {
    std::array<T, 256> table{};
    const u64 top = u64{1} << (width - 1);
    const u64 mask = (top << 1) - 1;
    for (u32 b = 0; b < 256; ++b) {
        u64 r = u64{b} << (width - 8);
        for (int i = 0; i < 8; ++i) {
            r = (r & top) != 0 ? ((r << 1) ^ poly) & mask : (r << 1) & mask;
        }
        table[b] = static_cast<T>(r << align_left);
    }
    return table;
}

static constexpr std::array<u32, 256> crc_table_lsb(u32 poly_reflected) {
    std::array<u32, 256> table{};
    for (u32 b = 0; b < 256; ++b) {
        u32 r = b;
        for (int i = 0; i < 8; ++i) {
            r = (r & 1) != 0 ? (r >> 1) ^ poly_reflected : r >> 1;
        }
        table[b] = r;
    }
    return table;
}

// The CRC-9 register occupies the top 9 bits of a 16-bit value, so its entries are the 9-bit
// table shifted left by 7 and the byte step is the same as the CRC-16's.
static constexpr auto kCrc9Table = crc_table_msb<u16>(0x059, 9, 7);
static constexpr auto kCrc16Table = crc_table_msb<u16>(0x1021, 16, 0);
static constexpr auto kCrc32MsbTable = crc_table_msb<u32>(0x04C11DB7, 32, 0);
static constexpr auto kCrc32Table = crc_table_lsb(0xEDB88320);

static_assert(kCrc16Table[1] == 0x1021 && kCrc16Table[255] == 0x1EF0);
static_assert(kCrc32MsbTable[1] == 0x04C11DB7 && kCrc32Table[1] == 0x77073096);
static_assert(kCrc9Table[1] == 0x059 << 7);

static inline u16 crc16_step(const std::array<u16, 256> &table, u16 r, u8 byte) {
    return static_cast<u16>((r << 8) ^ table[(byte ^ (r >> 8)) & 0xFF]);
}

u16 crc_crc9(const void *data, u32 len, u16 previous) {
    const u8 *p = static_cast<const u8 *>(data);
    u16 r = static_cast<u16>((~previous & 0x1FF) << 7);
    for (u32 i = 0; i < len; ++i) {
        r = crc16_step(kCrc9Table, r, p[i]);
    }
    return static_cast<u16>(~(r >> 7) & 0x1FF);
}

u16 crc_crc9_words(const u16 *words, u32 count, u16 previous) {
    u16 r = static_cast<u16>((~previous & 0x1FF) << 7);
    for (u32 i = 0; i < count; ++i) {
        r = crc16_step(kCrc9Table, r, static_cast<u8>(words[i]));
    }
    return static_cast<u16>(~(r >> 7) & 0x1FF);
}

u16 crc_crc16_update(const void *data, u32 len, u16 previous) {
    const u8 *p = static_cast<const u8 *>(data);
    u16 r = static_cast<u16>(~previous);
    for (u32 i = 0; i < len; ++i) {
        r = crc16_step(kCrc16Table, r, p[i]);
    }
    return static_cast<u16>(~r);
}

u16 crc_crc16_ccitt(const void *data, u32 len) { return crc_crc16_update(data, len, 0xFFFF); }

u16 crc_crc16_words_update(const u16 *words, u32 count, u16 previous) {
    u16 r = static_cast<u16>(~previous);
    for (u32 i = 0; i < count; ++i) {
        r = crc16_step(kCrc16Table, r, static_cast<u8>(words[i]));
    }
    return static_cast<u16>(~r);
}

u16 crc_crc16_words(const u16 *words, u32 count) {
    return crc_crc16_words_update(words, count, 0xFFFF);
}

u32 crc_crc32_msb_update(const void *data, u32 len, u32 previous, u32 mask) {
    const u8 *p = static_cast<const u8 *>(data);
    u32 r = previous ^ mask;
    for (u32 i = 0; i < len; ++i) {
        r = (r << 8) ^ kCrc32MsbTable[(p[i] ^ (r >> 24)) & 0xFF];
    }
    return r ^ mask;
}

u32 crc_crc32_msb(const void *data, u32 len) {
    return crc_crc32_msb_update(data, len, 0xFFFFFFFF, 0xFFFFFFFF);
}

u32 crc_crc32(const void *data, u32 len, u32 previous) {
    const u8 *p = static_cast<const u8 *>(data);
    u32 r = ~previous;
    for (u32 i = 0; i < len; ++i) {
        r = (r >> 8) ^ kCrc32Table[(r ^ p[i]) & 0xFF];
    }
    return ~r;
}
