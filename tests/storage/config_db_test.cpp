// tests/storage/config_db_test.cpp: the configuration databases in the booted radio. The images
// are built with the shared format code and written into volumes 0 to 3 in a first boot; the
// next start opens them (or leaves damaged ones closed), and the readers read back exactly what
// was written: every value width, arrays, texts, counts and sorted lookups, and a reader that
// holds its image across a commit keeps the old values.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/config_write.h"
#include "tests/storage/db_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace lbmtest;
using dbtest::program;
using sim::Ended;

std::array<std::vector<u8>, DB_COUNT> good_images() {
    return {dbtest::build_image(0), dbtest::build_image(1), dbtest::build_image(2),
            dbtest::build_image(3)};
}

// Bit n set when database n is open.
int open_mask() {
    int mask = 0;
    for (u32 n = 0; n < DB_COUNT; ++n) {
        mask |= db_is_open(n) ? 1 << n : 0;
    }
    return mask;
}

// ---- reading back ----------------------------------------------------------------------------

// Results of the read-back scenario, one word per check (0: as expected), in g_shared.
enum Check : u32 {
    CHECK_OPEN,
    CHECK_WIDTHS,     // index of the first width case that failed + 1 (instance in bits 8+)
    CHECK_ARRAYS,
    CHECK_TEXTS,
    CHECK_COUNTS,
    CHECK_RANGES,
    CHECK_INFO,
    CHECK_COUNT_OF,
};

u32 check_widths() {
    const auto &cases = dbtest::width_cases();
    for (u32 i = 0; i < cases.size(); ++i) {
        const dbtest::WidthCase &c = cases[i];
        for (u16 k = 0; k < 3; ++k) {
            const u32 v = db_read_field(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, c.field), k,
                                        c.element, 32, c.is_signed, false);
            if (v != c.expect[k]) {
                return (i + 1) | (u32{k} << 8);
            }
        }
    }
    return 0;
}

u32 check_arrays() {
    const u32 id24 = db_field_id(1, dbtest::WIDTHS_RECORD, 10);
    u32 out32[4] = {};
    // A 24-bit array read as 32-bit elements; max above the count gives the count. Elements
    // never written read as erased.
    if (db_read_array(nullptr, id24, 0, 9, DB_OUT_32, out32, false) != 3 ||
        out32[2] != 0xABCDEF || out32[0] != 0xFFFFFF) {
        return 1;
    }
    if (db_read_array(nullptr, id24, 0, 0, DB_OUT_32, out32, false) != 0) {
        return 2;
    }
    // Sign extension from the stored width, narrowed to 16 bits.
    u16 out16[3] = {};
    if (db_read_array(nullptr, id24, 2, 3, DB_OUT_16 | DB_OUT_SIGNED, out16, false) != 3 ||
        out16[2] != 0xFFFF) {
        return 3;
    }
    // The instance count reads nothing and is not fatal.
    if (db_read_array(nullptr, id24, 3, 3, DB_OUT_32, out32, false) != 0) {
        return 4;
    }
    // A byte area: "ABCDE" stored at odd and even addresses reads back in order.
    u8 bytes[5] = {};
    if (db_read_array(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, dbtest::TEXT_FIELD_8), 1, 5,
                      DB_OUT_8, bytes, false) != 5 ||
        std::memcmp(bytes, "vwxyz", 5) != 0) {
        return 5;
    }
    // A column of the keys.
    u16 column[10] = {};
    db_read_column(nullptr, db_field_id(1, dbtest::KEYS_RECORD, 0), 2, 10, 2, DB_OUT_16, column,
                   false);
    for (u32 i = 0; i < 8; ++i) {
        if (column[i] != dbtest::keys()[i + 2]) {
            return 6;
        }
    }
    return 0;
}

u32 check_texts() {
    char out[32];
    for (u16 k = 0; k < 3; ++k) {
        const u16 n = db_read_string(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, dbtest::TEXT_FIELD_7),
                                     k, sizeof out - 1, 0, out, false);
        if (std::string(out, n) != dbtest::text_of(k)) {
            return 1 + k;
        }
    }
    const u32 id16 = db_field_id(1, dbtest::WIDTHS_RECORD, dbtest::TEXT_FIELD_16);
    u16 n = db_read_string(nullptr, id16, 0, sizeof out - 1, 0, out, false);
    if (std::string(out, n) != "Caf\xC3\xA9") {
        return 10;
    }
    n = db_read_string(nullptr, id16, 1, sizeof out - 1, 0, out, false);
    if (std::string(out, n) != "\xE2\x82\xAC" "1") {
        return 11;
    }
    // Cut at a character boundary: the euro sign needs 3 bytes, only 2 are given.
    std::memset(out, 0x55, sizeof out);
    n = db_read_string(nullptr, id16, 1, 2, 0, out, false);
    if (n != 0 || out[0] != 0 || out[1] != 0 || static_cast<u8>(out[2]) != 0x55) {
        return 12;
    }
    // The instance count returns 0 and leaves out untouched.
    if (db_read_string(nullptr, id16, 3, sizeof out - 1, 0, out, false) != 0 ||
        static_cast<u8>(out[2]) != 0x55) {
        return 13;
    }
    return 0;
}

u32 check_counts() {
    const u32 rec = db_field_id(1, dbtest::WIDTHS_RECORD, 0xFF);
    if (db_record_count(nullptr, rec) != 3 || db_record_count(nullptr, db_field_id(1, 6, 0xFF)) != 0 ||
        db_record_count(nullptr, db_field_id(1, 253, 0xFF)) != 0) {
        return 1;
    }
    if (db_field_element_count(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, dbtest::TEXT_FIELD_7), 1) != 3 ||
        db_field_element_count(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, 10), 1) != 3) {
        return 2;
    }
    const u32 absent = db_field_id(1, dbtest::WIDTHS_RECORD, dbtest::ABSENT_FIELD);
    if (db_has_instance(nullptr, absent, 0) || !db_has_instance(nullptr, rec & ~0xFFu, 2) ||
        db_has_instance(nullptr, rec & ~0xFFu, 3) ||
        db_has_instance(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, dbtest::WIDTHS_FIELDS), 0)) {
        return 3;
    }
    DbHandle *h = db_get_handle(1, nullptr);
    DbFieldShape shape{};
    DbRecordDef info{};
    u32 r = 0;
    const bool ok = db_field_descriptor(h, dbtest::WIDTHS_RECORD, dbtest::ABSENT_FIELD, &shape) == 1435 &&
                    db_field_descriptor(h, dbtest::WIDTHS_RECORD, dbtest::WIDTHS_FIELDS, &shape) == 10782 &&
                    db_field_descriptor(h, 6, 0, &shape) == 10764 &&
                    db_field_descriptor(h, 253, 0, &shape) == 10758 &&
                    db_field_descriptor(h, dbtest::WIDTHS_RECORD, 12, &shape) == 0 &&
                    shape.width == 32 && shape.prefix_size == 2 && shape.count == 2 &&
                    db_record_info(h, dbtest::WIDTHS_RECORD, &info) && info.instance_count == 3 &&
                    info.prefix_bytes == 2 && info.field_count == dbtest::WIDTHS_FIELDS &&
                    !db_record_info(h, 6, &info) &&
                    db_record_prefix_byte(h, dbtest::WIDTHS_RECORD, 0) == 1 &&
                    db_record_prefix_byte(h, dbtest::WIDTHS_RECORD, 1) == 1 &&
                    db_highest_record(h) == 252 && db_handle_database(h) == 1 &&
                    db_next_record(h, &r) && r == dbtest::WIDTHS_RECORD &&
                    db_next_record(h, &r) && r == dbtest::KEYS_RECORD;
    db_handle_release(&h);
    return ok ? 0 : 4;
}

u32 check_ranges() {
    const u32 id = db_field_id(1, dbtest::KEYS_RECORD, 0);
    const u16 count = static_cast<u16>(dbtest::keys().size());
    struct Case {
        u32 key;
        bool found;
        u16 first;
        u16 last;
    };
    const Case cases[] = {{9, true, 4, 7}, {3, true, 1, 3}, {1, true, 0, 1}, {41, true, 9, 10},
                          {0, false, 0, 0}, {100, false, 10, 10}, {6, false, 4, 4}};
    for (u32 i = 0; i < std::size(cases); ++i) {
        u16 first = 0;
        u16 last = count;
        const bool found = db_find_range(nullptr, id, cases[i].key, &first, &last);
        if (found != cases[i].found || first != cases[i].first || last != cases[i].last) {
            return i + 1;
        }
    }
    // Over byte texts, by content and by length first.
    const u32 text = db_field_id(1, dbtest::WIDTHS_RECORD, dbtest::TEXT_FIELD_7);
    u16 first = 1;
    u16 last = 2;  // [1, 2) holds "ABC"
    if (!db_find_range_bytes(nullptr, text, reinterpret_cast<const u8 *>("ABC"), 3, false, &first, &last) ||
        first != 1 || last != 2) {
        return 20;
    }
    first = 1;
    last = 2;
    if (db_find_range_bytes(nullptr, text, reinterpret_cast<const u8 *>("AB"), 2, true, &first, &last) ||
        first != 1 || last != 1) {
        return 21;
    }
    return 0;
}

u32 check_info() {
    char text[64];
    u8 schema[16];
    if (db_read_info_string(1, sizeof text, text) != 27 ||
        std::string(text) != "QV3510 P25 phase 2 portable" ||
        db_read_info_string(1, 7, text) != 6 || std::string(text) != "QV3510") {
        return 1;
    }
    if (db_read_schema_id(2, sizeof schema, schema) != 16 ||
        std::memcmp(schema, DB_DESCRIPTORS[2].schema_id, 16) != 0) {
        return 2;
    }
    if (db_schema_version(0) != 101 || db_schema_version(1) != 443 || db_schema_version(3) != 3 ||
        db_expected_schema_version(2) != 443 || db_image_capacity(1) != 1000 * 512 - 2) {
        return 3;
    }
    return 0;
}

int read_back() {
    wait_mounted();
    u32 *w = shared()->words;
    w[CHECK_OPEN] = static_cast<u32>(open_mask() ^ 0xF);
    if (w[CHECK_OPEN] != 0) {
        return 1;
    }
    db_mark_started();
    w[CHECK_WIDTHS] = check_widths();
    w[CHECK_ARRAYS] = check_arrays();
    w[CHECK_TEXTS] = check_texts();
    w[CHECK_COUNTS] = check_counts();
    w[CHECK_RANGES] = check_ranges();
    w[CHECK_INFO] = check_info();
    return 0;
}

TEST(ConfigDb, AllFourOpenAtStartAndEveryReaderReadsBackTheStoredValues) {
    sim::Board board;
    program(board, good_images());
    std::memset(shared()->words, 0xEE, sizeof shared()->words);
    const sim::Boot b = board.boot(read_back);
    ASSERT_EQ(b.ended, Ended::RETURNED);
    ASSERT_EQ(b.code, 0u) << "open mask xor 0xF: " << shared()->words[CHECK_OPEN];
    const char *names[] = {"open", "widths", "arrays", "texts", "counts", "ranges", "info"};
    for (u32 c = CHECK_WIDTHS; c < CHECK_COUNT_OF; ++c) {
        EXPECT_EQ(shared()->words[c], 0u) << names[c];
    }
}

// ---- damaged images --------------------------------------------------------------------------

int report_open() {
    wait_mounted();
    return open_mask();
}

TEST(ConfigDb, AWrongInfoTextABadCheckWordOrHighestRecordZeroLeavesTheDatabaseClosed) {
    struct Case {
        const char *name;
        u32 database;
        dbtest::Damage damage;
    };
    dbtest::Damage wrong_text;
    wrong_text.info_text = "QV3510 P25 phase 2 mobile";
    dbtest::Damage bad_check;
    bad_check.bad_check_word = true;
    dbtest::Damage zero;
    zero.highest_zero = true;
    dbtest::Damage old_version;
    old_version.version_delta = 1;
    const Case cases[] = {{"wrong info text", 1, wrong_text},
                          {"bad check word", 2, bad_check},
                          {"highest record 0", 3, zero},
                          {"other schema version", 0, old_version}};
    sim::Board board;
    auto images = good_images();
    for (const Case &c : cases) {
        images[c.database] = dbtest::build_image(c.database, c.damage);
    }
    // Database 0 and 3 pass the info-text check whatever it holds.
    dbtest::Damage any_text;
    any_text.info_text = "anything";
    images[3] = dbtest::build_image(3, any_text);
    program(board, images);
    // A start with every database closed but database 3: the radio still starts.
    const sim::Boot b = board.boot(report_open);
    ASSERT_EQ(b.ended, Ended::RETURNED);
    EXPECT_EQ(b.code, 1u << 3);

    // Each damage alone, against the good images.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto one = good_images();
        one[c.database] = dbtest::build_image(c.database, c.damage);
        program(board, one);
        const sim::Boot r = board.boot(report_open);
        ASSERT_EQ(r.ended, Ended::RETURNED);
        EXPECT_EQ(r.code, 0xFu & ~(1u << c.database));
    }
}

// ---- a reader across a commit ----------------------------------------------------------------

constexpr u32 FIELD_14 = db_field_id(1, dbtest::WIDTHS_RECORD, 0);

int reader_across_commit() {
    wait_mounted();
    u32 *w = shared()->words;
    DbHandle *held = db_get_handle(1, nullptr);
    DbCacheStats stats{};
    db_cache_stats(&stats, true);
    w[0] = db_read_field(held, FIELD_14, 1, 0, 16, false, false);
    DbWriter *writer = nullptr;
    if (db_begin_update(1, &writer, true) != 0) {
        return 1;
    }
    db_write_field(writer, FIELD_14, 1, 0, 16, 0x0777);
    w[1] = db_wait_write(writer);
    w[2] = db_commit_update(&writer, nullptr, nullptr);
    // The held image still gives the old value; a new reader sees the new one.
    w[3] = db_read_field(held, FIELD_14, 1, 0, 16, false, false);
    w[4] = db_read_field(nullptr, FIELD_14, 1, 0, 16, false, false);
    // Other values of the new image are unchanged.
    w[5] = db_read_field(nullptr, db_field_id(1, dbtest::WIDTHS_RECORD, 1), 2, 0, 32, false, false);
    db_handle_release(&held);
    return 0;
}

int read_after_restart() {
    wait_mounted();
    return static_cast<int>(db_read_field(nullptr, FIELD_14, 1, 0, 16, false, false));
}

TEST(ConfigDb, AReaderHoldingItsImageKeepsTheOldValuesAfterACommit) {
    sim::Board board;
    program(board, good_images());
    const sim::Boot b = board.boot(reader_across_commit);
    ASSERT_EQ(b.ended, Ended::RETURNED);
    ASSERT_EQ(b.code, 0u);
    const u32 *w = shared()->words;
    EXPECT_EQ(w[0], 0x1234u);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], 0u);
    EXPECT_EQ(w[3], 0x1234u);
    EXPECT_EQ(w[4], 0x0777u);
    EXPECT_EQ(w[5], 0xFFFFFFFFu);
    const sim::Boot again = board.boot(read_after_restart);
    ASSERT_EQ(again.ended, Ended::RETURNED);
    EXPECT_EQ(again.code, 0x0777u);
}

// ---- what the programmed configuration lacks ------------------------------------------------

// A read that meets a missing record, field, instance or element, or a stored shape that does
// not suit it: the fallback answer, recorded with its event line, never a stop.
struct FallbackCase {
    const char *name;
    u32 (*read)();  // the reader's answer, folded into a word
    u32 answer;
    s32 event;
};

constexpr u32 WIDTHS = db_field_id(1, dbtest::WIDTHS_RECORD, 0);
constexpr u32 KEYS = db_field_id(1, dbtest::KEYS_RECORD, 0);
constexpr u32 id_of(u8 field) { return db_field_id(1, dbtest::WIDTHS_RECORD, field); }

const FallbackCase FALLBACK_CASES[] = {
    {"record above the highest", [] { return db_read_field(nullptr, db_field_id(1, 253, 0), 0, 0, 8, false, false); },
     0, DB_EVLOG_NO_FIELD},
    {"record absent", [] { return db_read_field(nullptr, db_field_id(1, 6, 0), 0, 0, 8, false, false); }, 0,
     DB_EVLOG_NO_FIELD},
    {"field equal to the count",
     [] { return db_read_field(nullptr, id_of(dbtest::WIDTHS_FIELDS), 0, 0, 8, false, false); }, 0,
     DB_EVLOG_NO_FIELD},
    {"absent field", [] { return db_read_field(nullptr, id_of(dbtest::ABSENT_FIELD), 0, 0, 8, false, false); }, 0,
     DB_EVLOG_NO_FIELD},
    {"instance equal to the count", [] { return db_read_field(nullptr, WIDTHS, 3, 0, 8, false, false); }, 0,
     DB_EVLOG_NO_INSTANCE},
    {"element equal to the prefix count", [] { return db_read_field(nullptr, id_of(11), 0, 9, 8, false, false); },
     0, DB_EVLOG_NO_INSTANCE},
    {"element past a fixed count", [] { return db_read_field(nullptr, id_of(10), 1, 3, 32, false, false); }, 0,
     DB_EVLOG_NO_INSTANCE},
    {"array of a record out of range",
     [] {
         u8 out[4] = {};
         return u32{db_read_array(nullptr, db_field_id(1, 253, 0), 0, 4, DB_OUT_8, out, false)};
     },
     0, DB_EVLOG_NO_FIELD},
    {"element count of an instance out of range",
     [] { return u32{db_field_element_count(nullptr, id_of(11), 3)}; }, 0, DB_EVLOG_NO_INSTANCE},
    {"text of a 24-bit field",
     [] {
         char out[8] = {'x'};
         return u32{db_read_string(nullptr, id_of(10), 0, sizeof out - 1, 0, out, false)} << 8 |
                static_cast<u8>(out[0]);
     },
     'x', DB_EVLOG_SHAPE},
    {"column over a length-prefixed field: out untouched",
     [] {
         u32 out[3] = {7, 7, 7};
         db_read_column(nullptr, id_of(11), 0, 3, 4, DB_OUT_32, out, false);
         return out[0] + out[1] + out[2];
     },
     21, DB_EVLOG_SHAPE},
    {"column past the instance count: the instances held are read",
     [] {
         u16 out[5] = {9, 9, 9, 9, 9};
         db_read_column(nullptr, WIDTHS, 0, 5, 2, DB_OUT_16, out, false);
         return u32{out[1]} << 16 | u32{out[3]} << 8 | out[4];
     },
     0x1234'0909u, DB_EVLOG_NO_INSTANCE},
    {"sorted lookup over an array field",
     [] {
         u16 first = 0;
         u16 last = 3;
         return u32{db_find_range(nullptr, id_of(10), 1, &first, &last)} << 16 | u32{first} << 8 |
                last;
     },
     0, DB_EVLOG_SHAPE},
    {"sorted lookup over a record out of order: the instance found",
     [] {
         u16 first = 0;
         u16 last = 3;  // field 0 falls: 0x3FFF, 0x1234, 0
         return u32{db_find_range(nullptr, WIDTHS, 0x1234, &first, &last)} << 16 |
                u32{first} << 8 | last;
     },
     0x1'01'02, DB_EVLOG_UNSORTED},
};

int run_fallback_cases() {
    wait_mounted();
    for (u32 i = 0; i < std::size(FALLBACK_CASES); ++i) {
        evlog_test_clear();
        shared()->words[2 * i] = FALLBACK_CASES[i].read();
        shared()->words[2 * i + 1] = evlog_test_seen(FALLBACK_CASES[i].event) ? 1 : 0;
    }
    return 0x600D;  // every read returned
}

TEST(ConfigDb, AMissingRecordFieldInstanceOrElementIsRecordedAndReadsItsFallback) {
    static_assert(2 * std::size(FALLBACK_CASES) <= std::size(Shared{}.words));
    sim::Board board;
    program(board, good_images());
    const sim::Boot b = board.boot(run_fallback_cases);
    ASSERT_EQ(b.ended, Ended::RETURNED) << "code " << b.code;
    ASSERT_EQ(b.code, 0x600Du);
    for (u32 i = 0; i < std::size(FALLBACK_CASES); ++i) {
        EXPECT_EQ(shared()->words[2 * i], FALLBACK_CASES[i].answer) << FALLBACK_CASES[i].name;
        EXPECT_EQ(shared()->words[2 * i + 1], 1u) << FALLBACK_CASES[i].name << ": its event";
    }
}

// The caller's own mistakes still stop the system.
struct FatalCase {
    const char *name;
    void (*read)();
    u32 code;
};

const FatalCase FATAL_CASES[] = {
    {"strict read before the start", [] { db_read_field(nullptr, WIDTHS, 0, 0, 8, false, true); }, 0},
    {"array into output size code 2",
     [] {
         u8 out[4];
         db_read_array(nullptr, WIDTHS, 0, 1, 2, out, false);
     },
     2},
    {"column with first above end",
     [] {
         u32 out[1];
         db_read_column(nullptr, KEYS, 3, 2, 4, DB_OUT_32, out, false);
     },
     3},
};

u32 g_fatal_case;

int run_fatal_case() {
    wait_mounted();
    FATAL_CASES[g_fatal_case].read();
    return 0x600D;  // the read returned
}

TEST(ConfigDb, ACallersMisuseStopsTheSystemWithItsCode) {
    sim::Board board;
    program(board, good_images());
    for (u32 i = 0; i < std::size(FATAL_CASES); ++i) {
        SCOPED_TRACE(FATAL_CASES[i].name);
        g_fatal_case = i;
        board.power_cycle();  // repeated failures would start the next boot with the stores skipped
        const sim::Boot b = board.boot(run_fatal_case);
        EXPECT_EQ(b.ended, Ended::FATAL);
        EXPECT_EQ(b.code, FATAL_CASES[i].code);
    }
}

}  // namespace
