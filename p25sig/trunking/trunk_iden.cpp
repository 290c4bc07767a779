// p25sig/trunking/trunk_iden.cpp
#include "p25sig/trunking/trunk_iden.h"

#include <cstring>

#include "callctl/chan_lock.h"
#include "callctl/cp_chanstate.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 IDENTIFIERS = 16;
constexpr u32 KEY_UNUSED = 0xFFFFFFFFu;

// Configured identifiers: record 0xE7 of database 1.
constexpr u32 F_SET = 0x1E700;
constexpr u32 F_IDENTIFIER = 0x1E701;
constexpr u32 F_BASE = 0x1E702;
constexpr u32 F_SPACING = 0x1E703;
constexpr u32 F_OFFSET = 0x1E704;
constexpr u32 F_SLOTS = 0x1E705;

struct IdenEntry {
    u8 valid;
    u8 record;  // NV record index, IDEN_NO_RECORD when not persistent
    IdenData data;
};

struct IdenBlock {
    u32 key;
    IdenEntry entries[IDENTIFIERS];
    IdenBlock *prev;
    IdenBlock *next;
};

struct Table {
    IdenBlock first;  // the static block; further systems on the heap
    u8 nv[IDEN_NV_BYTES];
    bool record_used[IDEN_NV_RECORDS];
    u8 records_in_use;
    bool loaded;
    u16 user;
    u32 nv_writes;
} g;

void block_clear(IdenBlock &b, u32 key) {
    b.key = key;
    for (IdenEntry &e : b.entries) {
        e = {0, IDEN_NO_RECORD, {}};
    }
}

IdenBlock *find_block(u32 key) {
    for (IdenBlock *b = &g.first; b != nullptr; b = b->next) {
        if (b->key == key) {
            return b;
        }
    }
    return nullptr;
}

void free_heap_blocks(void) {
    IdenBlock *b = g.first.next;
    while (b != nullptr) {
        IdenBlock *next = b->next;
        mem_free(b);
        b = next;
    }
    g.first.next = nullptr;
}

IdenBlock *block_for(u32 key) {
    if (IdenBlock *b = find_block(key)) {
        return b;
    }
    if (g.first.key == KEY_UNUSED) {
        block_clear(g.first, key);
        return &g.first;
    }
    IdenBlock *last = &g.first;
    while (last->next != nullptr) {
        last = last->next;
    }
    auto *b = static_cast<IdenBlock *>(mem_alloc(sizeof(IdenBlock)));
    if (b == nullptr) {
        evlog_record(IDEN_EVLOG_NO_MEMORY, SYS_HERE(), key, 0);
        return nullptr;
    }
    block_clear(*b, key);
    b->prev = last;
    b->next = nullptr;
    last->next = b;
    return b;
}

bool same_data(const IdenData &a, const IdenData &b) {
    return a.downlink_base_hz == b.downlink_base_hz && a.uplink_base_hz == b.uplink_base_hz &&
           a.spacing_hz == b.spacing_hz && a.slots == b.slots;
}

void save_record(u8 index, u8 identifier, u32 key, const IdenData &data) {
    iden_record_encode({identifier, key, data}, g.nv + index * IDEN_NV_RECORD_BYTES);
    if (!nv_begin()) {
        return;
    }
    nv_write(IDEN_NV_ITEM, g.nv, IDEN_NV_BYTES);
    nv_end(nullptr);
    ++g.nv_writes;
}

u8 next_free_record(void) {
    for (u32 i = 0; i < IDEN_NV_RECORDS; ++i) {
        if (!g.record_used[i]) {
            return static_cast<u8>(i);
        }
    }
    return IDEN_NO_RECORD;
}

const IdenEntry *entry_of(u8 identifier, u16 system_id, u32 wacn) {
    if (identifier >= IDENTIFIERS) {
        return nullptr;
    }
    if (!g.loaded) {
        iden_load();
    }
    const IdenBlock *b = find_block(iden_system_key(system_id, wacn));
    if (b == nullptr || b->entries[identifier].valid == 0) {
        return nullptr;
    }
    return &b->entries[identifier];
}

// The channel number's carrier: number / slots (slots is 1 or 2 for every stored entry).
u32 carrier_offset(const IdenEntry &e, u16 pair) {
    const u32 slots = e.data.slots != 0 ? e.data.slots : 1;
    return (pair & 0xFFFu) / slots * e.data.spacing_hz;
}

bool site_system(u16 *system_id, u32 *wacn) {
    if (trunk_site_net_seen() == 0) {
        return false;
    }
    *system_id = trunk_get_site_system_id();
    *wacn = trunk_get_site_wacn();
    return true;
}

bool home_system(u16 *system_id, u32 *wacn) {
    if (cp_chanstate_get()->network_type != P25_NET_TRUNKED) {
        return false;
    }
    *system_id = home_system_id();
    *wacn = home_wacn();
    return true;
}

// ---- The broadcasts (posted copies, run in the CP task).

void on_iden_up(void *payload) {
    const SignallingMessage *m = static_cast<const SignallingMessage *>(payload);
    if (site_system_acceptable() == 0 || cp_channel_lock_active() != 0) {
        return;
    }
    const SigIdentifier &id = m->payload.identifier;
    IdenData d{};
    d.downlink_base_hz = id.base_frequency;
    d.uplink_base_hz = static_cast<u32>(static_cast<s64>(id.base_frequency) + id.tx_offset);
    d.spacing_hz = id.spacing;
    d.slots = id.slots;
    p25log_iden_up(m->key, id.identifier, d);
    iden_store(d, id.identifier, trunk_get_site_system_id(), trunk_get_site_wacn(), true,
               IDEN_NO_RECORD);
}

void on_adjacent(void *payload) {
    const SignallingMessage *m = static_cast<const SignallingMessage *>(payload);
    if (trunk_site_net_seen() == 0) {
        return;
    }
    const SigSite &s = m->payload.site;
    const u16 cur_sys = trunk_get_site_system_id();
    const u32 cur_wacn = trunk_get_site_wacn();
    const u32 wacn = s.wacn != 0 ? s.wacn : cur_wacn;
    if ((s.system == cur_sys && wacn == cur_wacn) || system_acceptable(s.system, wacn) == 0) {
        return;
    }
    const u8 ids[2] = {s.channel_t.identifier, s.channel_r.identifier};
    for (u32 i = 0; i < 2; ++i) {
        if (i == 1 && ids[1] == ids[0]) {
            break;
        }
        IdenData d{};
        if (iden_lookup(&d, ids[i], cur_sys, cur_wacn) != 0) {
            iden_store(d, ids[i], s.system, wacn, true, IDEN_NO_RECORD);
        }
    }
}

void post_copy(const SignallingMessage *m, MsgCallFn fn) {
    void *p = msg_alloc_call(TASK_CP, fn, sizeof(SignallingMessage));
    if (p == nullptr) {
        return;
    }
    std::memcpy(p, m, sizeof(SignallingMessage));
    msg_post(TASK_CP);
}

void iden_up_handler(const SignallingMessage *m) { post_copy(m, on_iden_up); }
void adjacent_handler(const SignallingMessage *m) { post_copy(m, on_adjacent); }

u32 cfg(u32 id, u16 instance) {
    if (!db_has_instance(nullptr, id, instance) || db_field_element_count(nullptr, id, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

}  // namespace

void iden_record_encode(const IdenNvRecord &r, u8 *out) {
    std::memset(out, 0, IDEN_NV_RECORD_BYTES);
    out[0] = r.identifier;
    be32_put(out + 4, r.system_key);
    be32_put(out + 8, r.data.downlink_base_hz);
    be32_put(out + 12, r.data.uplink_base_hz);
    // The spacing reaches 1023 x 125 Hz: its low 16 bits sit in the record's spacing word and
    // bits 16-23 in the byte after the slots (0 in records of narrower spacings).
    be16_put(out + 16, static_cast<u16>(r.data.spacing_hz));
    out[18] = r.data.slots;
    out[19] = static_cast<u8>(r.data.spacing_hz >> 16);
}

IdenNvRecord iden_record_decode(const u8 *in) {
    IdenNvRecord r{};
    r.identifier = in[0];
    r.system_key = be32_get(in + 4);
    r.data.downlink_base_hz = be32_get(in + 8);
    r.data.uplink_base_hz = be32_get(in + 12);
    r.data.spacing_hz = be16_get(in + 16) | u32{in[19]} << 16;
    r.data.slots = in[18];
    return r;
}

bool iden_record_valid(const IdenNvRecord &r) {
    return r.system_key != KEY_UNUSED && r.identifier < IDENTIFIERS &&
           (r.data.slots == 1 || r.data.slots == 2) && r.data.spacing_hz != 0;
}

void iden_init(void) {
    if (g.user == 0) {
        g.user = sig_alloc_user();
        sig_register_handler(iden_up_handler, 0x3D, g.user);
        sig_register_handler(iden_up_handler, 0x34, g.user);
        sig_register_handler(iden_up_handler, 0x33, g.user);
        sig_register_handler(adjacent_handler, 0x3C, g.user);
        sig_enable_user(g.user);
    }
    iden_load();
}

// A record of zeros (the stored default) or of any other bytes that fail validation is unused;
// the first all-ones key ends the list.
void iden_load(void) {
    if (g.loaded) {
        return;
    }
    free_heap_blocks();
    block_clear(g.first, KEY_UNUSED);
    g.first.prev = nullptr;
    std::memset(g.record_used, 0, sizeof g.record_used);
    g.records_in_use = 0;
    nv_read(IDEN_NV_ITEM, g.nv, IDEN_NV_BYTES);
    g.loaded = true;
    for (u32 i = 0; i < IDEN_NV_RECORDS; ++i) {
        const IdenNvRecord r = iden_record_decode(g.nv + i * IDEN_NV_RECORD_BYTES);
        if (r.system_key == KEY_UNUSED) {
            break;
        }
        if (!iden_record_valid(r)) {
            // A record of zeros is the stored default, not a fault worth a record.
            const u8 *p = g.nv + i * IDEN_NV_RECORD_BYTES;
            bool zeros = true;
            for (u32 k = 0; k < IDEN_NV_RECORD_BYTES; ++k) {
                zeros = zeros && p[k] == 0;
            }
            if (!zeros) {
                evlog_record(IDEN_EVLOG_RECORD_UNUSED, SYS_HERE(), i, r.identifier);
            }
            continue;
        }
        g.record_used[i] = true;
        ++g.records_in_use;
        iden_store(r.data, r.identifier, static_cast<u16>(r.system_key & 0xFFF), r.system_key >> 12,
                   false, static_cast<u8>(i));
    }
}

void iden_store(const IdenData &data, u8 identifier, u16 system_id, u32 wacn, bool persist,
                u8 record) {
    const u32 key = iden_system_key(system_id, wacn);
    if (identifier >= IDENTIFIERS) {
        evlog_record(IDEN_EVLOG_BAD_IDENTIFIER, SYS_HERE(), identifier, key);
        return;
    }
    if (data.spacing_hz == 0 || (data.slots != 1 && data.slots != 2)) {
        // An entry that would divide by zero slots or put every channel on the base: not stored.
        evlog_record(IDEN_EVLOG_RECORD_UNUSED, SYS_HERE(), 0xFF, identifier);
        return;
    }
    if (IdenBlock *b = find_block(key)) {
        IdenEntry &e = b->entries[identifier];
        if (e.valid != 0 && same_data(e.data, data)) {
            if (record != IDEN_NO_RECORD) {
                e.record = record;
            }
            return;
        }
    }
    IdenBlock *b = block_for(key);
    if (b == nullptr) {
        return;
    }
    IdenEntry &e = b->entries[identifier];
    e.data = data;
    e.valid = 1;
    if (record != IDEN_NO_RECORD) {
        e.record = record;
    }
    if (!persist) {
        return;
    }
    if (e.record == IDEN_NO_RECORD) {
        const u8 free = next_free_record();
        if (free == IDEN_NO_RECORD) {
            return;  // kept in memory only
        }
        e.record = free;
        g.record_used[free] = true;
        ++g.records_in_use;
    }
    save_record(e.record, identifier, key, data);
}

u32 iden_lookup(IdenData *out, u8 identifier, u16 system_id, u32 wacn) {
    const IdenEntry *e = entry_of(identifier, system_id, wacn);
    if (e == nullptr) {
        return 0;
    }
    *out = e->data;
    return 1;
}

void iden_define(const IdenData &data, u8 identifier, u16 system_id, u32 wacn) {
    iden_load();
    iden_store(data, identifier, system_id, wacn, false, IDEN_NO_RECORD);
}

u32 iden_configure(u16 set, u16 system_id, u32 wacn) {
    iden_load();
    if (!db_is_open(1)) {
        return 13;
    }
    const u16 n = db_record_count(nullptr, F_SET);
    u32 found = 0;
    for (u16 i = 0; i < n; ++i) {
        if (cfg(F_SET, i) != set) {
            continue;
        }
        ++found;
        const u32 raw_id = cfg(F_IDENTIFIER, i);
        if (raw_id == 0 || raw_id > IDENTIFIERS) {
            evlog_record(IDEN_EVLOG_BAD_IDENTIFIER, SYS_HERE(), raw_id, set);
            continue;
        }
        const u8 identifier = static_cast<u8>(raw_id - 1);
        IdenData d{};
        d.downlink_base_hz = cfg(F_BASE, i);
        d.spacing_hz = cfg(F_SPACING, i) & 0xFFFF;
        d.uplink_base_hz = d.downlink_base_hz + cfg(F_OFFSET, i);  // s32 offset, modulo 2^32
        const u32 slots = cfg(F_SLOTS, i);
        if (slots == 0 || slots == 1) {
            d.slots = static_cast<u8>(slots + 1);
        } else {
            evlog_record(IDEN_EVLOG_SLOTS_CLAMPED, SYS_HERE(), slots, identifier);
            d.slots = 1;
        }
        IdenData present{};
        if (iden_lookup(&present, identifier, system_id, wacn) == 0) {
            iden_define(d, identifier, system_id, wacn);
        }
    }
    return found == 0 ? 13 : 0;
}

u32 iden_downlink_hz(u16 pair, u16 system_id, u32 wacn) {
    if (pair == IDEN_NO_CHANNEL) {
        return 0;
    }
    const IdenEntry *e = entry_of(static_cast<u8>(pair >> 12), system_id, wacn);
    return e != nullptr ? e->data.downlink_base_hz + carrier_offset(*e, pair) : 0;
}

u32 iden_uplink_hz(u16 pair, u16 system_id, u32 wacn) {
    if (pair == IDEN_NO_CHANNEL) {
        return 0;
    }
    const IdenEntry *e = entry_of(static_cast<u8>(pair >> 12), system_id, wacn);
    return e != nullptr ? e->data.uplink_base_hz + carrier_offset(*e, pair) : 0;
}

u32 iden_slot(u16 pair, u16 system_id, u32 wacn) {
    const IdenEntry *e = entry_of(static_cast<u8>(pair >> 12), system_id, wacn);
    return e != nullptr ? (pair & 0xFFFu) % e->data.slots : 0;
}

u32 iden_type(u8 identifier, u16 system_id, u32 wacn) {
    const IdenEntry *e = entry_of(identifier, system_id, wacn);
    return e != nullptr && e->data.slots != 1 ? 2 : 1;
}

#define IDEN_SYSTEM_FORM(name, base, which, arg_t, arg)        \
    u32 name(arg_t arg) {                                       \
        u16 sys = 0;                                            \
        u32 wacn = 0;                                           \
        return which(&sys, &wacn) ? base(arg, sys, wacn) : 0;   \
    }
IDEN_SYSTEM_FORM(iden_site_downlink_hz, iden_downlink_hz, site_system, u16, pair)
IDEN_SYSTEM_FORM(iden_site_uplink_hz, iden_uplink_hz, site_system, u16, pair)
IDEN_SYSTEM_FORM(iden_site_slot, iden_slot, site_system, u16, pair)
IDEN_SYSTEM_FORM(iden_site_type, iden_type, site_system, u8, identifier)
IDEN_SYSTEM_FORM(iden_home_downlink_hz, iden_downlink_hz, home_system, u16, pair)
IDEN_SYSTEM_FORM(iden_home_uplink_hz, iden_uplink_hz, home_system, u16, pair)
IDEN_SYSTEM_FORM(iden_site_explicit_uplink_hz, iden_downlink_hz, site_system, u16, pair)
#undef IDEN_SYSTEM_FORM

void iden_reset_for_tests(void) {
    free_heap_blocks();
    block_clear(g.first, KEY_UNUSED);
    g.loaded = false;
    g.records_in_use = 0;
    g.nv_writes = 0;
    std::memset(g.record_used, 0, sizeof g.record_used);
    if (g.user != 0) {
        sig_free_user(g.user);
        g.user = 0;
    }
}

u32 iden_nv_writes(void) { return g.nv_writes; }
