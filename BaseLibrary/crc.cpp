// BaseLibrary/crc.cpp
#include "BaseLibrary/crc.h"

#include <array>

#include "platform/byteorder.h"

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

// The reflected CRC-32's tables for slicing: table 0 is the byte-wise table; entry b of table k
// is the register after byte b followed by k zero bytes, so the bytes of a step are looked up
// independently and their entries XORed.
constexpr u32 kCrc32Slices = 16;
static constexpr std::array<std::array<u32, 256>, kCrc32Slices> crc_tables_lsb(u32 poly_reflected) {
    std::array<std::array<u32, 256>, kCrc32Slices> tables{};
    for (u32 b = 0; b < 256; ++b) {
        u32 r = b;
        for (int i = 0; i < 8; ++i) {
            r = (r & 1) != 0 ? (r >> 1) ^ poly_reflected : r >> 1;
        }
        tables[0][b] = r;
    }
    for (u32 k = 1; k < kCrc32Slices; ++k) {
        for (u32 b = 0; b < 256; ++b) {
            const u32 prev = tables[k - 1][b];
            tables[k][b] = (prev >> 8) ^ tables[0][prev & 0xFF];
        }
    }
    return tables;
}

// The CRC-9 register occupies the top 9 bits of a 16-bit value, so its entries are the 9-bit
// table shifted left by 7 and the byte step is the same as the CRC-16's.
static constexpr auto kCrc9Table = crc_table_msb<u16>(0x059, 9, 7);
static constexpr auto kCrc16Table = crc_table_msb<u16>(0x1021, 16, 0);
static constexpr auto kCrc32MsbTable = crc_table_msb<u32>(0x04C11DB7, 32, 0);
static constexpr auto kCrc32Tables = crc_tables_lsb(0xEDB88320);
static constexpr const std::array<u32, 256> &kCrc32Table = kCrc32Tables[0];

static_assert(kCrc16Table[1] == 0x1021 && kCrc16Table[255] == 0x1EF0);
static_assert(kCrc32MsbTable[1] == 0x04C11DB7 && kCrc32Table[1] == 0x77073096);
static_assert(kCrc32Tables[1][1] == 0x191B3141 && kCrc32Tables[7][255] == 0x264B06E6);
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

// Sixteen bytes a step (slicing by sixteen: 16 KB of tables, about six times the byte-wise
// speed and within half of zlib's; slicing by eight reaches only about two fifths of zlib's):
// the register is XORed into the first four bytes, and each byte's entry comes from the table of
// the number of bytes that follow it in the step. Words are read byte by byte in little-endian
// order, so the result depends neither on the host's byte order nor on the buffer's alignment;
// the bytes past the last whole step go one at a time.
u32 crc_crc32(const void *data, u32 len, u32 previous) {
    const u8 *p = static_cast<const u8 *>(data);
    const auto &t = kCrc32Tables;
    u32 r = ~previous;
    for (; len >= 16; len -= 16, p += 16) {
        const u32 a = r ^ le32_get(p);
        const u32 b = le32_get(p + 4);
        const u32 c = le32_get(p + 8);
        const u32 d = le32_get(p + 12);
        r = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    for (u32 i = 0; i < len; ++i) {
        r = (r >> 8) ^ kCrc32Table[(r ^ p[i]) & 0xFF];
    }
    return ~r;
}
