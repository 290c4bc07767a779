// tests/BaseLibrary/crc_test.cpp: the four CRCs against the catalogue's check values and against
// independent implementations (zlib, crcmod, a bit-wise CRC-9) over random buffers.
#include "BaseLibrary/crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "crc_oracle.h"

namespace {

const u8 kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
const u16 kCheckWords[] = {0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039};
// The word variants take the low byte only: the high bytes must not matter.
const u16 kCheckWordsHigh[] = {0xFF31, 0x1232, 0x8033, 0x0134, 0xA535, 0x5A36, 0x7F37, 0x0038,
                               0xFF39};

TEST(Crc, CatalogueCheckValues) {
    EXPECT_EQ(crc_crc16_ccitt(kCheck, 9), 0xCE3C);
    EXPECT_EQ(crc_crc16_update(kCheck, 9, 0xFFFF), 0xCE3C);
    EXPECT_EQ(crc_crc32_msb(kCheck, 9), 0x765E7680u);
    EXPECT_EQ(crc_crc32(kCheck, 9, 0), 0xCBF43926u);
    EXPECT_EQ(crc_crc9(kCheck, 9, 0x1FF), 0x0E3);
    EXPECT_EQ(crc_crc9(kCheck, 9, 0), 0x05C);
}

TEST(Crc, WordVariantsTakeTheLowByte) {
    for (const u16 *words : {kCheckWords, kCheckWordsHigh}) {
        EXPECT_EQ(crc_crc16_words(words, 9), 0xCE3C);
        EXPECT_EQ(crc_crc16_words_update(words, 9, 0xFFFF), 0xCE3C);
        EXPECT_EQ(crc_crc9_words(words, 9, 0x1FF), 0x0E3);
        EXPECT_EQ(crc_crc9_words(words, 9, 0), 0x05C);
    }
}

TEST(Crc, EmptyInputReturnsThePreviousValue) {
    EXPECT_EQ(crc_crc16_ccitt(kCheck, 0), 0xFFFF);
    EXPECT_EQ(crc_crc32(kCheck, 0, 0), 0u);
    EXPECT_EQ(crc_crc32_msb(kCheck, 0), 0xFFFFFFFFu);
    for (u16 prev : {0x0000, 0x1234, 0xFFFF}) {
        EXPECT_EQ(crc_crc16_update(kCheck, 0, prev), prev);
        EXPECT_EQ(crc_crc16_words_update(kCheckWords, 0, prev), prev);
        EXPECT_EQ(crc_crc9(kCheck, 0, prev & 0x1FF), prev & 0x1FF);
        EXPECT_EQ(crc_crc9_words(kCheckWords, 0, prev & 0x1FF), prev & 0x1FF);
    }
    for (u32 prev : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        EXPECT_EQ(crc_crc32(kCheck, 0, prev), prev);
        EXPECT_EQ(crc_crc32_msb_update(kCheck, 0, prev, 0xFFFFFFFF), prev);
        EXPECT_EQ(crc_crc32_msb_update(kCheck, 0, prev, 0), prev);
    }
}

// A mask other than all ones: register start and final XOR both follow it. With mask 0 the
// CRC-32/MPEG-2 parameters result (register 0xFFFFFFFF from previous 0xFFFFFFFF, no final XOR).
TEST(Crc, Crc32MsbMask) {
    EXPECT_EQ(crc_crc32_msb_update(kCheck, 9, 0xFFFFFFFF, 0), 0x0376E6E7u);  // CRC-32/MPEG-2
    EXPECT_EQ(crc_crc32_msb_update(kCheck, 9, 0, 0xFFFFFFFF), 0xFC891918u);  // CRC-32/BZIP2
}

// Every oracle buffer, whole and cut into random pieces chained through the update operations.
TEST(Crc, RandomBuffersInRandomPiecesMatchTheOracles) {
    std::mt19937 rng(1234);
    for (const CrcOracleCase &c : kCrcOracleCases) {
        SCOPED_TRACE(testing::Message() << "buffer of " << c.len << " bytes");
        std::vector<u16> words(c.data, c.data + c.len);
        for (u16 &w : words) {
            w = static_cast<u16>(w | (rng() & 0xFF00));
        }
        for (int round = 0; round < 20; ++round) {
            // Cut points: round 0 takes the whole buffer in one piece.
            std::vector<u32> cuts{0, c.len};
            const u32 pieces = round == 0 ? 0 : rng() % 6;
            for (u32 i = 0; i < pieces && c.len > 0; ++i) {
                cuts.push_back(rng() % (c.len + 1));
            }
            std::sort(cuts.begin(), cuts.end());
            u16 crc9 = 0x1FF, crc9w = 0x1FF, crc16 = 0xFFFF, crc16w = 0xFFFF;
            u32 msb = 0xFFFFFFFF, crc32 = 0;
            for (size_t i = 0; i + 1 < cuts.size(); ++i) {
                const u32 at = cuts[i], n = cuts[i + 1] - cuts[i];
                crc9 = crc_crc9(c.data + at, n, crc9);
                crc9w = crc_crc9_words(words.data() + at, n, crc9w);
                crc16 = crc_crc16_update(c.data + at, n, crc16);
                crc16w = crc_crc16_words_update(words.data() + at, n, crc16w);
                msb = crc_crc32_msb_update(c.data + at, n, msb, 0xFFFFFFFF);
                crc32 = crc_crc32(c.data + at, n, crc32);
            }
            ASSERT_EQ(crc9, c.crc9);
            ASSERT_EQ(crc9w, c.crc9);
            ASSERT_EQ(crc16, c.crc16);
            ASSERT_EQ(crc16w, c.crc16);
            ASSERT_EQ(msb, c.crc32_msb);
            ASSERT_EQ(crc32, c.crc32);
        }
        EXPECT_EQ(crc_crc16_ccitt(c.data, c.len), c.crc16);
        EXPECT_EQ(crc_crc16_words(words.data(), c.len), c.crc16);
        EXPECT_EQ(crc_crc32_msb(c.data, c.len), c.crc32_msb);
    }
}

}  // namespace
