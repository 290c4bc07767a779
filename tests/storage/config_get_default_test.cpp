// tests/storage/config_get_default_test.cpp: every typed getter in the booted firmware over the
// repository's default configuration (sim/codeplug/default.cfg), each answer checked against the
// values of that description, with the event line a getter records (or none). The levels come
// from database 0 there (17.9 is clear). A second boot has database 1 closed: the getters that
// answer without it give their defaults and record their event lines, and a guarded getter stops
// the system with code 0.
#include "storage/config_get.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/evlog.h"

namespace {

constexpr u32 kMaxRows = 200;

struct Answer {
    u64 value;
    s32 line;  // the last event line the getter recorded, 0 for none
    u32 aux1;
    u32 aux2;
    char text[24];
};
struct Results {
    u32 rows;
    Answer answer[kMaxRows];
};
Results *results() {
    static Results *r = static_cast<Results *>(
        mmap(nullptr, sizeof(Results), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

// One getter call per row. get returns the value (several small answers packed into one) and may
// write a text; line, aux1 and aux2 are the event the call records (line 0: none).
struct Row {
    const char *name;
    u64 (*get)(char *text);
    u64 expect;
    const char *text = "";
    s32 line = 0;
    u32 aux1 = 0;
    u32 aux2 = 0;
};

u64 b(bool v) { return v ? 1 : 0; }
u64 s(s64 v) { return static_cast<u64>(v); }
constexpr u32 fid1(u32 record, u32 field) { return db_field_id(1, record, field); }

// Values of the default configuration the rows rest on (see default.cfg):
// - channels 0 (simplex, kind 0, flag 3 and 42 set, list items from 0) on network 0 (type 1,
//   system kind 1, system 0, unit id 1001) and 1 (duplex, kind 1, list items from 1) on network 1
//   (type 0, conventional P25: system kind 5, unit id 1001);
// - entries (list key, position) -> channel: 0 (2, 1) -> 0, 1 (2, 2) -> 1, 2 (3, 1) -> 1, named
//   by list items 140, 141 and 142;
// - member lists: 0 "Zone 1" (type 1) items 1 -> 2 -> 1 naming entries 0 and 1; 1 (type 2, mode
//   4 with 16.7 = 1, target 22 = 1) item 3: list 0 nested; 2 (type 3, mode 0, target 24 = 5) none;
// - list items 0 "Fire Main", 1 "Fire Tac" (each its own loop), the zone folders 2 "Zone 1" and
//   3 "South", 144 "Lists" (kind 1, value 0) the head of the member-list chain, 145 system 0's
//   item (its own loop); list names numbered from 2, the first zone;
// - levels from database 0: 42.21 = 110 (dB below 0 dBm), so -1100 tenths (-110.0 dBm) for every
//   channel kind.
const Row kRows[] = {
    // levels
    {"levels_default", [](char *) { return b(cfg_levels_default()); }, 1},
    {"load_kind_levels",
     [](char *) {
         cfg_load_kind_levels();
         return u64{0};
     },
     0},
    {"level kind 0", [](char *) { return s(cfg_level_for_channel_kind(0)); }, s(-1100)},
    {"level kind 1", [](char *) { return s(cfg_level_for_channel_kind(1)); }, s(-1100)},
    {"level kind 2", [](char *) { return s(cfg_level_for_channel_kind(2)); }, s(-1100)},
    {"level kind 3 is kind 0's", [](char *) { return s(cfg_level_for_channel_kind(3)); }, s(-1100),
     "", CFG_EVLOG_CHANNEL_KIND, 3, 0},
    // channel-list entries
    {"entry_key(0)", [](char *) { return u64{cfg_entry_key(0)}; }, 2},
    {"entry_key(2)", [](char *) { return u64{cfg_entry_key(2)}; }, 3},
    {"entry_channel(1)", [](char *) { return u64{cfg_entry_channel(1)}; }, 1},
    {"entry_network(1)", [](char *) { return u64{cfg_entry_network(1)}; }, 1},
    {"entry_network_type(0)", [](char *) { return u64{cfg_entry_network_type(0)}; }, 1},
    {"entry_is_type_3(0)", [](char *) { return b(cfg_entry_is_type_3(0)); }, 0},
    {"entry_system_index(0)", [](char *) { return u64{cfg_entry_system_index(0)}; }, 0},
    {"entry_system_kind(0)", [](char *) { return u64{cfg_entry_system_kind(0)}; }, 1},
    {"entry_channel_flag_3(0)", [](char *) { return b(cfg_entry_channel_flag_3(0)); }, 1},
    {"entry_channel_flag_3(1)", [](char *) { return b(cfg_entry_channel_flag_3(1)); }, 0},
    {"entry_channel_flag_42(0)", [](char *) { return b(cfg_entry_channel_flag_42(0)); }, 1},
    {"entry_channel_flag_42(1)", [](char *) { return b(cfg_entry_channel_flag_42(1)); }, 0},
    {"entry_level(1)", [](char *) { return s(cfg_entry_level(1)); }, s(-1100)},
    {"entry_name(1)",
     [](char *t) {
         u32 length = 0;
         cfg_entry_name(1, t, 24, &length);
         return u64{length};
     },
     8, "Fire Tac"},
    {"entry_name(0): name index 140",
     [](char *t) {
         u32 length = 0;
         cfg_entry_name(0, t, 24, &length);
         return u64{length};
     },
     9, "Fire Main"},
    {"entry_list_name(1)",
     [](char *t) {
         u32 length = 0;
         u16 number = 0;
         cfg_entry_list_name(1, t, 24, &length, &number);
         return u64{number} << 16 | length;
     },
     u64{0} << 16 | 6, "Zone 1"},
    {"find_entry(2, 2)", [](char *) { return u64{cfg_find_entry(2, 2, false)}; }, 1},
    {"find_entry(2, 1)", [](char *) { return u64{cfg_find_entry(2, 1, false)}; }, 0},
    {"find_entry(2, 1) excluding flag 3", [](char *) { return u64{cfg_find_entry(2, 1, true)}; },
     0xFFFF},
    {"find_entry(3, 1)", [](char *) { return u64{cfg_find_entry(3, 1, false)}; }, 2},
    {"find_entry(4, 1): the trunked channel's entry", [](char *) { return u64{cfg_find_entry(4, 1, false)}; },
     3},
    {"find_entry(5, 1): no such list", [](char *) { return u64{cfg_find_entry(5, 1, false)}; },
     0xFFFF},
    {"find_entry_by_position(1): list 2's entry has flag 3",
     [](char *) {
         u16 key = 0;
         return cfg_find_entry_by_position(1, &key) ? u64{key} : 0xDEAD;
     },
     3},
    {"find_entry_by_position(2)",
     [](char *) {
         u16 key = 0;
         return cfg_find_entry_by_position(2, &key) ? u64{key} : 0xDEAD;
     },
     2},
    {"find_entry_by_position(9)",
     [](char *) {
         u16 key = 0;
         return b(cfg_find_entry_by_position(9, &key));
     },
     0},
    {"entry_in_own_list(0)", [](char *) { return b(cfg_entry_in_own_list(0)); }, 1},
    {"entry_in_own_list(1)", [](char *) { return b(cfg_entry_in_own_list(1)); }, 1},
    // channels
    {"channel_index_valid(1)", [](char *) { return b(cfg_channel_index_valid(1, nullptr)); }, 1},
    {"channel_index_valid(4): the trunked network's last control channel",
     [](char *) { return b(cfg_channel_index_valid(4, nullptr)); }, 1},
    {"channel_index_valid(5)",
     [](char *) {
         u16 out = 0;
         return b(cfg_channel_index_valid(5, &out)) << 16 | out;
     },
     0xFFFF},
    {"channel_network(1)", [](char *) { return u64{cfg_channel_network(1)}; }, 1},
    {"channel_network_index(1)",
     [](char *) {
         u16 n = 9;
         return b(cfg_channel_network_index(1, &n)) << 16 | n;
     },
     u64{1} << 16 | 1},
    {"channel_network_index(5)",
     [](char *) {
         u16 n = 9;
         return b(cfg_channel_network_index(5, &n)) << 16 | n;
     },
     0xFFFF},
    {"channel_network_type(0)", [](char *) { return u64{cfg_channel_network_type(0)}; }, 1},
    {"channel_system_index(0)", [](char *) { return u64{cfg_channel_system_index(0)}; }, 0},
    {"channel_system_index(9)", [](char *) { return u64{cfg_channel_system_index(9)}; }, 0xFFFF},
    {"channel_system_kind(1): a P25 network", [](char *) { return u64{cfg_channel_system_kind(1)}; }, 5},
    {"channel_system_kind(9)", [](char *) { return u64{cfg_channel_system_kind(9)}; }, 0},
    {"channel_local_number(0)", [](char *) { return u64{cfg_channel_local_number(0)}; }, 1},
    {"channel_local_number(0xFFFE)", [](char *) { return u64{cfg_channel_local_number(0xFFFE)}; },
     255},
    {"channel_local_name(0)",
     [](char *t) {
         cfg_channel_local_name(t, 24, 0);
         return u64{0};
     },
     0, "local-1"},
    {"channel_local_name(9)",
     [](char *t) {
         cfg_channel_local_name(t, 24, 9);
         return u64{0};
     },
     0, ""},
    {"channel_network_setting_36(0)",
     [](char *) {
         u16 v = 0;
         return b(cfg_channel_network_setting_36(0, &v)) << 16 | v;
     },
     u64{1} << 16 | 5},
    {"channel_network_setting_36(9)",
     [](char *) {
         u16 v = 0;
         return b(cfg_channel_network_setting_36(9, &v)) << 16 | v;
     },
     0xFFFF},
    {"channel_network_setting_77(0)", [](char *) { return u64{cfg_channel_network_setting_77(0)}; },
     77},
    {"channel_network_setting_77(9)", [](char *) { return u64{cfg_channel_network_setting_77(9)}; },
     0},
    {"channel_network_setting_81(0)", [](char *) { return u64{cfg_channel_network_setting_81(0)}; },
     81},
    {"channel_network_setting_116(0)",
     [](char *) { return u64{cfg_channel_network_setting_116(0)}; }, 116},
    {"channel_profile_value(0): 201.0 of 21.80",
     [](char *) { return u64{cfg_channel_profile_value(0)}; }, 201},
    {"channel_profile_value(9)", [](char *) { return u64{cfg_channel_profile_value(9)}; }, 0},
    {"channel_network_option_110(0)", [](char *) { return b(cfg_channel_network_option_110(0)); },
     1},
    {"channel_kind5_option(0): system kind 1", [](char *) { return b(cfg_channel_kind5_option(0)); },
     0},
    {"channel_option_71(0)", [](char *) { return b(cfg_channel_option_71(0)); }, 1},
    {"channel_option_71(0xFFFE)", [](char *) { return b(cfg_channel_option_71(0xFFFE)); }, 0},
    {"channel_option_71(0xFFFD)", [](char *) { return b(cfg_channel_option_71(0xFFFD)); }, 0, "",
     CFG_EVLOG_OPTION_71_SPECIAL, 0xFFFD, 0},
    {"channel_kind5_if_option_71(0)", [](char *) { return u64{cfg_channel_kind5_if_option_71(0)}; },
     0},
    {"channel_kind5_if_option_71(9)", [](char *) { return u64{cfg_channel_kind5_if_option_71(9)}; },
     255},
    {"channel_option_71_code(0): kind 1", [](char *) { return u64{cfg_channel_option_71_code(0)}; },
     255},
    {"channel_kind4_value(0)", [](char *) { return u64{cfg_channel_kind4_value(0)}; }, 0},
    {"channel_kind4_text(0)",
     [](char *t) { return u64{cfg_channel_kind4_text(0, 24, t)}; }, 0, ""},
    {"channel_group_name(0, 0): the list's entry", [](char *t) { return u64{cfg_channel_group_name(0, 0, 24, t)}; },
     8, "Fire Tac"},
    {"channel_group_name(0, 5): none", [](char *t) { return u64{cfg_channel_group_name(0, 5, 24, t)}; }, 0, ""},
    {"channel_own_unit_id(0): kind 1", [](char *) { return u64{cfg_channel_own_unit_id(0)}; }, 0},
    {"channel_own_unit_id(0xFFFD)", [](char *) { return u64{cfg_channel_own_unit_id(0xFFFD)}; }, 0,
     "", CFG_EVLOG_OWN_UNIT_ID_SPECIAL, 0xFFFD, 0},
    {"channel_unit_id_max(0)", [](char *) { return u64{cfg_channel_unit_id_max(0)}; }, 0},
    {"parse_unit_id(0, 5): kind 1",
     [](char *) {
         u32 id = 0;
         return u64(cfg_parse_unit_id(0, "5", &id, true));
     },
     1},
    {"read_short_alias(0)",
     [](char *t) {
         char alias[9];
         std::memset(alias, 'x', sizeof alias);
         cfg_read_short_alias(0, alias);
         std::memcpy(t, alias, 9);
         return u64{alias[6] == 0 && alias[7] == 0 && alias[8] == 0};
     },
     1, "RADIO1"},
    {"channel_capability(0)",
     [](char *) {
         const CfgCapability c = cfg_channel_capability(0);
         return u64{c.code} << 48 | u64{c.zero} << 32 | u64{c.flag_a} << 16 | c.flag_b;
     },
     0},
    {"channel_is_simplex(0)", [](char *) { return b(cfg_channel_is_simplex(0)); }, 1},
    {"channel_is_simplex(1)", [](char *) { return b(cfg_channel_is_simplex(1)); }, 0},
    {"channel_is_simplex(9)", [](char *) { return b(cfg_channel_is_simplex(9)); }, 1},
    {"channel_item_value(1, 0)",
     [](char *) {
         u16 v = 9;
         return b(cfg_channel_item_value(1, 0, &v)) << 16 | v;
     },
     u64{1} << 16 | 1},
    {"channel_item_value(0, 1): back at its start",
     [](char *) {
         u16 v = 9;
         return b(cfg_channel_item_value(0, 1, &v));
     },
     0},
    {"channel_system_item(0, 0): 29.14",
     [](char *) {
         u16 v = 9;
         return b(cfg_channel_system_item(0, 0, &v)) << 16 | v;
     },
     u64{1} << 16 | 0},
    {"channel_system_item(9, 0)",
     [](char *) {
         u16 v = 9;
         return b(cfg_channel_system_item(9, 0, &v));
     },
     0},
    {"system_kind_to_scheme(0)", [](char *) { return u64{cfg_system_kind_to_scheme(0)}; }, 2},
    {"system_kind_to_scheme(0xFFFE)", [](char *) { return u64{cfg_system_kind_to_scheme(0xFFFE)}; },
     11},
    {"system_kind_to_scheme(0xFFFD)", [](char *) { return u64{cfg_system_kind_to_scheme(0xFFFD)}; },
     11, "", CFG_EVLOG_SCHEME_SPECIAL, 0xFFFD, 0},
    // networks, profiles and systems
    {"network_type(0)", [](char *) { return u64{cfg_network_type(0)}; }, 1},
    {"network_system_index(0)", [](char *) { return u64{cfg_network_system_index(0)}; }, 0},
    {"network_system_kind(0)", [](char *) { return u64{cfg_network_system_kind(0)}; }, 1},
    {"network_system_kind_raw(0)", [](char *) { return u64{cfg_network_system_kind_raw(0)}; }, 1},
    {"network_is_special(0)", [](char *) { return b(cfg_network_is_special(0)); }, 0},
    {"network_setting_81(0)", [](char *) { return u64{cfg_network_setting_81(0)}; }, 81},
    {"network_value_by_type(0, 3)", [](char *) { return u64{cfg_network_value_by_type(0, 3)}; },
     490},
    {"network_value_by_type(0, 4)", [](char *) { return u64{cfg_network_value_by_type(0, 4)}; },
     460},
    {"network_value_by_type(0, 5)", [](char *) { return u64{cfg_network_value_by_type(0, 5)}; },
     480},
    {"network_value_by_type(0, 10)", [](char *) { return u64{cfg_network_value_by_type(0, 10)}; },
     440},
    {"network_value_by_type(0, 11)", [](char *) { return u64{cfg_network_value_by_type(0, 11)}; },
     450},
    {"network_value_by_type(0, 12)", [](char *) { return u64{cfg_network_value_by_type(0, 12)}; },
     470},
    {"network_value_by_type(0, 18)", [](char *) { return u64{cfg_network_value_by_type(0, 18)}; },
     490},
    {"network_value_by_type(0, 7): field 44",
     [](char *) { return u64{cfg_network_value_by_type(0, 7)}; }, 440, "", CFG_EVLOG_VALUE_TYPE, 7,
     0},
    {"network_option_83(0)", [](char *) { return u64{cfg_network_option_83(0)}; }, 3},
    {"network_option_85(0)", [](char *) { return u64{cfg_network_option_85(0)}; }, 85},
    {"network_suid(0)", [](char *) { return cfg_network_suid(0); },
     (u64{0xBEE00} << 36) | (u64{0x1A5} << 24) | 1001},
    {"system_kind_flag(0): 29.18", [](char *) { return b(cfg_system_kind_flag(0)); }, 1},
    {"network_kind2_mode(0)", [](char *) { return u64{cfg_network_kind2_mode(0)}; }, 1},
    {"network_system_item(0, 0)",
     [](char *) {
         u16 v = 9;
         return b(cfg_network_system_item(0, 0, &v)) << 16 | v;
     },
     u64{1} << 16 | 0},
    {"network_system_item(0, 1): item 2 loops to itself",
     [](char *) {
         u16 v = 9;
         return b(cfg_network_system_item(0, 1, &v));
     },
     0},
    {"system_flag_29_19(0)", [](char *) { return b(cfg_system_flag_29_19(0)); }, 1},
    {"system_digit_char(31.2, 0)",
     [](char *) { return u64(u8(cfg_system_digit_char(fid1(31, 2), 0, 'Z'))); }, 'C'},
    {"network_digit_char(0)", [](char *) { return u64(u8(cfg_network_digit_char(0))); }, 'C'},
    {"lookup_scheme_entry(0, 7)",
     [](char *) {
         CfgSchemeEntry e{};
         cfg_lookup_scheme_entry(0, 7, &e);
         return u64{e.value} << 16 | u64{e.flag_a} << 8 | e.flag_b;
     },
     u64{700} << 16 | 1},
    {"lookup_scheme_entry(0, 5)",
     [](char *) {
         CfgSchemeEntry e{};
         cfg_lookup_scheme_entry(0, 5, &e);
         return u64{e.value} << 16 | u64{e.flag_a} << 8 | e.flag_b;
     },
     u64{500} << 16 | 1 << 8},
    {"lookup_scheme_entry(0, 6): none",
     [](char *) {
         CfgSchemeEntry e{};
         cfg_lookup_scheme_entry(0, 6, &e);
         return u64{e.value} << 16 | u64{e.flag_a} << 8 | e.flag_b;
     },
     u64{13} << 16},
    {"lookup_scheme_entry(0xFFFF, 5)",
     [](char *) {
         CfgSchemeEntry e{};
         cfg_lookup_scheme_entry(0xFFFF, 5, &e);
         return u64{e.value} << 16 | u64{e.flag_a} << 8 | e.flag_b;
     },
     u64{13} << 16},
    {"network_profile_entry(0)",
     [](char *) {
         u16 e = 9;
         return b(cfg_network_profile_entry(0, &e)) << 16 | e;
     },
     u64{1} << 16 | 0},
    {"netprofile_flag_3(0)", [](char *) { return b(cfg_netprofile_flag_3(0)); }, 1},
    {"netprofile_flag_6(0)", [](char *) { return b(cfg_netprofile_flag_6(0)); }, 0},
    {"netprofile_limit_ok(0): 72.3 = 700", [](char *) { return b(cfg_netprofile_limit_ok(0)); }, 1},
    {"netprofile_mode_4(0)", [](char *) { return u64{cfg_netprofile_mode_4(0)}; }, 1},
    {"netprofile_value_5(0)", [](char *) { return u64{cfg_netprofile_value_5(0)}; }, 55},
    {"find_profile_list(2, 0)",
     [](char *) {
         u16 l = 9;
         return b(cfg_find_profile_list(2, 0, &l)) << 16 | l;
     },
     u64{1} << 16 | 0},
    {"find_profile_list(3, 0)",
     [](char *) {
         u16 l = 9;
         return b(cfg_find_profile_list(3, 0, &l));
     },
     0},
    {"profile_list_field(0)", [](char *) { return u64{cfg_profile_list_field(0)}; }, fid1(68, 3)},
    {"profile_list_field(1)", [](char *) { return u64{cfg_profile_list_field(1)}; }, fid1(68, 2)},
    {"profile_list_field(2)", [](char *) { return u64{cfg_profile_list_field(2)}; }, fid1(68, 4)},
    {"profile_list_count(0, 2, 0)", [](char *) { return u64{cfg_profile_list_count(0, 2, 0)}; }, 0},
    {"profile_list_count(0, 2, 1)", [](char *) { return u64{cfg_profile_list_count(0, 2, 1)}; }, 3},
    {"profile_list_count(1, 2, 2)", [](char *) { return u64{cfg_profile_list_count(1, 2, 2)}; }, 1},
    {"profile_list_count(9, 2, 1)", [](char *) { return u64{cfg_profile_list_count(9, 2, 1)}; }, 0},
    {"member_in_any_list(0, 2)", [](char *) { return b(cfg_member_in_any_list(0, 2)); }, 1},
    {"member_in_any_list(0, 3)", [](char *) { return b(cfg_member_in_any_list(0, 3)); }, 0},
    // member lists and list items
    {"list_key(0)", [](char *) { return u64{cfg_list_key(0)}; }, 2},
    {"list_name(2)",
     [](char *t) {
         u32 length = 0;
         u16 number = 0;
         cfg_list_name(2, t, 24, &length, &number);
         return u64{number} << 16 | length;
     },
     u64{1} << 16 | 5, "South"},
    {"list_find(2, 2)", [](char *) { return u64{cfg_list_find(2, 2)}; }, 1},
    {"list_find(2, 1)", [](char *) { return u64{cfg_list_find(2, 1)}; }, 0},
    {"list_find(2, 3)", [](char *) { return u64{cfg_list_find(2, 3)}; }, 0xFFFF},
    {"find_list_by_key32(2)",
     [](char *) {
         u16 k = 0;
         return cfg_find_list_by_key32(2, &k) ? u64{k} : 0xDEAD;
     },
     2},
    {"find_list_by_key32(5)",
     [](char *) {
         u16 k = 0;
         return b(cfg_find_list_by_key32(5, &k));
     },
     0},
    {"list_type(1)",
     [](char *) {
         u16 t = 0;
         return b(cfg_list_type(1, &t)) << 16 | t;
     },
     u64{1} << 16 | 2},
    {"list_type(3): out of range",
     [](char *) {
         u16 t = 0;
         return b(cfg_list_type(3, &t)) << 16 | t;
     },
     1},
    {"list_flag_49(0)", [](char *) { return b(cfg_list_flag_49(0)); }, 1},
    {"list_flag_49(1)", [](char *) { return b(cfg_list_flag_49(1)); }, 0},
    {"list_first_target(0)", [](char *) { return u64{cfg_list_first_target(0)}; }, 0},
    {"list_member_count(0)", [](char *) { return u64{cfg_list_member_count(0)}; }, 2},
    {"list_member_count(1)", [](char *) { return u64{cfg_list_member_count(1)}; }, 1},
    {"list_member_count(2): no first item", [](char *) { return u64{cfg_list_member_count(2)}; }, 0},
    {"list_total_members(0)", [](char *) { return u64{cfg_list_total_members(0)}; }, 2},
    {"list_total_members(1): list 0 nested", [](char *) { return u64{cfg_list_total_members(1)}; },
     2},
    {"list_find_member(0, 1)",
     [](char *) {
         u16 item = 0;
         return cfg_list_find_member(0, 1, &item) ? u64{item} : 0xDEAD;
     },
     2},
    {"list_find_member(0, 5)",
     [](char *) {
         u16 item = 0;
         return b(cfg_list_find_member(0, 5, &item));
     },
     0},
    {"list_find_member(2, 0): no first item",
     [](char *) {
         u16 item = 0;
         return b(cfg_list_find_member(2, 0, &item));
     },
     0, "", CFG_EVLOG_LIST_NO_FIRST_ITEM, 2, 0},
    {"list_member_info(1)",
     [](char *) {
         bool on3 = true;
         u16 size = 0;
         const u16 t = cfg_list_member_info(1, &on3, &size);
         return u64{t} << 32 | b(on3) << 16 | size;
     },
     1},
    {"list_member_info(3): list 0 nested",
     [](char *) {
         bool on3 = true;
         u16 size = 0;
         const u16 t = cfg_list_member_info(3, &on3, &size);
         return u64{t} << 32 | b(on3) << 16 | size;
     },
     2},
    {"list_member_stats(0)",
     [](char *) {
         u16 count = 9;
         u16 sum = 9;
         const u16 first = cfg_list_member_stats(0, &count, &sum);
         return u64{first} << 32 | u64{count} << 16 | sum;
     },
     u64{0xFFFF} << 32 | 2},
    {"list_usable_member_count(0)", [](char *) { return u64{cfg_list_usable_member_count(0)}; }, 0},
    {"list_first_usable_member(0): none on a type-3 network",
     [](char *) {
         u16 t = 9;
         return b(cfg_list_first_usable_member(0, &t));
     },
     0},
    {"list_first_usable_member(2): no first item",
     [](char *) {
         u16 t = 9;
         return b(cfg_list_first_usable_member(2, &t));
     },
     0, "", CFG_EVLOG_LIST_NO_FIRST_MEMBER, 2, 0},
    {"list_all_same_network(0, 1): channels of networks 0 and 1",
     [](char *) { return b(cfg_list_all_same_network(0, 1)); }, 0},
    {"list_all_same_network(0, 3)", [](char *) { return b(cfg_list_all_same_network(0, 3)); }, 0},
    {"list_all_same_network(1, 1): a nested list",
     [](char *) { return b(cfg_list_all_same_network(1, 1)); }, 0},
    {"list_primary_target(0): type 1",
     [](char *) {
         u16 t = 9;
         return b(cfg_list_primary_target(0, &t)) << 16 | t;
     },
     u64{1} << 16 | 0},
    {"list_primary_target(1): mode 4, 16.7 = 1",
     [](char *) {
         u16 t = 9;
         return b(cfg_list_primary_target(1, &t)) << 16 | t;
     },
     u64{1} << 16 | 1},
    {"list_primary_target(2): mode 0",
     [](char *) {
         u16 t = 9;
         return b(cfg_list_primary_target(2, &t)) << 16 | t;
     },
     u64{1} << 16 | 5},
    {"list_for_entry(1)",
     [](char *) {
         u16 l = 9;
         return b(cfg_list_for_entry(1, &l)) << 16 | l;
     },
     u64{1} << 16 | 0},
    {"list_for_entry(2): key 3 in no list of the chain",
     [](char *) {
         u16 l = 9;
         return b(cfg_list_for_entry(2, &l));
     },
     0, "", CFG_EVLOG_ENTRY_WITHOUT_LIST, 2, 144},
    {"list_first_channel_item(144)",
     [](char *) {
         u16 ch = 9;
         return b(cfg_list_first_channel_item(144, &ch)) << 16 | ch;
     },
     u64{1} << 16 | 0},
    {"list_first_type3_item(144)",
     [](char *) {
         u16 ch = 9;
         return b(cfg_list_first_type3_item(144, &ch));
     },
     0},
    {"item_text_substitute(0)",
     [](char *t) {
         const char *const args[] = {"x"};
         return u64{cfg_item_text_substitute(0, 1, args, 24, t)};
     },
     0, "Fire Main"},
    // texts, digit strings and radio options
    {"digit_char(10)", [](char *) { return u64(u8(cfg_digit_char(10))); }, 'A'},
    {"digit_char(16)", [](char *) { return u64(u8(cfg_digit_char(16))); }, '-'},
    {"digit_char(21)", [](char *) { return u64(u8(cfg_digit_char(21))); }, 0},
    {"digits_to_text",
     [](char *t) {
         const u8 codes[] = {1, 16, 10, 20, 25};
         return u64{cfg_digits_to_text(codes, 5, t, 0, 24)};
     },
     4, "1-AX"},
    {"pad_dashes",
     [](char *t) {
         t[0] = 'a';
         return u64{cfg_pad_dashes(3, t, 1, 24)};
     },
     4, "a---"},
    {"digit_field_text(30.2, 1)",
     [](char *t) { return u64{cfg_digit_field_text(fid1(30, 2), 1, t, 0, 24)}; }, 3, "123"},
    {"dial_string_49(0)",
     [](char *t) {
         cfg_dial_string_49(0, t, 24);
         return u64{0};
     },
     0, "12-3--456"},
    {"digit_ref_text(0, 76.0)",
     [](char *) {
         u8 codes[8] = {};
         const u32 n = cfg_digit_ref_text(0, fid1(76, 0), codes, sizeof codes);
         return u64{n} << 32 | u64{codes[0]} << 24 | u64{codes[2]} << 8 | codes[3];
     },
     u64{3} << 32 | u64{1} << 24 | 3 << 8 | 21},
    {"digit_ref_text(0, 76.1): index 0",
     [](char *) {
         u8 codes[8] = {};
         return u64{cfg_digit_ref_text(0, fid1(76, 1), codes, sizeof codes)};
     },
     0},
    {"dial_string_76(0)",
     [](char *t) {
         cfg_dial_string_76(0, t, 24);
         return u64{0};
     },
     0, "123-AB"},
    {"decode_code_digits(3, 4; type 2)",
     [](char *) {
         u32 out = 0;
         const u8 codes[] = {3, 4};
         return b(cfg_decode_code_digits(&out, codes, 2)) << 32 | out;
     },
     u64{1} << 32 | 34},
    {"radio_option_17_3", [](char *) { return b(cfg_radio_option_17_3()); }, 1},
    {"radio_option_9_7", [](char *) { return b(cfg_radio_option_9_7()); }, 0},
    {"radio_option_34_12", [](char *) { return b(cfg_radio_option_34_12()); }, 0},
    {"radio_option_34_21", [](char *) { return b(cfg_radio_option_34_21()); }, 1},
    // The default restores the last selection at start.
    {"radio_option_145_3", [](char *) { return b(cfg_radio_option_145_3()); }, 1},
    {"radio_time_ms", [](char *) { return u64{cfg_radio_time_ms()}; }, 30000},
    {"radio_time_set", [](char *) { return b(cfg_radio_time_set()); }, 1},
    {"nv_item_82_get: 34.12 clear", [](char *) { return u64{cfg_nv_item_82_get()}; }, 0},
    {"nv_item_82_set: 34.12 clear, nothing stored",
     [](char *) { return u64{cfg_nv_item_82_set(1)} << 8 | cfg_nv_item_82_get(); }, 1 << 8},
    {"suppress_flag_b",
     [](char *) {
         cfg_set_suppress_flag_b(1);
         const u8 on = cfg_get_suppress_flag_b();
         cfg_set_suppress_flag_b(0);
         return u64{on} << 8 | cfg_get_suppress_flag_b();
     },
     1 << 8},
    // fixed answers
    {"map_index_identity(7)", [](char *) { return u64{cfg_map_index_identity(7)}; }, 7},
    {"map_index_passthrough(8)", [](char *) { return u64{cfg_map_index_passthrough(8)}; }, 8},
    {"noop_hooks(9)",
     [](char *) {
         return u64{cfg_noop_hook_a(9)} << 16 | u64{cfg_noop_hook_b(9)} << 8 | cfg_noop_hook_c(9);
     },
     9 << 16 | 9 << 8 | 9},
    {"stub answers",
     [](char *) {
         return u64{cfg_stub_zero()} << 16 | b(cfg_stub_false_a()) << 12 | b(cfg_stub_false_b()) << 8 |
                b(cfg_stub_false_c()) << 4 | b(cfg_stub_true());
     },
     1},
    {"stub_clear_outputs",
     [](char *) {
         u32 a = 5;
         u32 c = 6;
         return u64{cfg_stub_clear_outputs(&a, &c)} << 16 | u64{a} << 8 | c;
     },
     0},
    {"stub_clear_flag",
     [](char *) {
         u8 f = 3;
         return u64{cfg_stub_clear_flag(42, &f)} << 8 | f;
     },
     42 << 8},
    {"stub_channel_false(0)", [](char *) { return b(cfg_stub_channel_false(0)); }, 0},
};

// Database 1 closed: what answers without it, with the event lines of the special channels.
const Row kClosedRows[] = {
    {"radio_option_145_3", [](char *) { return b(cfg_radio_option_145_3()); }, 1},
    {"channel_index_valid(0)", [](char *) { return b(cfg_channel_index_valid(0, nullptr)); }, 0},
    {"channel_system_kind(0)", [](char *) { return u64{cfg_channel_system_kind(0)}; }, 0},
    {"channel_system_index(0)", [](char *) { return u64{cfg_channel_system_index(0)}; }, 0xFFFF},
    {"channel_local_number(0)", [](char *) { return u64{cfg_channel_local_number(0)}; }, 255},
    {"channel_is_simplex(0)", [](char *) { return b(cfg_channel_is_simplex(0)); }, 1},
    {"channel_network_setting_77(0)", [](char *) { return u64{cfg_channel_network_setting_77(0)}; },
     0},
    {"channel_profile_value(0)", [](char *) { return u64{cfg_channel_profile_value(0)}; }, 0},
    {"channel_capability(0)",
     [](char *) {
         const CfgCapability c = cfg_channel_capability(0);
         return u64{c.code} | c.flag_a | c.flag_b;
     },
     0},
    {"channel_option_71(0xFFFD)", [](char *) { return b(cfg_channel_option_71(0xFFFD)); }, 0, "",
     CFG_EVLOG_OPTION_71_SPECIAL, 0xFFFD, 0},
    {"channel_kind5_if_option_71(0xFFFD)",
     [](char *) { return u64{cfg_channel_kind5_if_option_71(0xFFFD)}; }, 255, "",
     CFG_EVLOG_OPTION_71_SPECIAL, 0xFFFD, 0},
    {"channel_option_71_code(0xFFFD)",
     [](char *) { return u64{cfg_channel_option_71_code(0xFFFD)}; }, 255, "",
     CFG_EVLOG_OPTION_71_SPECIAL, 0xFFFD, 0},
    {"channel_own_unit_id(0xFFFD)", [](char *) { return u64{cfg_channel_own_unit_id(0xFFFD)}; }, 0,
     "", CFG_EVLOG_OWN_UNIT_ID_SPECIAL, 0xFFFD, 0},
    {"system_kind_to_scheme(0xFFFD)", [](char *) { return u64{cfg_system_kind_to_scheme(0xFFFD)}; },
     11, "", CFG_EVLOG_SCHEME_SPECIAL, 0xFFFD, 0},
    {"parse_unit_id(0, 5)",
     [](char *) {
         u32 id = 0;
         return u64(cfg_parse_unit_id(0, "5", &id, true));
     },
     1},
    {"list_type(0)",
     [](char *) {
         u16 t = 0;
         return b(cfg_list_type(0, &t)) << 16 | t;
     },
     1},
    {"profile_list_count(0, 2, 1)", [](char *) { return u64{cfg_profile_list_count(0, 2, 1)}; }, 0},
    {"digit_ref_text(0, 76.3): optional",
     [](char *) {
         u8 codes[4] = {};
         return u64{cfg_digit_ref_text(0, fid1(76, 3), codes, sizeof codes)};
     },
     0},
    {"stub_channel_false(0)", [](char *) { return b(cfg_stub_channel_false(0)); }, 0},
};

void wait_databases() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
}

template <size_t N>
int run(const Row (&rows)[N], bool db1_open) {
    static_assert(N <= kMaxRows);
    wait_databases();
    if (db_is_open(1) != db1_open || !db_is_open(0)) {
        return 1000;
    }
    db_mark_started();
    results()->rows = 0;
    for (size_t i = 0; i < N; ++i) {
        Answer &a = results()->answer[i];
        a = Answer{};
        evlog_test_clear();
        a.value = rows[i].get(a.text);
        a.text[sizeof a.text - 1] = '\0';
        const EvlogTestRecord *event = evlog_test_count() != 0 ? evlog_test_last(0) : nullptr;
        if (event != nullptr) {
            a.line = event->line;
            a.aux1 = event->aux1;
            a.aux2 = event->aux2;
        }
        results()->rows = static_cast<u32>(i + 1);
    }
    return 0;
}

template <size_t N>
void expect_rows(const Row (&rows)[N]) {
    ASSERT_EQ(results()->rows, N);
    for (size_t i = 0; i < N; ++i) {
        const Row &r = rows[i];
        const Answer &a = results()->answer[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(a.value, r.expect);
        EXPECT_STREQ(a.text, r.text);
        EXPECT_EQ(a.line, r.line);
        if (r.line != 0) {
            EXPECT_EQ(a.aux1, r.aux1);
            EXPECT_EQ(a.aux2, r.aux2);
        }
    }
}

TEST(ConfigGetDefault, EveryGetterAnswersTheDefaultConfiguration) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot([] { return run(kRows, true); });
    ASSERT_EQ(r.ended, sim::Ended::RETURNED)
        << "fatal code " << r.code << " after row " << results()->rows;
    ASSERT_EQ(r.code, 0u);
    expect_rows(kRows);
}

TEST(ConfigGetDefault, WithDatabase1ClosedTheUnguardedGettersGiveTheirDefaults) {
    sim::Board board;
    codeplug::Images images = codeplug::default_images();
    images[1].clear();  // never programmed: database 1 stays closed
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot([] { return run(kClosedRows, false); });
    ASSERT_EQ(r.ended, sim::Ended::RETURNED)
        << "fatal code " << r.code << " after row " << results()->rows;
    ASSERT_EQ(r.code, 0u);
    expect_rows(kClosedRows);
    // A guarded getter stops the system with code 0.
    const sim::Boot guarded = board.boot([] {
        wait_databases();
        return static_cast<int>(cfg_entry_key(0));
    });
    EXPECT_EQ(guarded.ended, sim::Ended::FATAL);
    EXPECT_EQ(guarded.code, 0u);
}

}  // namespace
