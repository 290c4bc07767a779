// p25sig/services/scanp25.cpp
#include "p25sig/services/scanp25.h"

#include "BaseLibrary/ptrvector.h"
#include "callctl/scan_list.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

PtrVector *g_table;  // of ScanP25Entry; null while no scan list is loaded

void free_entry(void *item) { mem_free(item); }

bool same_group(const P25GroupAddress &a, const P25GroupAddress &b) {
    return a.talkgroup == b.talkgroup && a.system_id == b.system_id && a.wacn == b.wacn;
}

int entry_is(void *item, void *ctx) {
    return static_cast<ScanP25Entry *>(item)->list_entry == *static_cast<u16 *>(ctx) ? 1 : 0;
}

// The network type of a list entry's channel; 0xFFFF when the configuration cannot say.
u16 network_type_of(u16 list_entry) {
    if (!db_initialised() || !db_is_open(1)) {
        return 0xFFFF;
    }
    return cfg_entry_network_type(list_entry);
}

}  // namespace

u16 scanp25_build(u16 list, u16 option) {
    const u16 result = scan_list_load(list, option);
    if (result == 0) {
        return 0;
    }
    if (g_table == nullptr) {
        g_table = vec_create(SCANP25_INITIAL_CAPACITY);
        if (g_table == nullptr) {
            fatal(SCANP25_FATAL_CREATE, list, SYS_HERE());
        }
        vec_set_destructor(g_table, free_entry);
    }
    vec_clear(g_table, 1);
    u16 cursor = 0;
    for (u16 e = scan_first_entry_channel(&cursor); e != SCAN_NO_ENTRY;
         e = scan_next_entry_channel(&cursor)) {
        scanp25_add(e);
    }
    return result;
}

void scanp25_add(u16 list_entry) {
    if (g_table == nullptr) {
        return;
    }
    const u16 type = network_type_of(list_entry);
    if (type != 0 && type != 3) {
        return;  // not a P25 channel
    }
    u16 key = list_entry;
    if (vec_find(g_table, entry_is, &key) != nullptr) {
        return;
    }
    auto *e = static_cast<ScanP25Entry *>(mem_alloc(sizeof(ScanP25Entry)));
    *e = ScanP25Entry{list_entry, 0, cp_read_group_address(cfg_entry_channel(list_entry)), type};
    vec_append(g_table, e);
}

void scanp25_destroy(void) {
    if (g_table != nullptr) {
        vec_clear(g_table, 1);
        vec_destroy(g_table);
        g_table = nullptr;
    }
    scan_list_unload();
}

u32 scanp25_current_is_trunked(void) {
    const u16 current = scan_get_current_channel();
    return current != SCAN_NO_ENTRY && network_type_of(current) == 3 ? 1 : 0;
}

void scanp25_member_changed(u16 list_entry) {
    const u16 rested = scan_get_current_channel();
    scan_set_selected(list_entry);
    scanp25_add(list_entry);
    if (g_table != nullptr && rested != SCAN_NO_ENTRY && rested != list_entry &&
        scan_contains(rested) == 0) {
        u16 key = rested;
        vec_remove_if(g_table, entry_is, &key, 1);
    }
}

void scanp25_remove(u16 list_entry) {
    if (scan_remove_entry(list_entry) != 0 && g_table != nullptr) {
        u16 key = list_entry;
        vec_remove_if(g_table, entry_is, &key, 1);
    }
}

u32 scanp25_count(void) { return g_table != nullptr ? vec_count(g_table) : 0; }

u32 scanp25_has_group(u32 talkgroup_and_system, u32 wacn) {
    const P25GroupAddress wanted{static_cast<u16>(talkgroup_and_system >> 16),
                                 static_cast<u16>(talkgroup_and_system), wacn};
    for (u32 i = 0; i < scanp25_count(); ++i) {
        if (same_group(static_cast<ScanP25Entry *>(vec_get(g_table, i))->group, wanted)) {
            return 1;
        }
    }
    return 0;
}

u16 scanp25_groups_priority(u32 count, const u16 *talkgroups, u16 system_id, u32 wacn) {
    if (g_table == nullptr || talkgroups == nullptr) {
        return 0;
    }
    u16 classes = 0;
    for (u32 i = 0; i < vec_count(g_table); ++i) {
        const auto *e = static_cast<ScanP25Entry *>(vec_get(g_table, i));
        if (e->group.system_id != system_id || e->group.wacn != wacn) {
            continue;
        }
        for (u32 t = 0; t < count; ++t) {
            if (e->group.talkgroup == talkgroups[t]) {
                classes = static_cast<u16>(classes | scan_channel_priority(e->list_entry));
                break;
            }
        }
    }
    return classes;
}

u16 scanp25_group_priority(const P25GroupAddress &group) {
    return scanp25_groups_priority(1, &group.talkgroup, group.system_id, group.wacn);
}

u16 scanp25_member_priority(const P25GroupAddress &group) {
    if (g_table == nullptr) {
        return 0;
    }
    u16 cursor = 0;
    for (u16 m = scan_first_entry_channel(&cursor); m != SCAN_NO_ENTRY;
         m = scan_next_entry_channel(&cursor)) {
        for (u32 i = 0; i < vec_count(g_table); ++i) {
            const auto *e = static_cast<ScanP25Entry *>(vec_get(g_table, i));
            if (e->list_entry == m && same_group(e->group, group)) {
                return static_cast<u16>(scan_channel_priority(m));
            }
        }
    }
    return 0;
}
