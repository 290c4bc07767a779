// tests/BaseLibrary/tea_test.cpp: TEA against the published test vectors (the words are the
// vectors' bytes read big-endian), and deciphering as the inverse.
#include "BaseLibrary/tea.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct TeaVector {
    u32 key[4];
    u32 plain[2];
    u32 cipher[2];
};
const TeaVector kVectors[] = {
    {{0, 0, 0, 0}, {0, 0}, {0x41EA3A0A, 0x94BAA940}},
    {{0, 0, 0, 0}, {0x01020304, 0x05060708}, {0x6A2F9CF3, 0xFCCF3C55}},
    {{0x01234567, 0x12345678, 0x23456789, 0x3456789A}, {0, 0}, {0x34E943B0, 0x900F5DCB}},
    {{0x01234567, 0x12345678, 0x23456789, 0x3456789A},
     {0x01020304, 0x05060708},
     {0x773DC179, 0x878A81C0}},
};

TEST(Tea, PublishedVectors) {
    for (const TeaVector &v : kVectors) {
        u32 block[2] = {v.plain[0], v.plain[1]};
        crypto_tea_encipher(block, v.key);
        EXPECT_EQ(block[0], v.cipher[0]);
        EXPECT_EQ(block[1], v.cipher[1]);
        crypto_tea_decipher(block, v.key);
        EXPECT_EQ(block[0], v.plain[0]);
        EXPECT_EQ(block[1], v.plain[1]);
    }
}

TEST(Tea, DecipherInvertsEncipher) {
    std::mt19937 rng(77);
    for (int i = 0; i < 1000; ++i) {
        const u32 key[4] = {static_cast<u32>(rng()), static_cast<u32>(rng()),
                            static_cast<u32>(rng()), static_cast<u32>(rng())};
        const u32 plain[2] = {static_cast<u32>(rng()), static_cast<u32>(rng())};
        u32 block[2] = {plain[0], plain[1]};
        crypto_tea_encipher(block, key);
        EXPECT_FALSE(block[0] == plain[0] && block[1] == plain[1]);
        crypto_tea_decipher(block, key);
        ASSERT_EQ(block[0], plain[0]);
        ASSERT_EQ(block[1], plain[1]);
    }
}

}  // namespace
