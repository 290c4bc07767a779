// tests/storage/db_image_test.cpp: the stored format of configuration database images, on images
// in memory: word and bit order, the layout rules, the lookup's results and the image check.
#include <gtest/gtest.h>

#include <vector>

#include "storage/db_image.h"
#include "tests/storage/db_test_images.h"

namespace {

TEST(DbImage, WordsAreHighByteFirstAndWideValuesLowWordFirst) {
    u8 b[4];
    db_put_u32(b, 0x11223344);
    EXPECT_EQ((std::vector<u8>{b, b + 4}), (std::vector<u8>{0x33, 0x44, 0x11, 0x22}));
    EXPECT_EQ(db_get_u32(b), 0x11223344u);
}

TEST(DbImage, BitFieldsOfEveryWidthAndStartKeepTheirNeighbours) {
    struct Case {
        u32 s;
        u32 width;
        u32 words;
    };
    const Case cases[] = {{0, 1, 1},   {15, 1, 1},  {15, 2, 2},  {0, 16, 1}, {1, 16, 2},
                          {14, 32, 3}, {0, 32, 2},  {8, 24, 2},  {9, 24, 3}, {3, 7, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bit " << c.s << " width " << c.width);
        EXPECT_EQ(db_bit_words(c.s, c.width), c.words);
        u8 words[6] = {0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A};
        u8 before[6];
        std::memcpy(before, words, 6);
        const u32 value = 0xC3A59621u & (c.width == 32 ? 0xFFFFFFFFu : (1u << c.width) - 1);
        db_bits_insert(words, c.s, c.width, value);
        EXPECT_EQ(db_bits_extract(words, c.s, c.width), value);
        // Bits outside the field are as they were.
        db_bits_insert(words, c.s, c.width, db_bits_extract(before, c.s, c.width));
        EXPECT_EQ(std::memcmp(words, before, 6), 0);
    }
    // 32 bits from bit 14: bits 14-15 of word 0, word 1, bits 0-13 of word 2.
    u8 w[6] = {};
    db_bits_insert(w, 14, 32, 0xFFFFFFFF);
    EXPECT_EQ(be16_get(w), 0xC000);
    EXPECT_EQ(be16_get(w + 2), 0xFFFF);
    EXPECT_EQ(be16_get(w + 4), 0x3FFF);
}

// A small image: record 3 with an 8-bit byte area of 5 elements and a 16-bit field, two
// instances; record 4 absent; highest record 5 (record 5 with 2 fields).
std::vector<u8> small_image(DbMemImage *img) {
    std::vector<u8> bytes(8 * 512);
    *img = DbMemImage{bytes.data(), static_cast<u32>(bytes.size()), 0, 0};
    db_mem_begin(img, 5);
    EXPECT_EQ(db_mem_add_record(img, 3, DbRecordDef{56, 2, 1, 2}), 0);
    EXPECT_EQ(db_mem_add_fields(img, 3, 0, 0, 1, DbFieldShape{8, 0, 5}), 0);
    EXPECT_EQ(db_mem_add_fields(img, 3, 0, 1, 1, DbFieldShape{16, 0, 1}), 0);
    EXPECT_EQ(db_mem_add_record(img, 5, DbRecordDef{8, 1, 0, 2}), 0);
    for (u16 i = 0; i < 5; ++i) {
        EXPECT_EQ(db_mem_write_field(img, db_field_id(0, 3, 0), 1, i, static_cast<u8>("ABCDE"[i])), 0);
    }
    db_mem_finish(img);
    return bytes;
}

TEST(DbImage, ByteNOfAByteAreaLiesAtAddressNXor1) {
    DbMemImage img;
    std::vector<u8> bytes = small_image(&img);
    // Record 3's header is the first record: at (5 + 4) * 4 = 36; data at 44, one prefix byte,
    // then instance 1 at bit 8 + 56 = 64: byte 8 of the data.
    EXPECT_EQ(db_get_u32(bytes.data() + 12 + 4 * 3), 36u / 2 - 1);
    const u8 *area = bytes.data() + 44 + 8;
    for (u32 n = 0; n < 5; ++n) {
        EXPECT_EQ(area[n ^ 1], static_cast<u8>("ABCDE"[n])) << n;
    }
    // The prefix byte (byte 0 of the data) is at the odd address.
    EXPECT_EQ(bytes[44 + 1], 1);
}

TEST(DbImage, LookupFindsTheHighestRecordAndReportsEachMissingPart) {
    DbMemImage img;
    std::vector<u8> bytes = small_image(&img);
    struct Case {
        u32 record;
        u32 field;
        u32 result;
    };
    const Case cases[] = {{3, 0, DB_LOOKUP_OK}, {5, 0, DB_LOOKUP_OK}, {6, 0, DB_RECORD_OUT_OF_RANGE},
                          {4, 0, DB_RECORD_ABSENT}, {3, 2, DB_FIELD_OUT_OF_RANGE}};
    for (const Case &c : cases) {
        u32 value = 0;
        const u32 r = db_mem_read_field(&img, db_field_id(0, c.record, c.field), 0, 0, &value);
        EXPECT_EQ(r == DB_LOOKUP_OK || r == 1 ? DB_LOOKUP_OK : r, c.result) << c.record << "." << c.field;
    }
    // Record 5's fields were never defined: their descriptors are erased and read as absent.
    u32 v = 0;
    EXPECT_EQ(db_mem_read_field(&img, db_field_id(0, 5, 0), 0, 0, &v), 1u);
    EXPECT_EQ(db_mem_read_field(&img, db_field_id(0, 3, 0), 1, 4, &v), 0u);
    EXPECT_EQ(v, static_cast<u32>('E'));
}

// Record 255 is a record like any other: absent or present, whatever the cache held before.
TEST(DbImage, Record255IsFoundOrAbsentLikeAnyOther) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "record 255 present" : "record 255 absent");
        std::vector<u8> bytes(8 * 512);
        DbMemImage img{bytes.data(), static_cast<u32>(bytes.size()), 0, 0};
        db_mem_begin(&img, 255);
        ASSERT_EQ(db_mem_add_record(&img, 1, DbRecordDef{16, 1, 1, 1}), 0);
        ASSERT_EQ(db_mem_add_fields(&img, 1, 0, 0, 1, DbFieldShape{16, 0, 1}), 0);
        ASSERT_EQ(db_mem_write_field(&img, db_field_id(0, 1, 0), 0, 0, 0x1111), 0);
        if (present) {
            ASSERT_EQ(db_mem_add_record(&img, 255, DbRecordDef{16, 2, 1, 1}), 0);
            ASSERT_EQ(db_mem_add_fields(&img, 255, 0, 0, 1, DbFieldShape{16, 0, 1}), 0);
            ASSERT_EQ(db_mem_write_field(&img, db_field_id(0, 255, 0), 1, 0, 0x2552), 0);
        }
        db_mem_finish(&img);
        const u32 want = present ? DB_LOOKUP_OK : DB_RECORD_ABSENT;
        // A fresh cache, then after record 1, then again after the answer for 255.
        const DbSource source = db_mem_source(&img);
        DbLookupCache cache{};
        ASSERT_TRUE(db_cache_start(source, &cache));
        u32 offset = 0;
        DbRecordHeader h{};
        DbDescriptorWord d{};
        const u32 id255 = db_field_id(0, 255, 0);
        EXPECT_EQ(db_cache_lookup(source, &cache, id255, &offset, &h, &d), want);
        EXPECT_EQ(db_cache_lookup(source, &cache, db_field_id(0, 1, 0), &offset, &h, &d), 0u);
        EXPECT_EQ(db_cache_lookup(source, &cache, id255, &offset, &h, &d), want);
        EXPECT_EQ(db_cache_lookup(source, &cache, id255, &offset, &h, &d), want);
        if (present) {
            EXPECT_EQ(h.instance_count, 2);
            EXPECT_EQ(offset, (db_get_u32(bytes.data() + 12 + 4 * 255) + 1) * 2);
        }
        u32 v = 0;
        EXPECT_EQ(db_mem_read_field(&img, db_field_id(0, 255, 0), 1, 0, &v), want);
        EXPECT_EQ(v, present ? 0x2552u : 0u);
        EXPECT_EQ(db_mem_read_field(&img, db_field_id(0, 1, 0), 0, 0, &v), 0u);
        EXPECT_EQ(v, 0x1111u);
    }
}

// A group's field count is stored in its prefix byte, where 255 marks "no more groups": a group
// of 255 fields could not be read back, so it is refused.
TEST(DbImage, AFieldGroupOf255FieldsIsRefused) {
    std::vector<u8> bytes(8 * 512);
    DbMemImage img{bytes.data(), static_cast<u32>(bytes.size()), 0, 0};
    db_mem_begin(&img, 3);
    ASSERT_EQ(db_mem_add_record(&img, 3, DbRecordDef{255, 1, 2, 255}), 0);
    EXPECT_EQ(db_mem_add_fields(&img, 3, 0, 0, 255, DbFieldShape{1, 0, 1}), 1);
    EXPECT_EQ(db_mem_add_fields(&img, 3, 0, 0, 254, DbFieldShape{1, 0, 1}), 0);
    EXPECT_EQ(db_mem_add_fields(&img, 3, 1, 254, 1, DbFieldShape{1, 0, 1}), 0);
}

TEST(DbImage, TheCheckRefusesAnotherFormatABadCheckWordAndHighestRecordZero) {
    DbMemImage img;
    std::vector<u8> bytes = small_image(&img);
    EXPECT_EQ(db_mem_check(&img), 5);
    struct Case {
        const char *name;
        void (*damage)(std::vector<u8> &);
    };
    const Case cases[] = {
        {"format 3", [](std::vector<u8> &b) { b[3] = 3; }},
        {"check word", [](std::vector<u8> &b) { b[0] ^= 0x80; }},
        {"a data bit", [](std::vector<u8> &b) { b[60] ^= 0x01; }},
        {"highest 0", [](std::vector<u8> &b) {
             DbMemImage zero{b.data(), static_cast<u32>(b.size()), 0, 0};
             db_mem_begin(&zero, 0);
             db_mem_finish(&zero);
         }},
    };
    for (const Case &c : cases) {
        std::vector<u8> copy = bytes;
        c.damage(copy);
        DbMemImage d{copy.data(), static_cast<u32>(copy.size()), 5, 0};
        EXPECT_EQ(db_mem_check(&d), 0) << c.name;
    }
}

TEST(DbImage, ErasedWordsAddNothingToTheChecksum) {
    std::vector<u8> erased(4 * 512, 0xFF);
    EXPECT_EQ(db_checksum_add(0x1234, erased.data(), erased.size()), 0x1234);
    const u8 words[4] = {0x00, 0x01, 0x12, 0x34};
    EXPECT_EQ(db_checksum_add(0, words, 4), 0x0002 + 0x1235);
}

TEST(DbImage, AHeaderNeverStartsWithFewerThanEightBytesLeftInItsBlock) {
    EXPECT_EQ(db_layout_align(504), 504u);
    EXPECT_EQ(db_layout_align(505), 512u);
    EXPECT_EQ(db_layout_align(508), 512u);
    EXPECT_EQ(db_layout_first(252), 1024u);
    EXPECT_EQ(db_layout_first(123), 512u);  // (123 + 4) * 4 = 508
    // A record of 8 header bytes + 60 instances of 64 bits and 3 descriptors: 488 + 12 bytes.
    const DbRecordDef def{64, 60, 0, 3};
    EXPECT_EQ(db_record_data_bytes(def), 488u);
    EXPECT_EQ(db_layout_next(0, def), 500u);
    EXPECT_EQ(db_layout_next(4, def), 504u);  // exactly 8 left
    EXPECT_EQ(db_layout_next(8, def), 512u);
}

TEST(DbImage, TheFieldCountsOfTheDescriptionsAreFoundByRecord) {
    EXPECT_EQ(db_descriptor_field_count(1, 21), 125);
    EXPECT_EQ(db_descriptor_field_count(1, 252), 6);
    EXPECT_EQ(db_descriptor_field_count(1, 3), 3);
    EXPECT_EQ(db_descriptor_field_count(1, 6), 0);
    EXPECT_EQ(db_descriptor_field_count(1, 39), 2);  // the info record
    EXPECT_EQ(db_descriptor_field_count(0, 47), 1);
    EXPECT_EQ(db_descriptor_field_count(3, 3), 5);
    EXPECT_EQ(db_descriptor_field_count(2, 248), 2);
}

TEST(DbImage, TheTestImagesPassTheirOwnCheck) {
    for (u32 n = 0; n < DB_COUNT; ++n) {
        std::vector<u8> b = dbtest::build_image(n);
        DbMemImage img{b.data(), static_cast<u32>(b.size()), 0, 0};
        EXPECT_NE(db_mem_check(&img), 0) << n;
    }
}

}  // namespace
