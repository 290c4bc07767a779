// callctl/scan_list.cpp
#include "callctl/scan_list.h"

#include "callctl/chan_record.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/screens/list_services.h"

namespace {

constexpr u32 kListRecordCount = 0x110FF;  // the instance count of record 16
constexpr u32 kChainGuard = 1024;          // a chain longer than this is a broken chain

struct List {
    bool loaded;
    u16 list;
    ScanMember entries[SCAN_MAX_ENTRIES];
    u16 used;   // slots in use, the selected entry and its expansion included
    u16 count;  // the entry count the cursors walk
    u32 kind[2];
    s16 priority[2];
    u16 priority_count;
    u16 first_member;
    u16 selected_index;
    u16 expanded;  // voting-list members expanded at the selected position (0: the plain entry)
    u8 include_selected;
};
List g;

bool append(ScanMember *out, u16 *n, const ScanMember &m) {
    if (*n >= SCAN_MAX_ENTRIES) {
        return false;
    }
    out[(*n)++] = m;
    return true;
}

// Appends the members of list's chain; false when they do not fit.
bool append_chain(u16 list, u32 origin_override, u16 tag, u16 *n) {
    const u16 first = static_cast<u16>(scan_list_field(SCAN_F_FIRST_ITEM, list, 16));
    u16 item = first;
    for (u32 guard = 0; item != 0 && guard < kChainGuard; ++guard) {
        const u16 entry = static_cast<u16>(scan_list_field(SCAN_F_ITEM_ENTRY, item, 16));
        const u32 type = scan_list_field(SCAN_F_ITEM_TYPE, item, 8);
        if (origin_override == 0 && type == SCAN_LIST_TYPE_VOTING) {
            // A nested voting list: its members take the item's place.
            if (!append_chain(entry, 1, entry, n)) {
                return false;
            }
        } else if (!append(g.entries, n,
                           ScanMember{entry, origin_override != 0 ? origin_override : type, tag})) {
            return false;
        }
        item = static_cast<u16>(scan_list_field(SCAN_F_ITEM_NEXT, item, 16));
        if (item == first) {
            break;
        }
    }
    return true;
}

u16 refuse(u16 list, u32 count) {
    evlog_record_input(SCAN_EVLOG_LIST_SIZE, SYS_HERE(), list, count);
    scan_list_unload();
    return 0;
}

// Clears an expansion at the selected position.
void drop_expansion(void) {
    for (u16 i = 0; i < g.expanded; ++i) {
        g.entries[g.selected_index + i] = SCAN_EMPTY_MEMBER;
    }
    if (g.expanded != 0) {
        g.count = static_cast<u16>(g.count - g.expanded + (g.include_selected != 0 ? 1 : 0));
        g.used = static_cast<u16>(g.selected_index + 1);
        g.expanded = 0;
    }
}

}  // namespace

namespace {
const ScanConfigSource *g_source = nullptr;
}  // namespace

void scan_list_set_source_for_tests(const ScanConfigSource *source) { g_source = source; }

u32 scan_list_field(u32 field, u16 instance, u8 width) {
    if (g_source != nullptr) {
        return g_source->field(field, instance);
    }
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, width, false, false);
}

u16 scan_list_count(void) {
    if (g_source != nullptr) {
        return g_source->list_count();
    }
    if (!db_initialised() || !db_is_open(1)) {
        return 0;
    }
    return db_record_count(nullptr, kListRecordCount);
}

u16 scan_list_load(u16 list, u16 selected) {
    scan_list_unload();
    if (list >= scan_list_count()) {
        return 0;
    }
    chan_cache_clear();
    g.list = list;
    g.include_selected = scan_list_field(SCAN_F_INCLUDE_SELECTED, list, 8) != 0 ? 1 : 0;
    g.kind[0] = scan_list_field(SCAN_F_PRIO1_KIND, list, 8);
    g.kind[1] = scan_list_field(SCAN_F_PRIO2_KIND, list, 8);
    const u32 fields[2] = {SCAN_F_PRIO1_ENTRY, SCAN_F_PRIO2_ENTRY};
    u16 n = 0;
    for (u32 p = 0; p < 2; ++p) {
        g.priority[p] = -1;
        if (g.kind[p] == 0) {
            continue;
        }
        const u16 entry =
            g.kind[p] == 2 ? selected : static_cast<u16>(scan_list_field(fields[p], list, 16));
        g.priority[p] = static_cast<s16>(n);
        append(g.entries, &n, ScanMember{entry, 0, list});
    }
    g.priority_count = n;
    if (!append_chain(list, 0, list, &n)) {
        return refuse(list, SCAN_MAX_ENTRIES + 1);
    }
    g.first_member = n > g.priority_count ? g.priority_count : 0xFFFF;
    // The selected channel's entry always follows the members, counted or not: a list that
    // leaves no room for it is refused.
    g.selected_index = n;
    if (!append(g.entries, &n, ScanMember{selected, 0, list})) {
        return refuse(list, n + 1u);
    }
    g.used = n;
    g.count = g.include_selected != 0 ? n : static_cast<u16>(n - 1);
    if (g.count == 0) {
        return refuse(list, 0);
    }
    g.loaded = true;
    // A voting list for the selected channel: its members take the selected entry's place.
    const u16 voting = g.include_selected != 0 ? scan_list_voting_for(selected) : SCAN_NO_ENTRY;
    if (voting != SCAN_NO_ENTRY) {
        (void)scan_set_selected_list(voting);
    }
    return g.count;
}

u16 scan_list_voting_for(u16 selected) {
    if (g_source != nullptr) {
        return g_source->voting_list_for != nullptr ? g_source->voting_list_for(selected)
                                                     : SCAN_NO_ENTRY;
    }
    if (!db_initialised() || !db_is_open(1) || !cfg_radio_option_17_3()) {
        return SCAN_NO_ENTRY;
    }
    const u16 voting = cfg_list_find(list_get_selected_group(), selected);
    if (voting == 0xFFFF || scan_list_field(SCAN_F_TYPE, voting, 8) != SCAN_LIST_TYPE_VOTING) {
        return SCAN_NO_ENTRY;
    }
    return voting;
}

void scan_list_unload(void) {
    g = List{};
    g.first_member = 0xFFFF;
    g.priority[0] = g.priority[1] = -1;
}

u32 scan_list_loaded(void) { return g.loaded ? 1 : 0; }
u16 scan_entry_count(void) { return g.loaded ? g.count : 0; }
u16 scan_priority_count(void) { return g.loaded ? g.priority_count : 0; }
u8 scan_include_selected(void) { return g.loaded ? g.include_selected : 0; }

u16 scan_next_member(u16 *cursor) {
    if (!g.loaded) {
        return SCAN_NO_ENTRY;
    }
    for (u16 i = static_cast<u16>(*cursor + 1); i < g.priority_count; ++i) {
        if (g.entries[i].entry != SCAN_NO_ENTRY) {
            *cursor = i;
            return g.entries[i].entry;
        }
    }
    *cursor = g.priority_count;
    return SCAN_NO_ENTRY;
}

u16 scan_first_member(u16 *cursor) {
    *cursor = 0xFFFF;  // the next step starts at 0
    if (!g.loaded || g.priority_count == 0) {
        return SCAN_NO_ENTRY;
    }
    return scan_next_member(cursor);
}

ScanMember scan_next_entry(u16 *cursor) {
    if (!g.loaded) {
        return SCAN_EMPTY_MEMBER;
    }
    for (u16 i = static_cast<u16>(*cursor + 1); i < g.count; ++i) {
        if (g.entries[i].entry != SCAN_NO_ENTRY) {
            *cursor = i;
            return g.entries[i];
        }
    }
    return SCAN_EMPTY_MEMBER;
}

ScanMember scan_first_entry(u16 *cursor) {
    *cursor = 0xFFFF;
    return scan_next_entry(cursor);
}

u16 scan_next_entry_channel(u16 *cursor) { return scan_next_entry(cursor).entry; }
u16 scan_first_entry_channel(u16 *cursor) { return scan_first_entry(cursor).entry; }

ScanMember scan_entry_at(u16 cursor) {
    return g.loaded && cursor < g.used ? g.entries[cursor] : SCAN_EMPTY_MEMBER;
}

u16 scan_get_current_channel(void) {
    return g.loaded ? g.entries[g.selected_index].entry : SCAN_NO_ENTRY;
}

ScanMember scan_first_entry_member(void) { return g.loaded ? g.entries[0] : SCAN_EMPTY_MEMBER; }

ScanMember scan_find_member(u16 entry) {
    for (u16 i = 0; g.loaded && entry != SCAN_NO_ENTRY && i < g.used; ++i) {
        if (g.entries[i].entry == entry) {
            return g.entries[i];
        }
    }
    return SCAN_EMPTY_MEMBER;
}

u32 scan_contains(u16 entry) { return scan_find_member(entry).entry != SCAN_NO_ENTRY ? 1 : 0; }

u32 scan_channel_priority(u16 entry) {
    if (!g.loaded) {
        return 0;
    }
    u32 classes = 0;
    if (g.priority[0] >= 0 && g.entries[g.priority[0]].entry == entry) {
        classes |= SCAN_PRIORITY_1;
    }
    if (g.priority[1] >= 0 && g.entries[g.priority[1]].entry == entry) {
        classes |= SCAN_PRIORITY_2;
    }
    if (g.include_selected != 0 && g.entries[g.selected_index].entry == entry) {
        classes |= SCAN_PRIORITY_CURRENT;
    }
    return classes != 0 ? classes : SCAN_PRIORITY_NONE;
}

u16 scan_distinct_count(void) {
    u16 distinct = 0;
    for (u16 i = 0; g.loaded && i < g.count; ++i) {
        const u16 e = g.entries[i].entry;
        bool seen = e == SCAN_NO_ENTRY;
        for (u16 j = 0; !seen && j < i; ++j) {
            seen = g.entries[j].entry == e;
        }
        distinct = static_cast<u16>(distinct + (seen ? 0 : 1));
    }
    return distinct;
}

void scan_set_selected(u16 entry) {
    if (!g.loaded) {
        return;
    }
    drop_expansion();
    const ScanMember m{entry, 0, g.list};
    g.entries[g.selected_index] = m;
    for (u32 p = 0; p < 2; ++p) {
        if (g.kind[p] == 2 && g.priority[p] >= 0) {
            g.entries[g.priority[p]] = m;
        }
    }
}

u16 scan_set_selected_list(u16 list) {
    if (!g.loaded) {
        return SCAN_NO_ENTRY;
    }
    drop_expansion();
    // Expand into a scratch copy first: a list too long leaves the loaded list as it was.
    const List saved = g;
    u16 n = g.selected_index;
    if (!append_chain(list, 1, list, &n) || n > SCAN_MAX_ENTRIES - 1 || n == g.selected_index) {
        const u16 tried = n;
        g = saved;
        evlog_record_input(SCAN_EVLOG_EXPAND, SYS_HERE(), list, tried);
        return SCAN_NO_ENTRY;
    }
    g.expanded = static_cast<u16>(n - g.selected_index);
    g.used = n;
    g.count = n;
    return g.entries[g.selected_index].entry;
}

u16 scan_remove_entry(u16 entry) {
    if (!g.loaded || entry == SCAN_NO_ENTRY) {
        return 0;
    }
    u16 from = g.first_member;
    if (g.priority[0] >= 0) {
        from = static_cast<u16>(g.priority[0]);
    } else if (g.priority[1] >= 0) {
        from = static_cast<u16>(g.priority[1]);
    }
    u16 removed = 0;
    for (u16 i = from; i < g.used && i != 0xFFFF; ++i) {
        if (i == g.selected_index && g.include_selected != 0) {
            continue;
        }
        if (g.entries[i].entry == entry) {
            g.entries[i].entry = SCAN_NO_ENTRY;
            ++removed;
        }
    }
    return removed;
}

void scan_member_copy(ScanMember *to, const ScanMember &from) { *to = from; }

bool scan_member_equal(const ScanMember &a, const ScanMember &b) {
    return a.entry == b.entry && a.origin == b.origin && a.list == b.list;
}

void scan_member_clear(ScanMember *m) { *m = ScanMember{SCAN_NO_ENTRY, 0, 0xFFFF}; }
