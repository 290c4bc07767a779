// tests/storage/db_test_images.h: configuration database images for the reader's tests, the
// fuzz target's seeds and the benchmark, built with the shared format code (storage/db_image.h),
// and the way a booted test puts them into the block manager's volumes.
//
// Every image holds its info record (schema version, info text, schema identifier) and what the
// start-up reads when the database is open (database 0: the converter offset 81.0; database 1:
// the language text 34.25). Database 1 also holds record 5, the widths table below, in three
// instances, and record 7, a sorted key column.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "storage/db_image.h"

namespace dbtest {

// One field of record 5 of database 1: its shape and the value of element `element` of each
// instance (the test writes and reads these).
struct WidthCase {
    const char *name;
    u8 field;
    u8 width;
    u16 count;        // fixed count (or largest behind a prefix)
    u8 prefix;        // length-prefix bytes
    u16 element;
    u32 value[3];     // per instance, as stored (width bits)
    bool is_signed;
    u32 expect[3];    // what db_read_field returns
};

// Fields in field order, one group each; their bit offsets follow from the widths: field 0 holds
// bits 0-13, so field 1 (32 bits) starts at bit 14 and spans three words; field 3 is bit 15 of
// word 2.
inline const std::vector<WidthCase> &width_cases() {
    static const std::vector<WidthCase> cases = {
        {"14-bit at 0", 0, 14, 1, 0, 0, {0x3FFF, 0x1234, 0}, false, {0x3FFF, 0x1234, 0}},
        {"32-bit at 14, three words", 1, 32, 1, 0, 0,
         {0xDEADBEEF, 0x80000001, 0xFFFFFFFF}, false, {0xDEADBEEF, 0x80000001, 0xFFFFFFFF}},
        {"1-bit at 46", 2, 1, 1, 0, 0, {1, 0, 1}, false, {1, 0, 1}},
        {"1-bit at bit 15 of a word", 3, 1, 1, 0, 0, {1, 1, 0}, false, {1, 1, 0}},
        {"signed 4-bit", 4, 4, 1, 0, 0, {0xF, 0x7, 0x8}, true, {0xFFFFFFFF, 7, 0xFFFFFFF8}},
        {"unsigned 4-bit", 5, 4, 1, 0, 0, {0xF, 0x7, 0x8}, false, {15, 7, 8}},
        {"7-bit", 6, 7, 1, 0, 0, {0x7F, 0x41, 0}, false, {0x7F, 0x41, 0}},
        {"13-bit", 7, 13, 1, 0, 0, {0x1ABC, 1, 0x1000}, false, {0x1ABC, 1, 0x1000}},
        {"signed 16-bit", 8, 16, 1, 0, 0, {0x8000, 0x7FFF, 0xFFFE}, true,
         {0xFFFF8000, 0x7FFF, 0xFFFFFFFE}},
        {"31-bit", 9, 31, 1, 0, 0, {0x7FFFFFFF, 0x2AAAAAAA, 5}, false, {0x7FFFFFFF, 0x2AAAAAAA, 5}},
        {"24-bit array element 2", 10, 24, 3, 0, 2, {0xABCDEF, 0x000001, 0xFFFFFF}, false,
         {0xABCDEF, 0x000001, 0xFFFFFF}},
        {"8-bit array behind a 1-byte prefix, element 4", 11, 8, 9, 1, 4, {0x11, 0x22, 0xFE},
         false, {0x11, 0x22, 0xFE}},
        {"32-bit array behind a 2-byte prefix, element 1", 12, 32, 2, 2, 1,
         {0x01020304, 0xF0E0D0C0, 0}, false, {0x01020304, 0xF0E0D0C0, 0}},
    };
    return cases;
}

constexpr u8 WIDTHS_RECORD = 5;
constexpr u8 TEXT_FIELD_7 = 13;    // 7-bit text, count 12 behind a 1-byte prefix
constexpr u8 TEXT_FIELD_8 = 14;    // 8-bit byte area, fixed count 5
constexpr u8 TEXT_FIELD_16 = 15;   // 16-bit text, count 6 behind a 1-byte prefix
constexpr u8 ABSENT_FIELD = 16;    // within the field count, never defined
constexpr u8 WIDTHS_FIELDS = 17;
constexpr u8 KEYS_RECORD = 7;      // field 0: 16-bit keys in ascending order
inline const std::vector<u32> &keys() {
    static const std::vector<u32> k = {1, 3, 3, 5, 9, 9, 9, 12, 40, 41};
    return k;
}
inline const char *text_of(u32 instance) {
    static const char *texts[3] = {"Fire Main", "ABC", ""};
    return texts[instance];
}
inline const char *bytes_of(u32 instance) {
    static const char *b[3] = {"ABCDE", "vwxyz", "\x01\x02\x03\x04\x05"};
    return b[instance];
}
inline const std::u16string &utf16_of(u32 instance) {
    static const std::u16string t[3] = {u"Caf\u00e9", u"\u20ac1", u"x"};
    return t[instance];
}

// Options of a damaged image.
struct Damage {
    std::string info_text;     // empty: the expected one
    bool bad_check_word = false;
    bool highest_zero = false;
    u16 version_delta = 0;
};

// filler_blocks: database 1 also holds record 100, about that many blocks of data (to measure
// the open, whose checksum reads every present block).
inline std::vector<u8> build_image(u32 n, const Damage &damage = {}, u32 widths_value_xor = 0,
                                   u32 filler_blocks = 0) {
    std::vector<u8> bytes(DB_VOLUME_BLOCKS[n] * DB_BLOCK_BYTES);
    DbMemImage img{bytes.data(), static_cast<u32>(bytes.size()), 0, 0};
    const DbDescriptor &d = DB_DESCRIPTORS[n];
    if (damage.highest_zero) {
        db_mem_begin(&img, 0);
        db_mem_finish(&img);
        return bytes;
    }
    const u8 highest = n == 1 ? 252 : (n == 2 ? 248 : 90);
    db_mem_begin(&img, highest);
    auto ok = [](int r) {
        if (r != 0) {
            std::abort();
        }
    };
    auto id = [n](u32 record, u32 field) { return db_field_id(n, record, field); };

    // The widths record first, so that it sits in the first blocks.
    if (n == 1) {
        u32 bits = 0;
        for (const WidthCase &c : width_cases()) {
            bits += c.prefix * 8u + c.count * u32{c.width};
        }
        bits += 8 + 12 * 7 + 5 * 8 + 8 + 6 * 16;
        ok(db_mem_add_record(&img, WIDTHS_RECORD,
                             DbRecordDef{static_cast<u16>(bits), 3, 2, WIDTHS_FIELDS}));
        for (const WidthCase &c : width_cases()) {
            ok(db_mem_add_fields(&img, WIDTHS_RECORD, 0, c.field, 1,
                                 DbFieldShape{c.width, c.prefix, c.count}));
        }
        ok(db_mem_add_fields(&img, WIDTHS_RECORD, 1, TEXT_FIELD_7, 1, DbFieldShape{7, 1, 12}));
        ok(db_mem_add_fields(&img, WIDTHS_RECORD, 1, TEXT_FIELD_8, 1, DbFieldShape{8, 0, 5}));
        ok(db_mem_add_fields(&img, WIDTHS_RECORD, 1, TEXT_FIELD_16, 1, DbFieldShape{16, 1, 6}));
        for (u16 k = 0; k < 3; ++k) {
            for (const WidthCase &c : width_cases()) {
                const u32 f = id(WIDTHS_RECORD, c.field);
                if (c.prefix != 0) {
                    ok(db_mem_write_count(&img, f, k, c.count));
                }
                ok(db_mem_write_field(&img, f, k, c.element, c.value[k] ^ widths_value_xor));
            }
            const std::string t = text_of(k);
            ok(db_mem_write_count(&img, id(WIDTHS_RECORD, TEXT_FIELD_7), k,
                                  static_cast<u32>(t.size())));
            for (u16 i = 0; i < t.size(); ++i) {
                ok(db_mem_write_field(&img, id(WIDTHS_RECORD, TEXT_FIELD_7), k, i,
                                      static_cast<u8>(t[i])));
            }
            for (u16 i = 0; i < 5; ++i) {
                ok(db_mem_write_field(&img, id(WIDTHS_RECORD, TEXT_FIELD_8), k, i,
                                      static_cast<u8>(bytes_of(k)[i])));
            }
            const std::u16string &u = utf16_of(k);
            ok(db_mem_write_count(&img, id(WIDTHS_RECORD, TEXT_FIELD_16), k,
                                  static_cast<u32>(u.size())));
            for (u16 i = 0; i < u.size(); ++i) {
                ok(db_mem_write_field(&img, id(WIDTHS_RECORD, TEXT_FIELD_16), k, i, u[i]));
            }
        }
        ok(db_mem_add_record(&img, KEYS_RECORD,
                             DbRecordDef{16, static_cast<u16>(keys().size()), 1, 1}));
        ok(db_mem_add_fields(&img, KEYS_RECORD, 0, 0, 1, DbFieldShape{16, 0, 1}));
        for (u16 k = 0; k < keys().size(); ++k) {
            ok(db_mem_write_field(&img, id(KEYS_RECORD, 0), k, 0, keys()[k]));
        }
        if (filler_blocks != 0) {
            const u16 count = static_cast<u16>(filler_blocks * 512 * 8 / 4000);
            ok(db_mem_add_record(&img, 100, DbRecordDef{4000, count, 1, 1}));
            ok(db_mem_add_fields(&img, 100, 0, 0, 1, DbFieldShape{32, 0, 125}));
            for (u16 k = 0; k < count; ++k) {
                for (u16 e = 0; e < 125; e += 5) {
                    ok(db_mem_write_field(&img, id(100, 0), k, e, k * 131u + e));
                }
            }
        }
        // The language text that the start-up reads: empty.
        ok(db_mem_add_record(&img, 34, DbRecordDef{25 + 8 + 8 * 9, 1, 2, 26}));
        ok(db_mem_add_fields(&img, 34, 0, 0, 25, DbFieldShape{1, 0, 1}));
        ok(db_mem_add_fields(&img, 34, 1, 25, 1, DbFieldShape{8, 1, 9}));
        ok(db_mem_write_count(&img, id(34, 25), 0, 0));
    }
    if (n == 0) {
        ok(db_mem_add_record(&img, 81, DbRecordDef{16, 1, 1, 1}));
        ok(db_mem_add_fields(&img, 81, 0, 0, 1, DbFieldShape{16, 0, 1}));
        ok(db_mem_write_field(&img, id(81, 0), 0, 0, 0));
    }

    // The info record: version, info text (8-bit, 1-byte prefix), schema identifier.
    const std::string text = damage.info_text.empty() ? d.info_text : damage.info_text;
    ok(db_mem_add_record(&img, d.info_record, DbRecordDef{16 + 8 + 40 * 8 + 16 * 8, 1, 3, 3}));
    ok(db_mem_add_fields(&img, d.info_record, 0, 0, 1, DbFieldShape{16, 0, 1}));
    ok(db_mem_add_fields(&img, d.info_record, 1, 1, 1, DbFieldShape{8, 1, 40}));
    ok(db_mem_add_fields(&img, d.info_record, 2, 2, 1, DbFieldShape{8, 0, 16}));
    ok(db_mem_write_field(&img, id(d.info_record, 0), 0, 0,
                          static_cast<u16>(d.schema_version + damage.version_delta)));
    ok(db_mem_write_count(&img, id(d.info_record, 1), 0, static_cast<u32>(text.size())));
    for (u16 i = 0; i < text.size(); ++i) {
        ok(db_mem_write_field(&img, id(d.info_record, 1), 0, i, static_cast<u8>(text[i])));
    }
    for (u16 i = 0; i < DB_SCHEMA_ID_BYTES; ++i) {
        ok(db_mem_write_field(&img, id(d.info_record, 2), 0, i, d.schema_id[i]));
    }
    db_mem_finish(&img);
    if (damage.bad_check_word) {
        bytes[1] ^= 0x01;
    }
    return bytes;
}

}  // namespace dbtest
