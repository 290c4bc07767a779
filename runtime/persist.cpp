// runtime/persist.cpp
#include "runtime/persist.h"

#include <cstring>

#include "platform/hw/board.h"
#include "hooks/fatal.h"

namespace {

// The system's clients. The event log's staging ring survives a restart here.
constexpr PersistClientDesc kPersistClients[] = {
    {PERSIST_CLIENT_EVENT_JOURNAL, 0, PERSIST_EVENT_JOURNAL_BYTES, 0},
};
constexpr u32 PERSIST_CLIENT_COUNT = sizeof kPersistClients / sizeof kPersistClients[0];
constexpr u32 PERSIST_NAME_COMPARE = PERSIST_NAME_BYTES - 1;
constexpr u32 PERSIST_GUARD_UNITS = 2;  // the front and back guard of a block

PersistDirectory *g_dir;
u32 g_units_setting;  // 0: PERSIST_AREA_DEFAULT_UNITS

void put_word(u8 *at, u32 v) { std::memcpy(at, &v, sizeof v); }
u32 get_word(const u8 *at) {
    u32 v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

PersistDirectory *persist_bound(void) {
    if (g_dir == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return g_dir;
}

u8 *persist_dir_top(u8 *area, u32 units) { return area + (units - PERSIST_DIRECTORY_UNITS) * PERSIST_UNIT_BYTES; }

// An entry is valid when its block lies inside the data region below the entry table, both
// guards are intact and its name is terminated.
bool persist_entry_valid(const PersistDirectory *dir, const PersistClient *entry) {
    const u8 *low = dir->area_start + PERSIST_UNIT_BYTES;
    const u8 *high = reinterpret_cast<const u8 *>(dir->entries);
    if (entry->data < low || entry->data > high ||
        u64{entry->units} * PERSIST_UNIT_BYTES + PERSIST_UNIT_BYTES > static_cast<u64>(high - entry->data)) {
        return false;
    }
    const u8 *front = entry->data - PERSIST_UNIT_BYTES;
    const u8 *back = entry->data + entry->units * PERSIST_UNIT_BYTES;
    return get_word(front) == 0 && get_word(front + 4) == PERSIST_GUARD_FRONT && get_word(back) == 0 &&
           get_word(back + 4) == PERSIST_GUARD_BACK && entry->name[PERSIST_NAME_BYTES - 1] == 0;
}

// The directory at the top of this area is valid: magic, version, an entry table that lies
// inside the area, and every entry valid.
bool persist_dir_valid(const PersistDirectory *dir, const u8 *area) {
    if (dir->magic != PERSIST_MAGIC || dir->version != PERSIST_VERSION || dir->area_start != area) {
        return false;
    }
    const u8 *table = reinterpret_cast<const u8 *>(dir->entries);
    const u8 *top = reinterpret_cast<const u8 *>(dir);
    if (table < area || table > top || (table - area) % PERSIST_UNIT_BYTES != 0 ||
        u64{dir->count} * sizeof(PersistClient) > static_cast<u64>(top - table) ||
        dir->alloc_end < area || dir->alloc_end > table) {
        return false;
    }
    for (u32 i = 0; i < dir->count; ++i) {
        if (!persist_entry_valid(dir, &dir->entries[i])) {
            return false;
        }
    }
    return true;
}

PersistClient *persist_find(const PersistDirectory *dir, const char *name) {
    for (u32 i = 0; i < dir->count; ++i) {
        if (std::strncmp(dir->entries[i].name, name, PERSIST_NAME_COMPARE) == 0) {
            return &dir->entries[i];
        }
    }
    return nullptr;
}

u32 persist_client_units(const PersistClientDesc &client) {
    return (client.min_bytes + PERSIST_UNIT_BYTES - 1) / PERSIST_UNIT_BYTES;
}

u32 persist_check_clients(const PersistDirectory *dir, const u8 *area, const PersistClientDesc *clients,
                          u32 count, bool keep) {
    if (!keep) {
        return PERSIST_REASON_NOT_KEPT;
    }
    if (!persist_dir_valid(dir, area)) {
        return PERSIST_REASON_BAD_DIRECTORY;
    }
    if (dir->wipe_all != 0) {
        return PERSIST_REASON_WIPE_ALL;
    }
    if (dir->count < count) {
        return PERSIST_REASON_FEW_ENTRIES;
    }
    for (u32 i = 0; i < count; ++i) {
        const PersistClient *entry = persist_find(dir, clients[i].name);
        if (entry == nullptr) {
            return PERSIST_REASON_NO_ENTRY;
        }
        if (u64{entry->units} * PERSIST_UNIT_BYTES < clients[i].min_bytes) {
            return PERSIST_REASON_TOO_SMALL;
        }
    }
    return PERSIST_REASON_KEPT;
}

// A client block of units (guards included) at block: its data zeroed, its guards written.
void persist_entry_create(const PersistDirectory *dir, PersistClient *entry, const char *name,
                          u32 layout_version, u8 *block, u32 units) {
    if (units <= PERSIST_GUARD_UNITS || std::strlen(name) >= PERSIST_NAME_BYTES) {
        fatal(0, 0, SYS_HERE());
    }
    entry->data = block + PERSIST_UNIT_BYTES;
    entry->units = units - PERSIST_GUARD_UNITS;
    std::memset(entry->name, 0, sizeof entry->name);
    std::memcpy(entry->name, name, std::strlen(name));
    std::memset(entry->data, 0, entry->units * PERSIST_UNIT_BYTES);
    put_word(block, 0);
    put_word(block + 4, PERSIST_GUARD_FRONT);
    u8 *back = entry->data + entry->units * PERSIST_UNIT_BYTES;
    put_word(back, 0);
    put_word(back + 4, PERSIST_GUARD_BACK);
    entry->layout_version = static_cast<u16>(layout_version);
    entry->zeroed = 1;
    entry->invalidate = 0;
    if (!persist_entry_valid(dir, entry)) {
        fatal(0, 0, SYS_HERE());
    }
}

// Lays the store out anew: units is the data region below the entry table.
void persist_format(PersistDirectory *dir, u8 *area, u32 units, PersistClient *entries,
                    const PersistClientDesc *clients, u32 count, u32 reason) {
    u32 need = 0;
    u64 weights = 0;
    for (u32 i = 0; i < count; ++i) {
        need += persist_client_units(clients[i]) + PERSIST_GUARD_UNITS;
        weights += clients[i].weight;
    }
    if (units < need) {
        fatal(need, units, SYS_HERE());
    }
    std::memset(static_cast<void *>(entries), 0, count * sizeof(PersistClient));
    dir->magic = PERSIST_MAGIC;
    dir->version = PERSIST_VERSION;
    dir->wipe_all = 0;
    dir->area_start = area;
    dir->units = units;
    dir->alloc_end = area + units * PERSIST_UNIT_BYTES;
    dir->entries = entries;
    dir->count = count;
    dir->format_reason = reason;
    const u32 spare = units - need;
    const u64 pool = spare > PERSIST_RESERVE_UNITS ? spare - PERSIST_RESERVE_UNITS : 0;
    for (u32 i = 0; i < count; ++i) {
        const u64 share = weights != 0 ? pool * clients[i].weight / weights : 0;
        const u32 block_units = persist_client_units(clients[i]) + PERSIST_GUARD_UNITS + static_cast<u32>(share);
        dir->alloc_end -= block_units * PERSIST_UNIT_BYTES;
        persist_entry_create(dir, &entries[count - 1 - i], clients[i].name, clients[i].layout_version,
                             dir->alloc_end, block_units);
    }
    if (!persist_dir_valid(dir, area)) {
        fatal(0, 0, SYS_HERE());
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start.

void persist_set_units(u32 units) { g_units_setting = units; }

void persist_area(u8 **start, u32 *units) {
    u8 *base = static_cast<u8 *>(board_ram_ptr(PERSIST_AREA_ADDR));
    u32 available = PERSIST_AREA_DEFAULT_UNITS;
    // The area starts on a whole unit of the host's memory.
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(base) % PERSIST_UNIT_BYTES;
    if (misalign != 0) {
        base += PERSIST_UNIT_BYTES - misalign;
        --available;
    }
    *start = base;
    *units = g_units_setting != 0 && g_units_setting < available ? g_units_setting : available;
}

void persist_init(u8 *area, u32 units, const PersistClientDesc *clients, u32 count, bool keep) {
    if (g_dir != nullptr || area == nullptr || reinterpret_cast<uintptr_t>(area) % PERSIST_UNIT_BYTES != 0 ||
        units < PERSIST_DIRECTORY_UNITS + 1) {
        fatal(0, units, SYS_HERE());
    }
    PersistDirectory *dir = reinterpret_cast<PersistDirectory *>(persist_dir_top(area, units));
    const u32 reason = persist_check_clients(dir, area, clients, count, keep);
    if (reason == PERSIST_REASON_KEPT) {
        dir->format_reason = PERSIST_REASON_KEPT;
        for (u32 i = 0; i < count; ++i) {
            PersistClient *entry = persist_find(dir, clients[i].name);
            if (entry->layout_version == static_cast<u16>(clients[i].layout_version) && entry->invalidate == 0) {
                entry->zeroed = 0;
            } else {
                persist_entry_create(dir, entry, clients[i].name, clients[i].layout_version,
                                     entry->data - PERSIST_UNIT_BYTES, entry->units + PERSIST_GUARD_UNITS);
            }
        }
    } else {
        const u32 entry_units =
            static_cast<u32>((sizeof(PersistClient) * count + PERSIST_UNIT_BYTES - 1) / PERSIST_UNIT_BYTES);
        if (units < PERSIST_DIRECTORY_UNITS + entry_units) {
            fatal(entry_units, units, SYS_HERE());
        }
        u8 *entries = reinterpret_cast<u8 *>(dir) - entry_units * PERSIST_UNIT_BYTES;
        persist_format(dir, area, units - PERSIST_DIRECTORY_UNITS - entry_units,
                       reinterpret_cast<PersistClient *>(entries), clients, count, reason);
    }
    g_dir = dir;
}

void persist_start(bool keep) {
    u8 *area = nullptr;
    u32 units = 0;
    persist_area(&area, &units);
    persist_init(area, units, kPersistClients, PERSIST_CLIENT_COUNT, keep);
}

// ---------------------------------------------------------------------------------------------
// Clients.

void *persist_open(const char *name, u32 *size, bool *zeroed) {
    PersistClient *entry = persist_find(persist_bound(), name);
    if (entry == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    *size = entry->units * PERSIST_UNIT_BYTES;
    *zeroed = entry->zeroed != 0;
    return entry->data;
}

bool persist_exists(const char *name) { return persist_find(persist_bound(), name) != nullptr; }

void persist_invalidate(const char *name) {
    PersistClient *entry = persist_find(persist_bound(), name);
    if (entry != nullptr) {
        entry->invalidate = 1;
    }
}

void persist_wipe_all(void) { persist_bound()->wipe_all = 1; }

u32 persist_format_reason(void) { return persist_bound()->format_reason; }

const PersistClient *persist_first_client(void) {
    const PersistDirectory *dir = persist_bound();
    return dir->count > 0 ? &dir->entries[0] : nullptr;
}

const PersistClient *persist_next_client(const PersistClient *it) {
    const PersistDirectory *dir = persist_bound();
    if (it == nullptr || it + 1 >= dir->entries + dir->count) {
        return nullptr;
    }
    return it + 1;
}

bool persist_iter_done(const PersistClient *it) {
    persist_bound();
    return it == nullptr;
}

// ---------------------------------------------------------------------------------------------
// For tests.

void persist_test_unbind(void) { g_dir = nullptr; }
