// tests/p25sig/bits_test.cpp: P25 block field access: octet-aligned values, arbitrary fields,
// the channel field, writes that leave the other bits alone, and the one-octet-per-word buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "p25sig/rx/bits.h"

TEST(P25Bits, ReadsCountFromTheFirstBitOfTheBlock) {
    const u8 b[12] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(bits_get_field(b, 20, 12), 0x678u);
    EXPECT_EQ(bits_get_field(b, 0, 1), 0u);
    EXPECT_EQ(bits_get_field(b, 3, 1), 1u);
    EXPECT_EQ(bits_get_field(b, 4, 32), 0x23456789u);
    EXPECT_EQ(bits_get_be16(b, 1), 0x3456u);
    EXPECT_EQ(bits_get_be24(b, 7), 0xF01122u) << "octets 7 to 9";
    EXPECT_EQ(bits_get_be32(b, 8), 0x11223344u);
    const u8 ch[2] = {0x1A, 0xBC};
    const P25Channel c = bits_get_channel(ch, 0);
    EXPECT_EQ(c.identifier, 1u);
    EXPECT_EQ(c.number, 0xABCu);
}

TEST(P25Bits, WritesLeaveTheOtherBitsAlone) {
    u8 b[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bits_set_be16(0x1234, b, 1);
    bits_set_be24(0xABCDEF, b, 3);
    const u8 want[6] = {0xFF, 0x12, 0x34, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(0, std::memcmp(b, want, 6));
    bits_set_be24(0x1000000 | 0x010203, b, 0);  // only the low 24 bits
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[3], 0xAB);
}

TEST(P25Bits, WordBuffersHoldOneOctetPerWord) {
    u16 w[256] = {};
    w[3] = 0xFF00;
    bits_put_be16(0x1234, w, 3);
    EXPECT_EQ(w[3], 0x12u) << "the high byte of the word is cleared";
    EXPECT_EQ(w[4], 0x34u);
    bits_put_be24(0xA1B2C3, w, 10);
    EXPECT_EQ(bits_get_be24_words(w, 10), 0xA1B2C3u);
    w[10] = 0x5AA1;  // only the low byte of each word counts
    EXPECT_EQ(bits_get_be24_words(w, 10), 0xA1B2C3u);
    w[254] = 0x01;
    w[255] = 0x02;
    w[0] = 0x03;
    EXPECT_EQ(bits_get_be24_words(w, 254), 0x010203u) << "the index wraps at 256";
}
