// callctl/scan_list.cpp
#include "callctl/scan_list.h"

#include "storage/config_db.h"
#include "storage/config_read.h"

// MINIMAL BODY until the scan lists are built: a list loads its priority entries, its member
// chain and the selected channel; nested voting lists are not expanded, the channel-record cache
// is not touched, and a list too long or empty is not loaded (no fatal).
namespace {

constexpr u32 kPriorityKind1 = 0x11007;
constexpr u32 kPriorityKind2 = 0x11008;
constexpr u32 kIncludeSelected = 0x1100C;
constexpr u32 kPriorityEntry1 = 0x11016;
constexpr u32 kPriorityEntry2 = 0x11017;
constexpr u32 kFirstItem = 0x11019;
constexpr u32 kItemEntry = 0x11201;
constexpr u32 kItemNext = 0x11202;
constexpr u32 kItemType = 0x11205;

struct List {
    bool loaded;
    ScanMember entries[SCAN_MAX_ENTRIES];
    u16 count;
    s16 priority[2];
    u16 selected_index;
    u8 include_selected;
};
List g;

u32 read(u32 field, u16 instance, u8 width) {
    if (!db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, width, false, false);
}

bool append(const ScanMember &m) {
    if (g.count >= SCAN_MAX_ENTRIES) {
        return false;
    }
    g.entries[g.count++] = m;
    return true;
}

}  // namespace

u16 scan_list_load(u16 list, u16 selected) {
    scan_list_unload();
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, kFirstItem, list)) {
        return 0;
    }
    g.include_selected = read(kIncludeSelected, list, 8) != 0 ? 1 : 0;
    const u32 kinds[2] = {read(kPriorityKind1, list, 8), read(kPriorityKind2, list, 8)};
    const u32 fields[2] = {kPriorityEntry1, kPriorityEntry2};
    for (u32 p = 0; p < 2; ++p) {
        g.priority[p] = -1;
        if (kinds[p] == 0) {
            continue;
        }
        const u16 entry = kinds[p] == 2 ? selected : static_cast<u16>(read(fields[p], list, 16));
        g.priority[p] = static_cast<s16>(g.count);
        append(ScanMember{entry, 0, list});
    }
    const u16 first = static_cast<u16>(read(kFirstItem, list, 16));
    u16 item = first;
    for (u32 guard = 0; item != 0 && guard < SCAN_MAX_ENTRIES; ++guard) {
        if (!append(ScanMember{static_cast<u16>(read(kItemEntry, item, 16)), read(kItemType, item, 8),
                               list})) {
            scan_list_unload();
            return 0;
        }
        item = static_cast<u16>(read(kItemNext, item, 16));
        if (item == first) {
            break;
        }
    }
    g.selected_index = g.count;
    if (!append(ScanMember{selected, 0, list})) {
        scan_list_unload();
        return 0;
    }
    g.loaded = true;
    return g.include_selected != 0 ? g.count : static_cast<u16>(g.count - 1);
}

void scan_list_unload(void) { g = List{}; }

u16 scan_entry_count(void) {
    if (!g.loaded) {
        return 0;
    }
    return g.include_selected != 0 ? g.count : static_cast<u16>(g.count - 1);
}

u16 scan_next_entry_channel(u16 *cursor) {
    if (!g.loaded) {
        return SCAN_NO_ENTRY;
    }
    for (u16 i = static_cast<u16>(*cursor + 1); i < g.count; ++i) {
        if (g.entries[i].entry != SCAN_NO_ENTRY) {
            *cursor = i;
            return g.entries[i].entry;
        }
    }
    return SCAN_NO_ENTRY;
}

u16 scan_first_entry_channel(u16 *cursor) {
    *cursor = 0xFFFF;  // the next step starts at 0
    return scan_next_entry_channel(cursor);
}

u16 scan_get_current_channel(void) {
    return g.loaded ? g.entries[g.selected_index].entry : SCAN_NO_ENTRY;
}

u32 scan_contains(u16 entry) {
    for (u16 i = 0; g.loaded && i < g.count; ++i) {
        if (g.entries[i].entry == entry) {
            return 1;
        }
    }
    return 0;
}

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

void scan_set_selected(u16 entry) {
    if (!g.loaded) {
        return;
    }
    g.entries[g.selected_index].entry = entry;
}

u16 scan_remove_entry(u16 entry) {
    u16 removed = 0;
    for (u16 i = 0; g.loaded && i < g.count; ++i) {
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
