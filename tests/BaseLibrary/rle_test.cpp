// tests/BaseLibrary/rle_test.cpp: the run-length code: fixed blocks, round trips and a decoder
// that never writes past its capacity.
#include "BaseLibrary/rle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::vector<u8> encode(const std::vector<u8> &src) {
    std::vector<u8> out(src.size() + src.size() / 256 + 1 + 16, 0xEE);
    const u32 n = rle_encode(src.data(), out.data(), static_cast<u32>(src.size()));
    EXPECT_LE(n, src.size() + src.size() / 256 + 1);
    for (size_t i = n; i < out.size(); ++i) {
        EXPECT_EQ(out[i], 0xEE) << "written past the encoded length";
    }
    out.resize(n);
    return out;
}

std::vector<u8> decode(const std::vector<u8> &block, u32 capacity, u32 *consumed) {
    std::vector<u8> out(capacity + 16, 0xEE);
    u32 size = capacity;
    *consumed = rle_decode(block.data(), out.data(), static_cast<u32>(block.size()), &size);
    for (size_t i = capacity; i < out.size(); ++i) {
        EXPECT_EQ(out[i], 0xEE) << "written past the capacity";
    }
    out.resize(size);
    return out;
}

TEST(Rle, TenEqualBytes) {
    const std::vector<u8> src(10, 0x41);
    const auto block = encode(src);
    EXPECT_EQ(block, (std::vector<u8>{0x00, 0x00, 0x09, 0x41}));
    u32 consumed = 0;
    EXPECT_EQ(decode(block, 100, &consumed), src);
    EXPECT_EQ(consumed, 4u);
}

TEST(Rle, EmptyInput) {
    u8 dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(rle_encode(dst, dst, 0), 0u);
    EXPECT_EQ(dst[0], 0xEE);
    u32 size = 4;
    EXPECT_EQ(rle_decode(dst, dst, 0, &size), 0u);
    EXPECT_EQ(size, 0u);
}

TEST(Rle, EmitRunForms) {
    struct Case {
        u8 escape, value;
        u32 count;
        std::vector<u8> out;
    };
    const Case cases[] = {
        {0x00, 0x41, 1, {0x41}},
        {0x00, 0x41, 3, {0x41, 0x41, 0x41}},
        {0x00, 0x41, 4, {0x00, 0x03, 0x41}},
        {0x00, 0x41, 128, {0x00, 0x7F, 0x41}},
        {0x00, 0x41, 129, {0x00, 0x80, 0x80, 0x41}},
        {0x00, 0x41, 32768, {0x00, 0xFF, 0xFF, 0x41}},
        {0x07, 0x07, 1, {0x07, 0x00}},
        {0x07, 0x07, 3, {0x07, 0x02}},
        {0x07, 0x07, 4, {0x07, 0x03, 0x07}},
    };
    for (const Case &c : cases) {
        u8 dst[8] = {};
        const u32 end = rle_emit_run(dst, 1, c.escape, c.value, c.count);
        EXPECT_EQ(std::vector<u8>(dst + 1, dst + end), c.out) << c.count;
    }
}

// Every byte value occurs twice, 0x37 only once: it becomes the escape, and its one occurrence
// is written as escape, 0.
TEST(Rle, RarestByteIsTheEscape) {
    std::vector<u8> src;
    for (int v = 0; v < 256; ++v) {
        src.push_back(static_cast<u8>(v));
        if (v != 0x37) {
            src.push_back(static_cast<u8>(v));  // pairs: literals, no run items
        }
    }
    const auto block = encode(src);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0], 0x37);
    u32 escapes = 0;
    for (size_t i = 1; i < block.size(); ++i) {
        escapes += block[i] == 0x37;
    }
    EXPECT_EQ(escapes, 1u);
    const auto at = std::find(block.begin() + 1, block.end(), 0x37);
    ASSERT_NE(at + 1, block.end());
    EXPECT_EQ(at[1], 0x00);
    u32 consumed = 0;
    EXPECT_EQ(decode(block, static_cast<u32>(src.size()), &consumed), src);
    EXPECT_EQ(consumed, block.size());
    // A tie between values that do not occur: the smallest.
    EXPECT_EQ(encode({5, 5, 1, 0})[0], 2);
}

TEST(Rle, RoundTrips) {
    std::mt19937 rng(9);
    for (int t = 0; t < 300; ++t) {
        const u32 len = t < 10 ? t : rng() % (t % 10 == 0 ? 70000 : 600);
        const u32 alphabet = 1 + rng() % 6;
        std::vector<u8> src(len);
        for (u32 i = 0; i < len;) {
            const u32 run = 1 + (rng() % 4 == 0 ? rng() % 40000 : rng() % 5);
            const u8 v = static_cast<u8>(alphabet == 6 ? rng() : rng() % alphabet);
            for (u32 k = 0; k < run && i < len; ++k) {
                src[i++] = v;
            }
        }
        const auto block = encode(src);
        u32 consumed = 0;
        ASSERT_EQ(decode(block, len, &consumed), src) << "case " << t;
        ASSERT_EQ(consumed, block.size());
    }
}

// A short destination: decoding stops before the run that does not fit, and what came out is
// the start of the data.
TEST(Rle, DecodeStopsAtCapacity) {
    const std::vector<u8> src = {1, 2, 3, 3, 3, 3, 3, 3, 4, 5};
    const auto block = encode(src);  // E 1 2 E 5 3 4 5
    for (u32 cap = 0; cap <= src.size(); ++cap) {
        u32 consumed = 0;
        const auto out = decode(block, cap, &consumed);
        const u32 expected = cap < 2 ? cap : cap < 8 ? 2 : cap;
        EXPECT_EQ(out.size(), expected) << cap;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), src.begin()));
    }
}

TEST(Rle, CutOffItemsStop) {
    // E, then a run item cut after its count, after its high byte, and an escape at the end.
    const std::vector<std::vector<u8>> blocks = {
        {0x00, 0x41, 0x00, 0x05}, {0x00, 0x41, 0x00, 0x85, 0x01}, {0x00, 0x41, 0x00}};
    for (const auto &block : blocks) {
        u32 consumed = 0;
        const auto out = decode(block, 100, &consumed);
        EXPECT_EQ(out, (std::vector<u8>{0x41}));
        EXPECT_EQ(consumed, 2u);
    }
}

}  // namespace
