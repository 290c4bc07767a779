// storage/config_get.cpp: typed getters over database 1.
#include "storage/config_get.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 DB1 = 1;
constexpr s16 LEVEL_NOT_LOADED = -32000;
constexpr u32 NV_ITEM_82 = 82;
constexpr u32 TEXT_73_MAX = 32;

s16 g_levels[3] = {LEVEL_NOT_LOADED, LEVEL_NOT_LOADED, LEVEL_NOT_LOADED};
u8 g_levels_programmed;
u8 g_suppress_flag_b;

constexpr u32 fid(u32 record, u32 field) { return db_field_id(DB1, record, field); }

// Database 1 must be open for a guarded getter; the fatal error names the getter.
[[gnu::noinline]] void guard_db1() {
    if (!db_is_open(DB1)) {
        fatal(0, 0, __builtin_return_address(0));
    }
}

u32 rd(u32 record, u32 field, u16 instance) {
    return db_read_field(nullptr, fid(record, field), instance, 0, 32, false, false);
}
s32 rds(u32 record, u32 field, u16 instance) {
    return static_cast<s32>(db_read_field(nullptr, fid(record, field), instance, 0, 32, true, false));
}
u16 rd16(u32 record, u32 field, u16 instance) { return static_cast<u16>(rd(record, field, instance)); }
bool flag(u32 record, u32 field, u16 instance) { return rd(record, field, instance) != 0; }

u16 record_count(u32 record) { return db_record_count(nullptr, fid(record, 0xFF)); }

// A programmed reference to an instance of record: false, recorded, when the record does not
// hold it.
bool reference_ok(u32 record, u16 index, const void *caller) {
    if (index < record_count(record)) {
        return true;
    }
    evlog_record_input(CFG_EVLOG_REFERENCE, caller, fid(record, 0xFF), index);
    return false;
}

// A chain of list items (record 73) or member items (record 18) from first through its link
// field. It ends at its first item, at an index outside the record, at item 0 when zero_ends,
// or after as many steps as the record has instances, so a programmed loop that misses its
// start cannot hang the caller.
struct Chain {
    u32 record;
    u32 link_field;
    u16 first;
    u16 item;
    u16 count;     // instances of the record
    u16 steps;
    bool zero_ends;
};
Chain chain_start(u32 record, u32 link_field, u16 first, bool zero_ends) {
    Chain c{record, link_field, first, first, record_count(record), 0, zero_ends};
    return c;
}
bool chain_valid(const Chain &c) { return c.item < c.count && !(c.zero_ends && c.item == 0); }
// Moves to the next item; false when the chain has ended.
bool chain_next(Chain *c) {
    const u16 next = rd16(c->record, c->link_field, c->item);
    ++c->steps;
    if (next == c->first || next >= c->count || c->steps >= c->count ||
        (c->zero_ends && next == 0)) {
        return false;
    }
    c->item = next;
    return true;
}

// Item n steps along the 73.2 chain from first; false when the chain is empty or ends first.
bool item_at(u16 first, u32 n, u16 *out) {
    Chain c = chain_start(73, 2, first, false);
    if (!chain_valid(c)) {
        return false;
    }
    for (u32 i = 0; i < n; ++i) {
        if (!chain_next(&c)) {
            return false;
        }
    }
    *out = rd16(73, 4, c.item);
    return true;
}

void text_73(u16 instance, char *buffer, u32 size, u32 *length, bool strict) {
    u32 n = 0;
    if (size > 1) {
        const u32 room = size - 1 < TEXT_73_MAX ? size - 1 : TEXT_73_MAX;
        n = db_read_string(nullptr, fid(73, 0), instance, static_cast<u16>(room), 0, buffer, strict);
    }
    if (size > 0) {
        buffer[n] = '\0';
    }
    if (length != nullptr) {
        *length = n;
    }
}

void numbered_name(u16 key, char *buffer, u32 size, u32 *length, u16 *number) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    if (length != nullptr) {
        *length = 0;
    }
    if (key == 0) {
        if (number != nullptr) {
            *number = 0;
        }
        return;
    }
    const u16 base = rd16(79, 0, 1);
    if (number != nullptr) {
        *number = static_cast<u16>(key - base);
    }
    if (db_is_open(DB1)) {
        text_73(key, buffer, size, length, false);
    }
}

// Sorted lookup over the whole record: [first, last) of the key, false when absent.
bool find_all(u32 record, u32 field, u32 key, u16 *first, u16 *last) {
    *first = 0;
    *last = record_count(record);
    return db_find_range(nullptr, fid(record, field), key, first, last);
}

}  // namespace

// ---- levels -------------------------------------------------------------------------------------

void cfg_load_kind_levels(void) {
    guard_db1();
    g_levels_programmed = flag(17, 9, 0) ? 1 : 0;
    if (g_levels_programmed) {
        g_levels[0] = static_cast<s16>(rds(17, 8, 0) * 10);
        g_levels[1] = static_cast<s16>(rds(17, 7, 0) * 10);
        g_levels[2] = static_cast<s16>(rds(17, 6, 0) * 10);
        return;
    }
    if (!db_is_open(0)) {
        fatal(0, 0, SYS_HERE());
    }
    const s32 v = static_cast<s32>(db_read_field(nullptr, db_field_id(0, 42, 21), 0, 0, 32, false, false));
    for (s16 &level : g_levels) {
        level = static_cast<s16>(-v * 10);
    }
}

s16 cfg_level_for_channel_kind(u32 kind) {
    auto missing = [] {
        return g_levels[0] == LEVEL_NOT_LOADED || g_levels[1] == LEVEL_NOT_LOADED ||
               g_levels[2] == LEVEL_NOT_LOADED;
    };
    if (missing()) {
        cfg_load_kind_levels();
        if (missing()) {
            evlog_record(CFG_EVLOG_LEVELS_NOT_LOADED, SYS_HERE(), kind, 0);
        }
    }
    if (kind > 2) {
        evlog_record(CFG_EVLOG_CHANNEL_KIND, SYS_HERE(), kind, 0);
        return g_levels[0];
    }
    return g_levels[kind];
}

bool cfg_levels_default(void) { return g_levels_programmed == 0; }

// ---- channel-list entries ----------------------------------------------------------------------

u16 cfg_entry_key(u16 entry) {
    guard_db1();
    return rd16(7, 0, entry);
}
u16 cfg_entry_channel(u16 entry) {
    guard_db1();
    return rd16(7, 1, entry);
}
u16 cfg_entry_network(u16 entry) {
    guard_db1();
    return rd16(5, 24, rd16(7, 1, entry));
}
u16 cfg_entry_network_type(u16 entry) { return cfg_network_type(cfg_entry_network(entry)); }
bool cfg_entry_is_type_3(u16 entry) { return cfg_entry_network_type(entry) == 3; }
u16 cfg_entry_system_index(u16 entry) {
    guard_db1();
    return rd16(21, 35, cfg_entry_network(entry));
}
u16 cfg_entry_system_kind(u16 entry) { return cfg_network_system_kind(cfg_entry_network(entry)); }
bool cfg_entry_channel_flag_3(u16 entry) {
    guard_db1();
    const u16 channel = rd16(7, 1, entry);
    if (!reference_ok(5, channel, SYS_HERE())) {
        return false;
    }
    return flag(5, 3, channel);
}
bool cfg_entry_channel_flag_42(u16 entry) {
    guard_db1();
    return flag(5, 42, rd16(7, 1, entry));
}
s16 cfg_entry_level(u16 entry) {
    if (entry == CFG_NONE) {
        evlog_record(CFG_EVLOG_ENTRY_LEVEL_NONE, SYS_HERE(), entry, 0);
    }
    guard_db1();
    return cfg_level_for_channel_kind(rd(5, 19, rd16(7, 1, entry)));
}
void cfg_entry_name(u16 entry, char *buffer, u32 size, u32 *length) {
    const u16 name = rd16(7, 3, entry);
    if (name == 0 || size <= 1) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        if (length != nullptr) {
            *length = 0;
        }
        return;
    }
    text_73(name, buffer, size, length, false);
}
void cfg_entry_list_name(u16 entry, char *buffer, u32 size, u32 *length, u16 *number) {
    numbered_name(rd16(7, 0, entry), buffer, size, length, number);
}
u16 cfg_entry_list_index(u16 entry) {
    guard_db1();
    return rd16(7, 0, entry);
}
u16 cfg_find_entry(u16 list_key, u16 position_key, bool exclude) {
    u16 first = 0;
    u16 last = 0;
    if (!find_all(7, 0, list_key, &first, &last) ||
        !db_find_range(nullptr, fid(7, 4), position_key, &first, &last)) {
        return CFG_NONE;
    }
    if (exclude && cfg_entry_channel_flag_3(first)) {
        return CFG_NONE;
    }
    return first;
}
bool cfg_find_entry_by_position(u16 position_key, u16 *list_key) {
    const u16 count = record_count(7);
    for (u16 i = 0; i < count;) {
        const u16 key = rd16(7, 0, i);
        u16 first = i;
        u16 last = count;
        if (!db_find_range(nullptr, fid(7, 0), key, &first, &last)) {
            ++i;  // unsorted (recorded by the search): the key just read is not found again
            continue;
        }
        const u16 group_end = last;
        if (db_find_range(nullptr, fid(7, 4), position_key, &first, &last) &&
            !cfg_entry_channel_flag_3(first)) {
            *list_key = key;
            return true;
        }
        i = group_end;
    }
    return false;
}
bool cfg_entry_in_own_list(u16 entry) {
    u16 list = 0;
    u16 item = 0;
    return cfg_list_for_entry(entry, &list) && cfg_list_find_member(list, entry, &item);
}

// ---- channels ------------------------------------------------------------------------------------

bool cfg_channel_index_valid(u16 index, u16 *out) {
    const bool valid = index < db_record_count(nullptr, 0x105FF);
    if (out != nullptr) {
        *out = valid ? index : CFG_NONE;
    }
    return valid;
}
u16 cfg_channel_network(u16 channel) {
    guard_db1();
    return rd16(5, 24, channel);
}
bool cfg_channel_network_index(u16 channel, u16 *network) {
    if (!cfg_channel_index_valid(channel, nullptr)) {
        *network = CFG_NONE;
        return false;
    }
    *network = rd16(5, 24, channel);
    return true;
}
u16 cfg_channel_network_type(u16 channel) {
    guard_db1();
    if (!reference_ok(5, channel, SYS_HERE())) {
        return CFG_NONE;
    }
    return cfg_network_type(rd16(5, 24, channel));
}
u16 cfg_channel_system_index(u16 channel) {
    u16 network = 0;
    if (!cfg_channel_network_index(channel, &network)) {
        return CFG_NONE;
    }
    return rd16(21, 35, network);
}
u16 cfg_channel_system_kind(u16 channel) {
    u16 network = 0;
    if (!cfg_channel_network_index(channel, &network)) {
        return 0;
    }
    if (cfg_network_type(network) != 1) {
        return 5;
    }
    guard_db1();
    return rd16(21, 39, network);
}
u8 cfg_channel_unit_option(u16 channel) {
    return cfg_channel_network_type(channel) != 1 || cfg_channel_system_kind(channel) == 6 ? 1 : 0;
}
u8 cfg_channel_local_number(u16 channel) {
    u16 network = 0;
    if (channel == CFG_CHANNEL_SPECIAL_E || !cfg_channel_network_index(channel, &network)) {
        return 255;
    }
    return static_cast<u8>(rd(21, 38, network));
}
void cfg_channel_local_name(char *buffer, u32 size, u16 channel) {
    if (size == 0) {
        return;
    }
    const u8 n = cfg_channel_local_number(channel);
    if (n == 255) {
        buffer[0] = '\0';
        return;
    }
    std::snprintf(buffer, size, "local-%u", unsigned{n});
}
bool cfg_channel_network_setting_36(u16 channel, u16 *out) {
    u16 network = 0;
    if (!cfg_channel_network_index(channel, &network)) {
        *out = CFG_NONE;
        return false;
    }
    *out = rd16(21, 36, network);
    return true;
}
static u16 channel_setting(u16 channel, u32 field) {
    u16 network = 0;
    return cfg_channel_network_index(channel, &network) ? rd16(21, field, network) : 0;
}
u16 cfg_channel_network_setting_77(u16 channel) { return channel_setting(channel, 77); }
u16 cfg_channel_network_setting_81(u16 channel) { return channel_setting(channel, 81); }
u16 cfg_channel_network_setting_116(u16 channel) { return channel_setting(channel, 116); }
u16 cfg_channel_profile_value(u16 channel) {
    u16 network = 0;
    if (!cfg_channel_network_index(channel, &network) || network == CFG_NONE) {
        return 0;
    }
    const u16 index = rd16(21, 80, network);
    return index == CFG_NONE ? 0 : rd16(201, 0, index);
}
bool cfg_channel_network_option_110(u16 channel) {
    u16 network = 0;
    if (!cfg_channel_network_index(channel, &network)) {
        return false;
    }
    const u16 type = cfg_network_type(network);
    if (type == 2 || type == 3 || type == 6) {
        return false;
    }
    return flag(21, 110, network);
}
bool cfg_channel_kind5_option(u16 channel) {
    return cfg_channel_network_option_110(channel) &&
           cfg_network_system_kind(rd16(5, 24, channel)) == 5;
}
bool cfg_channel_option_71(u16 channel) {
    if (channel == CFG_CHANNEL_SPECIAL_D) {
        evlog_record(CFG_EVLOG_OPTION_71_SPECIAL, SYS_HERE(), channel, 0);
        return false;
    }
    u16 network = 0;
    if (channel == CFG_CHANNEL_SPECIAL_E || !cfg_channel_network_index(channel, &network)) {
        return false;
    }
    return flag(21, 71, network);
}
u8 cfg_channel_kind5_if_option_71(u16 channel) {
    if (!cfg_channel_option_71(channel)) {
        return 255;
    }
    return cfg_channel_system_kind(channel) == 5 ? 1 : 0;
}
u8 cfg_channel_option_71_code(u16 channel) {
    if (channel == CFG_CHANNEL_SPECIAL_E || !cfg_channel_option_71(channel)) {
        return 255;
    }
    switch (cfg_channel_system_kind(channel)) {
    case 5:
        return 239;
    case 6:
        return 99;
    default:
        return 255;
    }
}
u16 cfg_channel_kind4_value(u16 channel) {
    if (cfg_channel_system_kind(channel) != 4) {
        return 0;
    }
    return rd16(146, 3, cfg_channel_system_index(channel));
}
u32 cfg_channel_kind4_text(u16 channel, u32 size, char *buffer) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    if (cfg_channel_system_kind(channel) != 4) {
        return 0;
    }
    const u16 key = rd16(21, 63, rd16(5, 24, channel));
    const u16 value = cfg_channel_kind4_value(channel);
    const u16 count = record_count(27);
    u16 name = 0;
    for (u16 i = 0; i < count; ++i) {
        if (rd16(27, 0, i) == key && rd16(27, 1, i) == value) {
            name = rd16(27, 2, i);
            break;
        }
    }
    u32 length = 0;
    text_73(name, buffer, size, &length, true);
    return length;
}
u32 cfg_channel_group_name(u16 channel, u16 value, u32 size, char *buffer) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    if (!cfg_channel_index_valid(channel, nullptr)) {
        return 0;
    }
    const u16 key = rd16(21, 63, rd16(5, 24, channel));
    const u16 count = record_count(27);
    for (u16 i = 0; i < count; ++i) {
        if (rd16(27, 0, i) == key && rd16(27, 1, i) == value) {
            u32 length = 0;
            text_73(rd16(27, 2, i), buffer, size, &length, true);
            return length;
        }
    }
    return 0;
}
u32 cfg_channel_own_unit_id(u16 channel) {
    if (channel == CFG_CHANNEL_SPECIAL_D) {
        evlog_record(CFG_EVLOG_OWN_UNIT_ID_SPECIAL, SYS_HERE(), channel, 0);
        return 0;
    }
    if (channel == CFG_CHANNEL_SPECIAL_E || channel == CFG_NONE ||
        cfg_channel_system_kind(channel) != 5) {
        return 0;
    }
    return rd(200, 1, rd16(5, 24, channel));
}
u32 cfg_channel_unit_id_max(u16 channel) {
    return cfg_channel_system_kind(channel) == 5 ? 0xFFFFFE : 0;
}
int cfg_parse_unit_id(u16 channel, const char *text, u32 *unit_id, bool allow_own) {
    u64 v = 0;
    bool digits = text != nullptr && *text != '\0';
    for (const char *p = text; digits && *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || v > 0xFFFFFFFFull) {
            digits = false;
            break;
        }
        v = v * 10 + static_cast<u32>(*p - '0');
    }
    if (!digits || v == 0 || v > cfg_channel_unit_id_max(channel)) {
        return 1;
    }
    if (!allow_own && v == cfg_channel_own_unit_id(channel)) {
        return 2;
    }
    *unit_id = static_cast<u32>(v);
    return 0;
}
void cfg_read_short_alias(u16 channel, char *buffer9) {
    std::memset(buffer9, 0, 9);
    const u16 kind = cfg_channel_system_kind(channel);
    if (kind == 6 || kind == 7) {
        return;
    }
    // A longer programmed alias is cut to 8 bytes (recorded by the read).
    char text[9] = {};
    const u16 n = db_read_string(nullptr, fid(9, 4), 0, 8, 0, text, true);
    std::memcpy(buffer9, text, n);
}
CfgCapability cfg_channel_capability(u16 channel) {
    CfgCapability c{};
    if (!cfg_channel_index_valid(channel, nullptr) || !cfg_channel_kind5_option(channel)) {
        return c;
    }
    const u16 kind = cfg_channel_system_kind(channel);
    if (kind == 5 && cfg_channel_network_type(channel) == 0) {
        c = {160, 0, 1, 1};
    } else if (kind <= 4 || kind == 6) {
        c = {128, 0, 1, 1};
    }
    return c;
}
bool cfg_channel_is_simplex(u16 channel) {
    if (!cfg_channel_index_valid(channel, nullptr)) {
        return true;
    }
    if (cfg_entry_is_type_3(channel)) {
        return false;
    }
    return rd(5, 15, channel) == rd(5, 16, channel);
}
bool cfg_channel_item_value(u16 channel, u32 n, u16 *out) {
    guard_db1();
    return item_at(rd16(5, 28, channel), n, out);
}
bool cfg_channel_system_item(u16 channel, u32 n, u16 *out) {
    u16 network = 0;
    if (!cfg_channel_network_index(channel, &network)) {
        return false;
    }
    return cfg_network_system_item(network, n, out);
}

u8 cfg_system_kind_to_scheme(u16 channel) {
    if (channel == CFG_CHANNEL_SPECIAL_D) {
        evlog_record(CFG_EVLOG_SCHEME_SPECIAL, SYS_HERE(), channel, 0);
        return 11;
    }
    if (channel == CFG_CHANNEL_SPECIAL_E) {
        return 11;
    }
    switch (cfg_channel_system_kind(channel)) {
    case 2:
        return 1;
    case 1:
        return 2;
    case 5:
        return 3;
    case 6:
        return 4;
    default:
        return 11;
    }
}

// ---- networks, profiles and systems ------------------------------------------------------------

u16 cfg_network_type(u16 network) {
    guard_db1();
    if (!reference_ok(200, network, SYS_HERE())) {
        return CFG_NONE;
    }
    return rd16(200, 0, network);
}
u16 cfg_network_system_index(u16 network) {
    guard_db1();
    return rd16(21, 35, network);
}
u16 cfg_network_system_kind(u16 network) {
    const u16 type = cfg_network_type(network);
    if (type != 1 && type != 2) {
        return 5;
    }
    return rd16(21, 39, network);
}
u16 cfg_network_system_kind_raw(u16 network) {
    guard_db1();
    return rd16(21, 39, network);
}
bool cfg_network_is_special(u16 network) {
    return cfg_network_system_kind(network) == 6 || cfg_network_type(network) != 1;
}
u16 cfg_network_setting_81(u16 network) {
    guard_db1();
    return rd16(21, 81, network);
}
u16 cfg_network_value_by_type(u16 network, u32 type) {
    guard_db1();
    u32 field = 44;
    switch (type) {
    case 3:
    case 18:
        field = 49;
        break;
    case 4:
        field = 46;
        break;
    case 5:
        field = 48;
        break;
    case 10:
        field = 44;
        break;
    case 11:
        field = 45;
        break;
    case 12:
        field = 47;
        break;
    default:
        evlog_record(CFG_EVLOG_VALUE_TYPE, SYS_HERE(), type, network);
        break;
    }
    return rd16(21, field, network);
}
u8 cfg_network_option_83(u16 network) {
    guard_db1();
    return static_cast<u8>(rd(21, 84, network)) != 0 ? static_cast<u8>(rd(21, 83, network)) : 0;
}
u16 cfg_network_option_85(u16 network) {
    return cfg_network_option_83(network) == 0 ? CFG_NONE : rd16(21, 85, network);
}
u64 cfg_network_suid(u16 network) {
    guard_db1();
    const u64 unit = rd(200, 1, network) & 0xFFFFFFu;
    const u64 system = rd(230, 0, network) & 0xFFFu;
    const u64 wacn = rd(230, 1, network) & 0xFFFFFu;
    return (wacn << 36) | (system << 24) | unit;
}
bool cfg_system_kind_flag(u16 network) {
    const u16 system = cfg_network_system_index(network);
    switch (cfg_network_system_kind(network)) {
    case 1:
        return flag(29, 18, system);
    case 2:
        return flag(64, 4, system);
    case 6:
        return flag(21, 75, network);
    default:
        return false;
    }
}
u8 cfg_network_kind2_mode(u16 network) {
    const u16 system = cfg_network_system_index(network);
    return cfg_network_system_kind(network) == 2 && rd(64, 5, system) == 1 ? 2 : 1;
}
bool cfg_network_system_item(u16 network, u32 n, u16 *out) {
    const u16 system = cfg_network_system_index(network);
    switch (cfg_network_system_kind(network)) {
    case 1:
        return item_at(rd16(29, 14, system), n, out);
    case 2:
        return item_at(rd16(64, 3, system), n, out);
    default:
        return false;
    }
}
bool cfg_system_flag_29_19(u16 system) {
    guard_db1();
    return flag(29, 19, system);
}
char cfg_system_digit_char(u32 field_id, u16 system, char fallback) {
    if (!db_is_open(db_id_database(field_id))) {
        fatal(0, field_id, SYS_HERE());
    }
    u16 first = 0;
    u16 last = 0;
    if (!find_all(31, 0, rd(29, 0, system), &first, &last)) {
        return fallback;
    }
    return cfg_digit_char(db_read_field(nullptr, field_id, first, 0, 8, false, false));
}
char cfg_network_digit_char(u16 network) {
    if (cfg_network_system_kind(network) != 1) {
        return 0;
    }
    return cfg_system_digit_char(fid(31, 2), cfg_network_system_index(network), 'A');
}
void cfg_lookup_scheme_entry(u16 system, u16 code, CfgSchemeEntry *out) {
    if (out == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    *out = {13, 0, 0};
    if (system == CFG_NONE) {
        return;
    }
    u16 first = 0;
    u16 last = 0;
    if (!find_all(32, 0, rd(29, 0, system), &first, &last) ||
        !db_find_range(nullptr, fid(32, 1), code, &first, &last)) {
        return;
    }
    out->value = rd(32, 2, first);
    out->flag_a = flag(32, 3, first) ? 1 : 0;
    out->flag_b = flag(32, 4, first) ? 1 : 0;
}
bool cfg_network_profile_entry(u16 network, u16 *entry) {
    const u16 key = rd16(21, 38, network);
    u16 first = 0;
    u16 last = 0;
    if (key == 0 || !find_all(67, 0, key, &first, &last)) {
        *entry = 0;
        return false;
    }
    *entry = first;
    return true;
}
bool cfg_netprofile_flag_3(u16 network) {
    u16 e = 0;
    return cfg_network_profile_entry(network, &e) && flag(67, 3, e);
}
bool cfg_netprofile_flag_6(u16 network) {
    u16 e = 0;
    return cfg_network_profile_entry(network, &e) && flag(67, 6, e);
}
bool cfg_netprofile_limit_ok(u16 network) {
    u16 e = 0;
    return cfg_network_profile_entry(network, &e) && flag(67, 1, e) &&
           rd(72, 3, rd16(67, 2, e)) <= 749;
}
u8 cfg_netprofile_mode_4(u16 network) {
    u16 e = 0;
    return !cfg_network_profile_entry(network, &e) || rd(67, 4, e) != 0 ? 2 : 1;
}
u8 cfg_netprofile_value_5(u16 network) {
    u16 e = 0;
    return cfg_network_profile_entry(network, &e) ? static_cast<u8>(rd(67, 5, e)) : 0;
}
bool cfg_find_profile_list(u16 selector, u16 network, u16 *out) {
    u16 first = 0;
    u16 last = 0;
    if (!find_all(68, 0, rd16(21, 38, network), &first, &last) ||
        !db_find_range(nullptr, fid(68, 1), selector, &first, &last)) {
        return false;
    }
    *out = first;
    return true;
}
u32 cfg_profile_list_field(u32 which) {
    switch (which) {
    case 0:
        return fid(68, 3);
    case 1:
        return fid(68, 2);
    case 2:
        return fid(68, 4);
    default:
        fatal(which, 2, SYS_HERE());
    }
}
u16 cfg_profile_list_count(u16 channel, u16 selector, u32 which) {
    u16 network = 0;
    u16 list = 0;
    if (!cfg_channel_network_index(channel, &network) ||
        !cfg_find_profile_list(selector, network, &list)) {
        return 0;
    }
    return db_field_element_count(nullptr, cfg_profile_list_field(which), list);
}
bool cfg_member_in_any_list(u16 channel, u16 selector) {
    for (u32 which = 0; which < 3; ++which) {
        if (cfg_profile_list_count(channel, selector, which) != 0) {
            return true;
        }
    }
    return false;
}
bool cfg_member_in_list(u16 channel, u16 member, u32 list) {
    return list < 3 && cfg_profile_list_count(channel, member, list) != 0;
}

// ---- member lists and list items ------------------------------------------------------------------

u16 cfg_list_key(u16 list) {
    guard_db1();
    return rd16(16, 33, list);
}
void cfg_list_name(u16 list, char *buffer, u32 size, u32 *length, u16 *number) {
    numbered_name(cfg_list_key(list), buffer, size, length, number);
}
u16 cfg_list_find(u16 key33, u16 key32) {
    u16 first = 0;
    u16 last = 0;
    if (!find_all(16, 33, key33, &first, &last) ||
        !db_find_range(nullptr, fid(16, 32), key32, &first, &last)) {
        return CFG_NONE;
    }
    return first;
}
bool cfg_find_list_by_key32(u16 key32, u16 *key33) {
    const u16 count = record_count(16);
    for (u16 i = 0; i < count;) {
        const u16 key = rd16(16, 33, i);
        u16 first = i;
        u16 last = count;
        if (!db_find_range(nullptr, fid(16, 33), key, &first, &last)) {
            ++i;  // unsorted (recorded by the search): the key just read is not found again
            continue;
        }
        const u16 group_end = last;
        if (db_find_range(nullptr, fid(16, 32), key32, &first, &last)) {
            *key33 = key;
            return true;
        }
        i = group_end;
    }
    return false;
}
bool cfg_list_type(u16 list, u16 *out) {
    if (list >= db_record_count(nullptr, 0x110FF)) {
        *out = 1;
        return false;
    }
    *out = rd16(16, 2, list);
    return true;
}
bool cfg_list_flag_49(u16 list) {
    guard_db1();
    return flag(16, 49, list);
}
u16 cfg_list_first_target(u16 list) {
    guard_db1();
    return rd16(18, 1, rd16(16, 25, list));
}

namespace {

// The member chain of a list (record 18 through field 2), ending at item 0 as well.
Chain members(u16 list) { return chain_start(18, 2, rd16(16, 25, list), true); }

u16 member_count_at(u16 list) {
    Chain c = members(list);
    if (!chain_valid(c)) {
        return 0;
    }
    u16 n = 1;
    while (chain_next(&c)) {
        ++n;
    }
    return n;
}

u16 total_members_at(u16 list, u32 depth) {
    Chain c = members(list);
    if (!chain_valid(c)) {
        return 0;
    }
    u16 total = 0;
    do {
        if (rd(18, 5, c.item) == 1) {
            // A list nested deeper than the limit (or into itself) adds nothing more.
            if (depth + 1 < CFG_LIST_DEPTH_MAX) {
                total = static_cast<u16>(total + total_members_at(rd16(18, 1, c.item), depth + 1));
            }
        } else {
            ++total;
        }
    } while (chain_next(&c));
    return total;
}

}  // namespace

u16 cfg_list_member_count(u16 list) {
    guard_db1();
    return member_count_at(list);
}
u16 cfg_list_total_members(u16 list) {
    guard_db1();
    return total_members_at(list, 0);
}
bool cfg_list_find_member(u16 list, u16 target, u16 *item) {
    guard_db1();
    const u16 first = rd16(16, 25, list);
    if (first == 0) {
        evlog_record(CFG_EVLOG_LIST_NO_FIRST_ITEM, SYS_HERE(), list, target);
        return false;
    }
    Chain c = chain_start(18, 2, first, false);
    if (!chain_valid(c)) {
        return false;
    }
    do {
        if (rd16(18, 1, c.item) == target) {
            *item = c.item;
            return true;
        }
    } while (chain_next(&c));
    return false;
}
u16 cfg_list_member_info(u16 item, bool *on_type_3, u16 *size) {
    guard_db1();
    const u16 target = rd16(18, 1, item);
    if (rd(18, 5, item) == 1) {
        *on_type_3 = false;
        *size = cfg_list_member_count(target);
        return cfg_list_first_target(target);
    }
    *size = 1;
    *on_type_3 = cfg_entry_is_type_3(target);
    return target;
}
u16 cfg_list_member_stats(u16 list, u16 *count, u16 *sum) {
    guard_db1();
    *count = 0;
    *sum = 0;
    u16 usable = CFG_NONE;
    Chain c = members(list);
    if (!chain_valid(c)) {
        return usable;
    }
    do {
        bool on3 = false;
        u16 size = 0;
        const u16 target = cfg_list_member_info(c.item, &on3, &size);
        if (on3) {
            ++*count;
            if (usable == CFG_NONE) {
                usable = target;
            }
        } else {
            *sum = static_cast<u16>(*sum + size);
        }
    } while (chain_next(&c));
    return usable;
}
u16 cfg_list_usable_member_count(u16 list) {
    u16 count = 0;
    u16 sum = 0;
    cfg_list_member_stats(list, &count, &sum);
    return count;
}
bool cfg_list_first_usable_member(u16 list, u16 *target) {
    guard_db1();
    const u16 first = rd16(16, 25, list);
    if (first == 0) {
        evlog_record(CFG_EVLOG_LIST_NO_FIRST_MEMBER, SYS_HERE(), list, 0);
    }
    Chain c = chain_start(18, 2, first, false);
    if (!chain_valid(c)) {
        return false;
    }
    do {
        bool on3 = false;
        u16 size = 0;
        const u16 t = cfg_list_member_info(c.item, &on3, &size);
        if (on3) {
            *target = t;
            return true;
        }
    } while (chain_next(&c));
    return false;
}
bool cfg_list_all_same_network(u16 list, u16 type) {
    guard_db1();
    Chain c = members(list);
    if (!chain_valid(c)) {
        return false;
    }
    u16 network = CFG_NONE;
    do {
        if (rd(18, 5, c.item) == 1) {
            return false;  // a nested list is no channel
        }
        const u16 n = rd16(5, 24, rd16(18, 1, c.item));
        if (network == CFG_NONE) {
            if (rd16(200, 0, n) != type) {
                return false;
            }
            network = n;
        } else if (n != network) {
            return false;
        }
    } while (chain_next(&c));
    return true;
}
bool cfg_list_primary_target(u16 list, u16 *target) {
    guard_db1();
    u16 t = CFG_NONE;
    if (rd(16, 2, list) == 1) {
        *target = cfg_list_first_target(list);
        return true;
    }
    switch (static_cast<u8>(rd(16, 10, list))) {
    case 0:
        t = rd16(16, 24, list);
        break;
    case 1:
    case 2:
        t = cfg_list_first_target(list);
        break;
    case 4: {
        const u8 m = static_cast<u8>(rd(16, 7, list));
        t = m == 1 ? rd16(16, 22, list) : m == 3 ? cfg_list_first_target(list) : CFG_NONE;
        break;
    }
    case 5: {
        const u8 m = static_cast<u8>(rd(16, 8, list));
        t = m == 1 ? rd16(16, 23, list) : m == 3 ? cfg_list_first_target(list) : CFG_NONE;
        break;
    }
    default:
        break;
    }
    *target = t;
    return t != CFG_NONE;
}
bool cfg_list_for_entry(u16 entry, u16 *list) {
    guard_db1();
    const u16 head = rd16(79, 0, 43);
    if (rd(73, 1, head) == 0) {
        return false;
    }
    const u16 key = rd16(7, 0, entry);
    Chain c = chain_start(73, 2, head, false);
    if (!chain_valid(c)) {
        return false;
    }
    do {
        const u16 l = rd16(73, 4, c.item);
        if (rd16(16, 33, l) == key) {
            *list = l;
            return true;
        }
    } while (chain_next(&c));
    evlog_record(CFG_EVLOG_ENTRY_WITHOUT_LIST, SYS_HERE(), entry, head);
    return false;
}

namespace {

bool first_kind2_item(u16 item, u16 *channel, bool want_type_3) {
    guard_db1();
    Chain c = chain_start(73, 2, rd16(73, 4, item), false);
    if (!chain_valid(c)) {
        return false;
    }
    do {
        if (rd(73, 1, c.item) == 2) {
            const u16 ch = rd16(73, 4, c.item);
            if ((rd16(200, 0, rd16(5, 24, ch)) == 3) == want_type_3) {
                *channel = ch;
                return true;
            }
        }
    } while (chain_next(&c));
    return false;
}

}  // namespace

bool cfg_list_first_channel_item(u16 item, u16 *channel) {
    return first_kind2_item(item, channel, false);
}
bool cfg_list_first_type3_item(u16 item, u16 *channel) {
    return first_kind2_item(item, channel, true);
}
u16 cfg_item_text_substitute(u16 item, u32 count, const char *const *arguments, u32 size,
                             char *destination) {
    char tmpl[TEXT_73_MAX + 1] = {};
    db_read_string(nullptr, fid(73, 0), item, TEXT_73_MAX, 0, tmpl, true);
    str_substitute(tmpl, count, arguments, size, destination);
    return item;
}

// ---- texts, digit strings and radio options ----------------------------------------------------------

char cfg_digit_char(u32 code) {
    static constexpr char kAlphabet[] = "0123456789ABCDEF-GVQX";
    return code <= 20 ? kAlphabet[code] : '\0';
}
u32 cfg_digits_to_text(const u8 *codes, u32 n, char *buffer, u32 position, u32 size) {
    if (size == 0) {
        return position;
    }
    for (u32 i = 0; i < n && position < size - 1; ++i) {
        if (codes[i] <= 20) {
            buffer[position++] = cfg_digit_char(codes[i]);
        }
    }
    buffer[position] = '\0';
    return position;
}
u32 cfg_pad_dashes(u32 n, char *buffer, u32 position, u32 size) {
    if (size == 0) {
        return position;
    }
    for (u32 i = 0; i < n && position < size - 1; ++i) {
        buffer[position++] = '-';
    }
    buffer[position] = '\0';
    return position;
}
u32 cfg_digit_field_text(u32 field_id, u16 instance, char *buffer, u32 position, u32 size) {
    u8 codes[13] = {};
    const u16 n = db_read_array(nullptr, field_id, instance, 13, DB_OUT_8, codes, true);
    return cfg_digits_to_text(codes, n, buffer, position, size);
}
void cfg_dial_string_49(u16 instance, char *buffer, u32 size) {
    if (size == 0) {
        return;
    }
    buffer[0] = '\0';
    u32 pos = 0;
    for (u32 field = 2; field <= 8; field += 2) {
        pos = cfg_digit_field_text(fid(49, field), instance, buffer, pos, size);
        guard_db1();
        pos = cfg_pad_dashes(rd(49, field + 1, instance), buffer, pos, size);
    }
    cfg_digit_field_text(fid(49, 10), instance, buffer, pos, size);
}
u32 cfg_digit_ref_text(u16 instance, u32 field_id, u8 *buffer, u32 size) {
    const bool optional = field_id == fid(76, 3);
    if (!db_is_open(db_id_database(field_id))) {
        if (optional) {
            return 0;
        }
        fatal(0, field_id, SYS_HERE());
    }
    const u16 index = static_cast<u16>(db_read_field(nullptr, field_id, instance, 0, 16, false, false));
    if (index == 0 || size == 0) {
        return 0;
    }
    const u16 n = db_read_array(nullptr, fid(30, 2), index, static_cast<u16>(size - 1), DB_OUT_8,
                                buffer, true);
    if (n == 0 && !optional) {
        // The reference names no digit string: the text is empty.
        evlog_record_input(CFG_EVLOG_REFERENCE, SYS_HERE(), field_id, index);
    }
    buffer[n] = 21;
    return n;
}
void cfg_dial_string_76(u16 instance, char *buffer, u32 size) {
    if (size == 0) {
        return;
    }
    buffer[0] = '\0';
    u32 pos = 0;
    for (u32 field = 0; field <= 3; ++field) {
        u8 codes[33];
        const u32 n = cfg_digit_ref_text(instance, fid(76, field), codes, sizeof codes);
        if (n == 0) {
            continue;
        }
        if (pos > 0) {
            pos = cfg_pad_dashes(1, buffer, pos, size);
        }
        pos = cfg_digits_to_text(codes, n, buffer, pos, size);
    }
}
bool cfg_decode_code_digits(u32 *out, const u8 *codes, u32 type) {
    *out = 100;
    if (type == 0) {
        return false;
    }
    if (codes[0] == 18) {
        *out = 101;
        return true;
    }
    if (codes[0] == 19) {
        *out = 102;
        return true;
    }
    if (type == 1 && codes[0] <= 15) {
        *out = codes[0];
        return true;
    }
    if (type == 2 && codes[0] <= 9 && codes[1] <= 9) {
        *out = codes[0] * 10u + codes[1];
        return true;
    }
    return false;
}
bool cfg_radio_option_17_3(void) {
    guard_db1();
    return flag(17, 3, 0);
}
bool cfg_radio_option_9_7(void) {
    guard_db1();
    return flag(9, 7, 0);
}
bool cfg_radio_option_34_12(void) {
    guard_db1();
    return flag(34, 12, 0);
}
bool cfg_radio_option_34_21(void) {
    guard_db1();
    return static_cast<u8>(rd(34, 21, 0)) == 1;
}
bool cfg_radio_option_145_3(void) {
    if (!db_is_open(DB1)) {
        return true;
    }
    return flag(145, 3, 0);
}
u32 cfg_radio_time_ms(void) {
    guard_db1();
    return rd(38, 49, 0) * 1000;
}
bool cfg_radio_time_set(void) { return cfg_radio_time_ms() != 0; }
u8 cfg_nv_item_82_get(void) {
    if (!cfg_radio_option_34_12()) {
        return 0;
    }
    u8 v = 0;
    nv_read(NV_ITEM_82, &v, 1);
    return v;
}
u8 cfg_nv_item_82_set(u8 value) {
    if (cfg_radio_option_34_12() && nv_begin()) {
        nv_write(NV_ITEM_82, &value, 1);
        nv_end(nullptr);
    }
    return value;
}
void cfg_set_suppress_flag_b(u8 value) { g_suppress_flag_b = value; }
u8 cfg_get_suppress_flag_b(void) { return g_suppress_flag_b; }

// ---- fixed answers ----------------------------------------------------------------------------------

u32 cfg_map_index_identity(u32 index) { return index; }
u32 cfg_map_index_passthrough(u32 index) { return index; }
u32 cfg_noop_hook_a(u32 value) { return value; }
u32 cfg_noop_hook_b(u32 value) { return value; }
u32 cfg_noop_hook_c(u32 value) { return value; }
u32 cfg_stub_zero(void) { return 0; }
bool cfg_stub_false_a(void) { return false; }
bool cfg_stub_false_b(void) { return false; }
bool cfg_stub_false_c(void) { return false; }
bool cfg_stub_true(void) { return true; }
u32 cfg_stub_clear_outputs(u32 *out_a, u32 *out_b) {
    if (out_a != nullptr) {
        *out_a = 0;
    }
    if (out_b != nullptr) {
        *out_b = 0;
    }
    return 0;
}
u32 cfg_stub_clear_flag(u32 value, u8 *flag_out) {
    if (flag_out != nullptr) {
        *flag_out = 0;
    }
    return value;
}
bool cfg_stub_channel_false(u16 channel) {
    cfg_channel_index_valid(channel, nullptr);
    return false;
}

u32 cfg_network_kind6_or_not_type1(u16 network) {
    return cfg_network_system_kind(network) == 6 || cfg_network_type(network) != 1 ? 1 : 0;
}

void cfg_selection_unit_text(u16, char *buffer, u32 size) {
    if (buffer != nullptr && size != 0) {
        buffer[0] = 0;
    }
}
