// tests/storage/config_get_test.cpp: the typed getters in the booted firmware over a programmed
// database 1 (tests/storage/config_test_plug.h): each getter reads back the values of the
// description, follows the references between records, gives its defaults for invalid and
// special indices and for references the records do not hold, and comes back from programmed loops
// (a chain that never returns to its start, a member list nested into itself) with a bounded
// answer instead of hanging.
#include "storage/config_get.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/storage/config_test_plug.h"

namespace {

struct Results {
    u64 value[96];
    char text[4][32];
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

void wait_databases() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
}

// One getter call per row; the child stores the answers, the parent compares them.
struct Row {
    const char *name;
    u64 (*get)();
    u64 expect;
};

u64 b(bool v) { return v ? 1 : 0; }

const Row kRows[] = {
    // entries
    {"entry_key(0)", [] { return u64{cfg_entry_key(0)}; }, 1},
    {"entry_channel(1)", [] { return u64{cfg_entry_channel(1)}; }, 1},
    {"entry_network(2)", [] { return u64{cfg_entry_network(2)}; }, 2},
    {"entry_network_type(1)", [] { return u64{cfg_entry_network_type(1)}; }, 3},
    {"entry_is_type_3(1)", [] { return b(cfg_entry_is_type_3(1)); }, 1},
    {"entry_channel_flag_3(0)", [] { return b(cfg_entry_channel_flag_3(0)); }, 1},
    {"entry_level(1): channel kind 1", [] { return u64(s64{cfg_entry_level(1)}); }, u64(s64{30})},
    {"find_entry(1, 2)", [] { return u64{cfg_find_entry(1, 2, false)}; }, 1},
    {"find_entry(2, 1)", [] { return u64{cfg_find_entry(2, 1, false)}; }, 2},
    {"find_entry(3, 1): no such list", [] { return u64{cfg_find_entry(3, 1, false)}; }, 0xFFFF},
    {"find_entry(1, 1) excluding flag 3", [] { return u64{cfg_find_entry(1, 1, true)}; }, 0xFFFF},
    {"find_entry_by_position(1) skips flag 3",
     [] {
         u16 key = 0;
         return cfg_find_entry_by_position(1, &key) ? u64{key} : 0xDEAD;
     },
     2},
    // levels: programmed in database 1, signed, times 10
    {"level kind 0", [] { return u64(s64{cfg_level_for_channel_kind(0)}); }, u64(s64{-50})},
    {"level kind 2", [] { return u64(s64{cfg_level_for_channel_kind(2)}); }, u64(s64{-120})},
    {"level kind 9 is kind 0's", [] { return u64(s64{cfg_level_for_channel_kind(9)}); },
     u64(s64{-50})},
    {"levels_default", [] { return b(cfg_levels_default()); }, 0},
    // channels
    {"channel_index_valid(2)", [] { return b(cfg_channel_index_valid(2, nullptr)); }, 1},
    {"channel_index_valid(3)",
     [] {
         u16 out = 0;
         return b(cfg_channel_index_valid(3, &out)) << 16 | out;
     },
     0xFFFF},
    {"channel_system_kind(0)", [] { return u64{cfg_channel_system_kind(0)}; }, 1},
    {"channel_system_kind(1): type 3", [] { return u64{cfg_channel_system_kind(1)}; }, 5},
    {"channel_system_kind(9): invalid", [] { return u64{cfg_channel_system_kind(9)}; }, 0},
    {"channel_local_number(0)", [] { return u64{cfg_channel_local_number(0)}; }, 7},
    {"channel_local_number(0xFFFE)", [] { return u64{cfg_channel_local_number(0xFFFE)}; }, 255},
    {"channel_is_simplex(0)", [] { return b(cfg_channel_is_simplex(0)); }, 1},
    {"channel_is_simplex(2)", [] { return b(cfg_channel_is_simplex(2)); }, 0},
    {"channel_is_simplex(7): invalid", [] { return b(cfg_channel_is_simplex(7)); }, 1},
    {"channel_own_unit_id(2)", [] { return u64{cfg_channel_own_unit_id(2)}; }, 1000},
    {"channel_own_unit_id(0): kind 1", [] { return u64{cfg_channel_own_unit_id(0)}; }, 0},
    {"channel_own_unit_id(0xFFFD)", [] { return u64{cfg_channel_own_unit_id(0xFFFD)}; }, 0},
    {"parse_unit_id(2, 999)",
     [] {
         u32 id = 0;
         return u64(cfg_parse_unit_id(2, "999", &id, false)) << 32 | id;
     },
     999},
    {"parse_unit_id(2, own)",
     [] {
         u32 id = 0;
         return u64(cfg_parse_unit_id(2, "1000", &id, false));
     },
     2},
    {"parse_unit_id(2, above max)",
     [] {
         u32 id = 0;
         return u64(cfg_parse_unit_id(2, "16777215", &id, true));
     },
     1},
    {"parse_unit_id(0, 5): kind 1",
     [] {
         u32 id = 0;
         return u64(cfg_parse_unit_id(0, "5", &id, true));
     },
     1},
    {"system_kind_to_scheme(0)", [] { return u64{cfg_system_kind_to_scheme(0)}; }, 2},
    {"system_kind_to_scheme(0xFFFD)", [] { return u64{cfg_system_kind_to_scheme(0xFFFD)}; }, 11},
    // list-item chains
    {"channel_item_value(0, 1)",
     [] {
         u16 v = 0;
         return cfg_channel_item_value(0, 1, &v) ? u64{v} : 0xDEAD;
     },
     11},
    {"channel_item_value(0, 3): back at its start",
     [] {
         u16 v = 0;
         return b(cfg_channel_item_value(0, 3, &v));
     },
     0},
    {"channel_item_value(1, 40): a loop that misses its start",
     [] {
         u16 v = 0;
         return b(cfg_channel_item_value(1, 40, &v));
     },
     0},
    {"network_system_item(0, 2): kind 1 from 29.14",
     [] {
         u16 v = 0;
         return cfg_network_system_item(0, 2, &v) ? u64{v} : 0xDEAD;
     },
     12},
    // networks
    {"network_type(2)", [] { return u64{cfg_network_type(2)}; }, 1},
    // references the records do not hold: the getters' defaults, never a stop
    {"network_type(3): no such network", [] { return u64{cfg_network_type(3)}; }, 0xFFFF},
    {"channel_network_type(3): no such channel", [] { return u64{cfg_channel_network_type(3)}; },
     0xFFFF},
    {"channel_network(7): a missing instance reads 0", [] { return u64{cfg_channel_network(7)}; },
     0},
    {"network_system_kind(5): no such network", [] { return u64{cfg_network_system_kind(5)}; }, 5},
    {"network_system_kind(1): type 3", [] { return u64{cfg_network_system_kind(1)}; }, 5},
    {"network_value_by_type(0, 4)", [] { return u64{cfg_network_value_by_type(0, 4)}; }, 460},
    {"network_value_by_type(0, 18)", [] { return u64{cfg_network_value_by_type(0, 18)}; }, 490},
    {"network_value_by_type(0, 12)", [] { return u64{cfg_network_value_by_type(0, 12)}; }, 470},
    {"network_value_by_type(0, 99)", [] { return u64{cfg_network_value_by_type(0, 99)}; }, 440},
    {"system_kind_flag(0): 29.18", [] { return b(cfg_system_kind_flag(0)); }, 1},
    {"network_suid(0): masked to 20, 12, 24 bits", [] { return cfg_network_suid(0); },
     (u64{0x12345} << 36) | (u64{0xBCD} << 24) | 0x345678},
    // member lists
    {"list_key(1)", [] { return u64{cfg_list_key(1)}; }, 2},
    {"list_find(2, 7)", [] { return u64{cfg_list_find(2, 7)}; }, 1},
    {"list_find(2, 8)", [] { return u64{cfg_list_find(2, 8)}; }, 0xFFFF},
    {"find_list_by_key32(1)",
     [] {
         u16 k = 0;
         return cfg_find_list_by_key32(1, &k) ? u64{k} : 0xDEAD;
     },
     3},
    {"list_first_target(0)", [] { return u64{cfg_list_first_target(0)}; }, 0},
    {"list_member_count(0)", [] { return u64{cfg_list_member_count(0)}; }, 3},
    {"list_member_count(1): a loop bounded by the 8 member items",
     [] { return u64{cfg_list_member_count(1)}; }, 8},
    {"list_total_members(0)", [] { return u64{cfg_list_total_members(0)}; }, 3},
    {"list_total_members(2): nested into itself, bounded by the depth",
     [] { return u64{cfg_list_total_members(2)}; }, CFG_LIST_DEPTH_MAX},
    {"list_find_member(0, 2)",
     [] {
         u16 item = 0;
         return cfg_list_find_member(0, 2, &item) ? u64{item} : 0xDEAD;
     },
     3},
    {"list_find_member(1, 2): loop, not found",
     [] {
         u16 item = 0;
         return b(cfg_list_find_member(1, 2, &item));
     },
     0},
    {"list_usable_member_count(0): one member on a type-3 network",
     [] { return u64{cfg_list_usable_member_count(0)}; }, 1},
    {"list_primary_target(0): type 1",
     [] {
         u16 t = 0;
         return cfg_list_primary_target(0, &t) ? u64{t} : 0xDEAD;
     },
     0},
    {"list_primary_target(1): mode 4, field 7 = 1",
     [] {
         u16 t = 0;
         return cfg_list_primary_target(1, &t) ? u64{t} : 0xDEAD;
     },
     77},
    {"list_primary_target(2): mode 9",
     [] {
         u16 t = 0;
         return b(cfg_list_primary_target(2, &t)) << 16 | t;
     },
     0xFFFF},
    {"list_for_entry(2): key 2 names list 1",
     [] {
         u16 l = 0;
         return cfg_list_for_entry(2, &l) ? u64{l} : 0xDEAD;
     },
     1},
    {"entry_in_own_list(0)", [] { return b(cfg_entry_in_own_list(0)); }, 1},
    {"entry_in_own_list(2): its list loops without it", [] { return b(cfg_entry_in_own_list(2)); },
     0},
    {"entry_list_name(2): number",
     [] {
         char name[8];
         u32 length = 0;
         u16 number = 0;
         cfg_entry_list_name(2, name, sizeof name, &length, &number);
         return u64{number};
     },
     2},
    {"list_type(5): out of range",
     [] {
         u16 t = 0;
         return b(cfg_list_type(5, &t)) << 16 | t;
     },
     1},
};

int run_rows() {
    wait_databases();
    if (!db_is_open(1)) {
        return 1000;
    }
    db_mark_started();
    for (size_t i = 0; i < std::size(kRows); ++i) {
        results()->value[i] = kRows[i].get();
    }
    char alias[9];
    cfg_read_short_alias(0, alias);
    std::memcpy(results()->text[0], alias, 9);
    u32 length = 0;
    cfg_entry_name(2, results()->text[1], 32, &length);
    char local[16];
    cfg_channel_local_name(local, sizeof local, 0);
    std::strcpy(results()->text[2], local);
    const u8 codes[] = {1, 16, 10, 20, 25};
    cfg_digits_to_text(codes, 5, results()->text[3], 0, 32);
    return 0;
}

TEST(ConfigGet, GettersReadBackTheDescriptionAndComeBackFromProgrammedLoops) {
    static_assert(std::size(kRows) <= std::size(Results{}.value));
    sim::Board board;
    plugtest::program_plug(board);
    const sim::Boot r = board.boot(run_rows);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED);
    ASSERT_EQ(r.code, 0u);
    for (size_t i = 0; i < std::size(kRows); ++i) {
        EXPECT_EQ(results()->value[i], kRows[i].expect) << kRows[i].name;
    }
    EXPECT_EQ(std::string(results()->text[0], 9), std::string("ALIAS1\0\0\0", 9));
    EXPECT_STREQ(results()->text[1], "second");  // entry 2 names list item 1
    EXPECT_STREQ(results()->text[2], "local-7");
    EXPECT_STREQ(results()->text[3], "1-AX");    // code 25 is skipped
}

TEST(ConfigGet, DigitHelpersAndFixedAnswersNeedNoDatabase) {
    char buf[8] = {};
    const u8 codes[] = {9, 15, 17, 18, 19, 21};
    EXPECT_EQ(cfg_digits_to_text(codes, 6, buf, 0, sizeof buf), 5u);
    EXPECT_STREQ(buf, "9FGVQ");
    EXPECT_EQ(cfg_pad_dashes(9, buf, 5, sizeof buf), 7u);  // stops one short of the size
    EXPECT_STREQ(buf, "9FGVQ--");
    struct Decode {
        u8 codes[2];
        u32 type;
        bool ok;
        u32 out;
    };
    const Decode kDecodes[] = {
        {{3, 4}, 0, false, 100}, {{18, 0}, 1, true, 101}, {{19, 0}, 2, true, 102},
        {{15, 0}, 1, true, 15},  {{16, 0}, 1, false, 100}, {{3, 4}, 2, true, 34},
        {{3, 10}, 2, false, 100},
    };
    for (const Decode &d : kDecodes) {
        u32 out = 0;
        EXPECT_EQ(cfg_decode_code_digits(&out, d.codes, d.type), d.ok) << u32{d.codes[0]};
        EXPECT_EQ(out, d.out);
    }
    u8 flag_byte = 9;
    EXPECT_EQ(cfg_stub_clear_flag(42, &flag_byte), 42u);
    EXPECT_EQ(flag_byte, 0);
    cfg_set_suppress_flag_b(1);
    EXPECT_EQ(cfg_get_suppress_flag_b(), 1);
}

}  // namespace
