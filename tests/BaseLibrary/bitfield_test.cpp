// tests/BaseLibrary/bitfield_test.cpp: bit fields, copies and shifts against a bit-by-bit model of
// the air order (bit 0 the most significant bit of byte 0), words and fixed-point scaling.
#include "BaseLibrary/bitfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"

namespace {

int bit_at(const std::vector<u8> &b, u32 i) { return (b[i / 8] >> (7 - i % 8)) & 1; }
void set_bit(std::vector<u8> &b, u32 i, int v) {
    b[i / 8] = static_cast<u8>(v ? b[i / 8] | 0x80 >> (i % 8) : b[i / 8] & ~(0x80 >> (i % 8)));
}
u64 model_get(const std::vector<u8> &b, u32 at, u32 n) {
    u64 v = 0;
    for (u32 i = 0; i < n; ++i) {
        v = v << 1 | static_cast<u64>(bit_at(b, at + i));
    }
    return v;
}
void model_put(std::vector<u8> &b, u32 at, u32 n, u64 v) {
    for (u32 i = 0; i < n; ++i) {
        set_bit(b, at + i, static_cast<int>(v >> (n - 1 - i) & 1));
    }
}
std::vector<u8> random_block(std::mt19937 &rng, size_t n) {
    std::vector<u8> b(n);
    for (u8 &x : b) {
        x = static_cast<u8>(rng());
    }
    return b;
}

TEST(BitField, SpecExamples) {
    u8 block[4] = {};
    const u16 value = 0xABC;
    bits_field_put(4, 12, 0, &value, block);
    EXPECT_EQ(block[0], 0x0A);
    EXPECT_EQ(block[1], 0xBC);
    u32 out = 0;
    bits_field_get(4, 12, 0, block, &out, 4);
    EXPECT_EQ(out, 0xABCu);
    // 5 bits at bit 1 touch bits 1 to 5 of byte 0 only.
    u8 ones[2] = {0xFF, 0xFF};
    const u8 zero = 0;
    bits_field_put(1, 5, 0, &zero, ones);
    EXPECT_EQ(ones[0], 0x83);
    EXPECT_EQ(ones[1], 0xFF);
}

TEST(BitField, GetAndPutMatchTheModel) {
    std::mt19937 rng(21);
    for (int t = 0; t < 20000; ++t) {
        const u32 nbits = 1 + rng() % 64;
        const u32 at = rng() % (BITS_FIELD_BLOCK_BYTES * 8 - nbits + 1);
        auto block = random_block(rng, BITS_FIELD_BLOCK_BYTES + 8);
        const u64 expected = model_get(block, at, nbits);
        // Value mode into every width: the value cut to the width.
        u64 w8 = ~0ull;
        bits_field_get(at, nbits, 0, block.data(), &w8, 8);
        ASSERT_EQ(w8, expected) << at << "+" << nbits;
        u32 w4 = ~0u;
        bits_field_get(at, nbits, 0, block.data(), &w4, 4);
        ASSERT_EQ(w4, static_cast<u32>(expected));
        u16 w2 = 0xFFFF;
        bits_field_get(at, nbits, 0, block.data(), &w2, 2);
        ASSERT_EQ(w2, static_cast<u16>(expected));
        u8 w1 = 0xFF;
        bits_field_get(at, nbits, 0, block.data(), &w1, 1);
        ASSERT_EQ(w1, static_cast<u8>(expected));
        // Byte mode: right-aligned bytes.
        u8 bytes[9] = {};
        bits_field_get(at, nbits, 1, block.data(), bytes, 0);
        const u32 nb = (nbits + 7) / 8;
        u64 from_bytes = 0;
        for (u32 i = 0; i < nb; ++i) {
            from_bytes = from_bytes << 8 | bytes[i];
        }
        ASSERT_EQ(from_bytes, expected);
        // Put a new value: the field changes, nothing else does.
        const u64 v = (u64{rng()} << 32 | rng());
        auto model = block;
        model_put(model, at, nbits, v);
        if (nbits <= 8) {
            const u8 x = static_cast<u8>(v);
            bits_field_put(at, nbits, 0, &x, block.data());
        } else if (nbits <= 16) {
            const u16 x = static_cast<u16>(v);
            bits_field_put(at, nbits, 0, &x, block.data());
        } else if (nbits <= 32) {
            const u32 x = static_cast<u32>(v);
            bits_field_put(at, nbits, 0, &x, block.data());
        } else {
            bits_field_put(at, nbits, 0, &v, block.data());
        }
        ASSERT_EQ(block, model) << at << "+" << nbits;
        // Byte mode put of what byte mode get gave restores the old field.
        bits_field_put(at, nbits, 1, bytes, block.data());
        ASSERT_EQ(model_get(block, at, nbits), expected);
    }
}

class BitFieldEvents : public BaseLibTest {};

TEST_F(BitFieldEvents, RefusalsAreRecorded) {
    u8 block[300];
    std::memset(block, 0x5A, sizeof block);
    u64 out = 0x1111;
    const u64 value = 0;
    struct Case {
        void (*act)(u8 *, u64 *, const u64 *);
        s32 line;  // 0: any line
    };
    const Case cases[] = {
        {[](u8 *b, u64 *o, const u64 *) { bits_field_get(0, 65, 0, b, o, 8); },
         BITS_EVLOG_GET_TOO_LONG},
        {[](u8 *b, u64 *o, const u64 *) { bits_field_get(0, 8, 0, b, o, 3); },
         BITS_EVLOG_GET_WIDTH},
        {[](u8 *b, u64 *, const u64 *v) { bits_field_put(0, 65, 0, v, b); },
         BITS_EVLOG_PUT_TOO_LONG},
        {[](u8 *b, u64 *o, const u64 *) { bits_field_get(2041, 8, 0, b, o, 8); }, 0},
        {[](u8 *b, u64 *, const u64 *v) { bits_field_put(2047, 2, 0, v, b); }, 0},
        {[](u8 *, u64 *, const u64 *) { EXPECT_EQ(bits_keep_low(0xFF, 9), 0); },
         BITS_EVLOG_KEEP_LOW},
        {[](u8 *, u64 *, const u64 *) { EXPECT_EQ(bits_keep_high(0xFF, 9), 0); },
         BITS_EVLOG_KEEP_HIGH},
    };
    for (const Case &c : cases) {
        evlog_test_clear();
        c.act(block, &out, &value);
        ASSERT_EQ(evlog_test_count(), 1u);
        if (c.line != 0) {
            EXPECT_EQ(last_event_line(), c.line);
        }
    }
    EXPECT_EQ(out, 0x1111u);  // nothing stored
    for (u8 b : block) {
        ASSERT_EQ(b, 0x5A);  // nothing written
    }
    // The last byte of the 256 is still in reach.
    bits_field_get(2040, 8, 0, block, &out, 8);
    EXPECT_EQ(out, 0x5Au);
}

TEST(BitField, KeepMasks) {
    for (u32 n = 0; n <= 8; ++n) {
        EXPECT_EQ(bits_keep_low(0xFF, n), (1u << n) - 1) << n;
        EXPECT_EQ(bits_keep_high(0xFF, n), static_cast<u8>(0xFF00u >> n)) << n;
    }
    EXPECT_EQ(bits_keep_low(0xA5, 4), 0x05);
    EXPECT_EQ(bits_keep_high(0xA5, 4), 0xA0);
}

TEST(BitField, ShiftsMatchTheModel) {
    std::mt19937 rng(4);
    for (u32 len : {0u, 1u, 2u, 5u, 17u}) {
        for (u32 count = 0; count <= len * 8 + 9; ++count) {
            const auto block = random_block(rng, len);
            auto left = block, right = block;
            bits_shift_left(left.data(), len, count);
            bits_shift_right(right.data(), len, count);
            for (u32 i = 0; i < len * 8; ++i) {
                ASSERT_EQ(bit_at(left, i), i + count < len * 8 ? bit_at(block, i + count) : 0);
                ASSERT_EQ(bit_at(right, i), i >= count ? bit_at(block, i - count) : 0);
            }
        }
    }
}

TEST(BitField, CopyMatchesTheModel) {
    std::mt19937 rng(8);
    for (int t = 0; t < 3000; ++t) {
        const auto src = random_block(rng, 40);
        auto dst = random_block(rng, 40);
        const u32 n = rng() % 200, s = rng() % (320 - n + 1), d = rng() % (320 - n + 1);
        auto model = dst;
        for (u32 i = 0; i < n; ++i) {
            set_bit(model, d + i, bit_at(src, s + i));
        }
        bits_copy(src.data(), s, dst.data(), d, n);
        ASSERT_EQ(dst, model) << s << " -> " << d << " x " << n;
    }
}

TEST(BitField, PutU16) {
    std::vector<u8> block(4, 0xFF);
    bits_put_u16(0x0000, block.data(), 6, 16);
    EXPECT_EQ(block, (std::vector<u8>{0xFC, 0x00, 0x03, 0xFF}));
    bits_put_u16(0x1235, block.data(), 0, 3);  // the low 3 bits: 101
    EXPECT_EQ(block[0], 0xBC);
    const auto before = block;
    bits_put_u16(0, block.data(), 0, 0);
    bits_put_u16(0, block.data(), 0, 17);
    EXPECT_EQ(block, before);
}

TEST(BitField, BytesAndWords) {
    const u8 bytes[7] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    u16 w16[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    bits_bytes_to_u16s(bytes, w16, 7);
    EXPECT_EQ(std::vector<u16>(w16, w16 + 4), (std::vector<u16>{0x0102, 0x0304, 0x0506, 0x0700}));
    u32 w32[2] = {};
    bits_bytes_to_u32s(bytes, w32, 7);
    EXPECT_EQ(w32[0], 0x01020304u);
    EXPECT_EQ(w32[1], 0x05060700u);
    u8 back[8];
    std::memset(back, 0xEE, sizeof back);
    bits_u16s_to_bytes(w16, back, 7);
    EXPECT_EQ(0, std::memcmp(back, bytes, 7));
    EXPECT_EQ(back[7], 0xEE);
    std::memset(back, 0xEE, sizeof back);
    bits_u32s_to_bytes(w32, back, 5);
    EXPECT_EQ(0, std::memcmp(back, bytes, 5));
    EXPECT_EQ(back[5], 0xEE);
}

TEST(BitField, Width64AndScalePair) {
    const std::pair<s64, u32> widths[] = {{0, 1},    {-1, 1},   {1, 2},         {127, 8},
                                          {128, 9},  {-128, 8}, {-129, 9},      {INT64_MAX, 64},
                                          {INT64_MIN, 64}};
    for (const auto &[v, w] : widths) {
        EXPECT_EQ(bits_width64(v), w) << v;
    }
    s64 a = 1000, b = -300;  // 11 bits and 10 bits
    bits_scale_pair64(&a, &b, 8);
    EXPECT_EQ(a, 1000 >> 3);
    EXPECT_EQ(b, -300 >> 3);
    a = 100;
    b = 3;
    bits_scale_pair64(&a, &b, 8);  // fits: unchanged
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 3);
    a = INT64_MIN;
    b = INT64_MAX;
    bits_scale_pair64(&a, &b, 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 0);
}

}  // namespace
