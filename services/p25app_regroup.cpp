// services/p25app_regroup.cpp
#include "services/p25app_regroup.h"

#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_regroup.h"
#include "features/feat_emerg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "p25sig/requests/treq_build.h"
#include "p25sig/services/scanp25.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "services/p25app_reg.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kFieldGroupTalkgroup = 0x1CA02;
constexpr u32 kFieldGroupMode = 0x1CA05;
constexpr u32 kFieldGroupKey = 0x1CA06;
constexpr u32 kFieldNetMode = 0x1E619;
constexpr u32 kFieldNetKey = 0x1E61A;
constexpr u32 kFieldNetRegroupOn = 0x11509;
constexpr u32 kFieldNetRegroupEntry = 0x11524;
constexpr u32 kFieldEntryUsed = 0x13501;
constexpr u32 kFieldEntryProfile = 0x13502;
constexpr u32 kFieldProfileNetwork = 0x10518;

// The record as the table keeps it, with the state of its lapse timer.
struct Slot {
    RegroupRecord r;
    u8 lapse_running;
};

struct State {
    Slot *slots;
    u16 capacity;
    u16 count;
    u16 reg_system_id;
    u32 reg_wacn;
    u32 network_index;
    u32 refreshed_network;  // the network whose configured regroup address is held
    u16 user;
    u8 listener_slot;
    P25GroupAddress regroup_address;  // the configured regroup group address
    u8 started;
};
State g;
const RegroupRecord kZero{};

u32 now_ms(void) { return static_cast<u32>(sys_time_ms()); }

u32 cfg(u32 field, u16 instance, u8 bits) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, bits, false, false);
}

u16 find_index(u16 key) {
    for (u16 i = 0; i < g.count; ++i) {
        if (g.slots[i].r.key == key) {
            return i;
        }
    }
    return P25APP_REGROUP_NONE;
}

u16 member_record(u16 group) {
    for (u16 i = 0; i < g.count; ++i) {
        const RegroupRecord &r = g.slots[i].r;
        for (u16 m = 0; m < r.member_count; ++m) {
            if (r.members[m].group == group) {
                return i;
            }
        }
    }
    return P25APP_REGROUP_NONE;
}

bool has_member(const RegroupRecord &r, u16 group) {
    for (u16 m = 0; m < r.member_count; ++m) {
        if (r.members[m].group == group) {
            return true;
        }
    }
    return false;
}

bool is_regroup_address(u16 group) {
    return g.regroup_address.talkgroup != 0 && g.regroup_address.talkgroup == group &&
           g.regroup_address.system_id == p25app_get_reg_system_id() &&
           g.regroup_address.wacn == p25app_get_reg_wacn();
}

P25GroupAddress registered_address(u16 group) {
    return P25GroupAddress{group, p25app_get_reg_system_id(), p25app_get_reg_wacn()};
}

bool relevant(u32 kind, u16 group) {
    if ((kind == P25APP_REGROUP_GROUP || kind == P25APP_REGROUP_UNIT) &&
        ((group != 0 && group == p25app_get_secondary_group()) || is_regroup_address(group))) {
        return true;
    }
    return scanp25_count() != 0 && scanp25_group_priority(registered_address(group)) != 0;
}

void recompute_flags(RegroupRecord &r) {
    u16 groups[P25APP_REGROUP_MEMBERS];
    for (u16 m = 0; m < r.member_count; ++m) {
        groups[m] = r.members[m].group;
    }
    r.receive_flags = r.member_count == 0 ? 0
                                           : scanp25_groups_priority(r.member_count, groups,
                                                                     p25app_get_reg_system_id(),
                                                                     p25app_get_reg_wacn());
}

u16 effective_of(const RegroupRecord &r) {
    const u16 affiliated = p25app_get_affiliated_talkgroup();
    if (affiliated != 0 && has_member(r, affiliated)) {
        return affiliated;
    }
    bool secondary = false;
    bool configured = false;
    if (r.kind == P25APP_REGROUP_GROUP || r.kind == P25APP_REGROUP_UNIT) {
        const u16 second = p25app_get_secondary_group();
        secondary = second != 0 && has_member(r, second);
        configured = g.regroup_address.talkgroup != 0 && has_member(r, g.regroup_address.talkgroup) &&
                     is_regroup_address(g.regroup_address.talkgroup);
    }
    if (secondary) {
        return p25app_get_secondary_group();
    }
    if (configured) {
        return g.regroup_address.talkgroup;
    }
    if (scanp25_count() == 0) {
        return 0;
    }
    for (u16 m = 0; m < r.member_count; ++m) {
        const u16 group = r.members[m].group;
        if (scanp25_has_group(u32{group} << 16 | p25app_get_reg_system_id(), p25app_get_reg_wacn()) !=
            0) {
            return group;
        }
    }
    return 0;
}

void reselect_if_affiliated(u16 effective) {
    if (effective != 0 && effective == p25app_get_affiliated_talkgroup()) {
        ids_reselect_group(ids_get_selected_group_record());
    }
}

void on_lapse_posted(void *payload) {
    Timer *timer;
    std::memcpy(&timer, payload, sizeof timer);
    for (u16 i = 0; i < g.count; ++i) {
        Slot &s = g.slots[i];
        if (s.r.timer == timer) {
            // An expiry posted before a restart or a stop is stale.
            if (s.lapse_running != 0 && tmr_is_running(timer) == 0) {
                s.lapse_running = 0;
                p25app_regroup_remove(s.r.key);
            }
            return;
        }
    }
}

void on_lapse(Timer *timer) {
    void *p = msg_alloc_call(TASK_PERS, on_lapse_posted, sizeof timer);
    std::memcpy(p, &timer, sizeof timer);
    msg_post(TASK_PERS);
}

void restart_timer(Slot &s) {
    tmr_start(s.r.timer, P25APP_REGROUP_LAPSE_MS);
    s.lapse_running = 1;
}

// 0 when there is no valid registration; else 1, the table emptied when the registered system
// changed.
u32 system_check(void) {
    if (!p25app_registration_valid()) {
        return 0;
    }
    const u16 system_id = p25app_get_reg_system_id();
    const u32 wacn = p25app_get_reg_wacn();
    if (system_id == g.reg_system_id && wacn == g.reg_wacn) {
        return 1;
    }
    while (g.count != 0) {
        p25app_regroup_remove(g.slots[g.count - 1].r.key);
    }
    g.reg_system_id = system_id;
    g.reg_wacn = wacn;
    return 1;
}

// The index of the new record, or P25APP_REGROUP_NONE.
u16 create(u16 key, u32 kind, u8 class_) {
    if (system_check() == 0 || key == 0) {
        return P25APP_REGROUP_NONE;
    }
    if (g.count == g.capacity && g.count < 0xFFFE) {
        const u16 capacity = static_cast<u16>(g.capacity + 2);
        auto *grown = static_cast<Slot *>(mem_alloc(sizeof(Slot) * capacity));
        std::memset(grown, 0, sizeof(Slot) * capacity);
        if (g.slots != nullptr) {
            std::memcpy(grown, g.slots, sizeof(Slot) * g.count);
            mem_free(g.slots);
        }
        g.slots = grown;
        g.capacity = capacity;
    }
    if (g.count >= g.capacity) {
        return P25APP_REGROUP_NONE;
    }
    Slot &s = g.slots[g.count];
    std::memset(&s, 0, sizeof s);
    s.r.key = key;
    s.r.kind = kind;
    s.r.class_ = class_;
    s.r.timer = tmr_create_callback_self(on_lapse);
    restart_timer(s);
    const u16 index = g.count++;
    reselect_if_affiliated(effective_of(s.r));
    return index;
}

// Drops id from every record but the one with key `except`, from the last to the first.
void drop_everywhere(u16 id, u16 except) {
    for (u32 i = g.count; i-- > 0;) {
        if (i < g.count && g.slots[i].r.key != except) {
            p25app_regroup_drop(static_cast<u16>(i), id, 1);
        }
    }
}

// The lapse sweep; false when the record went.
bool sweep(u16 key) {
    const u32 now = now_ms();
    u16 i = find_index(key);
    if (i == P25APP_REGROUP_NONE) {
        return false;
    }
    RegroupRecord *r = &g.slots[i].r;
    if (r->kind == P25APP_REGROUP_UNIT && r->unit_id != 0 &&
        now - r->unit_heard_ms > P25APP_REGROUP_LAPSE_MS) {
        if (p25app_regroup_drop(i, r->unit_id, 0) == 0) {
            return false;
        }
        i = find_index(key);
        r = &g.slots[i].r;
    }
    for (u32 m = r->member_count; m-- > 0;) {
        if (m < r->member_count && now - r->members[m].heard_ms > P25APP_REGROUP_LAPSE_MS) {
            if (p25app_regroup_drop(i, r->members[m].group, 1) == 0) {
                return false;
            }
            i = find_index(key);
            r = &g.slots[i].r;
        }
    }
    return true;
}

void heard(u16 talkgroup) {
    if (g.count == 0 || talkgroup == 0) {
        return;
    }
    if (find_index(talkgroup) != P25APP_REGROUP_NONE) {
        p25app_regroup_remove(talkgroup);
        return;
    }
    const u16 i = member_record(talkgroup);
    if (i != P25APP_REGROUP_NONE) {
        p25app_regroup_drop(i, talkgroup, 1);
    }
}

void refresh_regroup_address(void) {
    const u16 network = static_cast<u16>(g.network_index);
    P25GroupAddress address{};
    if (cfg(kFieldNetRegroupOn, network, 8) != 0) {
        const u16 entry = static_cast<u16>(cfg(kFieldNetRegroupEntry, network, 16));
        if (cfg(kFieldEntryUsed, entry, 8) == 1) {
            const u16 profile = static_cast<u16>(cfg(kFieldEntryProfile, entry, 16));
            const u16 profile_network = static_cast<u16>(cfg(kFieldProfileNetwork, profile, 16));
            if (cfg(kFieldNetRegroupOn, profile_network, 8) != 0 &&
                cfg_channel_index_valid(profile, nullptr)) {
                address = cp_read_group_address(profile);
            }
        }
    }
    g.regroup_address = address;
    g.refreshed_network = g.network_index;
}

void command(const SigA430 &a) {
    const u16 key = a.word_a;
    const u32 kind = a.flags[0] != 0 ? P25APP_REGROUP_UNIT : P25APP_REGROUP_GROUP;
    const u8 class_ = a.octet_a;
    const u16 index = find_index(key);
    if (a.flags[1] != 0) {  // delete
        if (index != P25APP_REGROUP_NONE && g.slots[index].r.class_ == class_) {
            p25app_regroup_remove(key);
        }
        return;
    }
    if (a.flags[2] != 0) {  // one member group with its key
        const u16 member = static_cast<u16>(a.value);
        p25app_regroup_update(key, kind, class_, 1, &member);
        const u16 i = find_index(key);
        if (kind == P25APP_REGROUP_GROUP && i != P25APP_REGROUP_NONE) {
            g.slots[i].r.key_algorithm = a.octet_b;
            g.slots[i].r.key_id = a.word_b;
        }
        return;
    }
    if (index != P25APP_REGROUP_NONE &&
        (g.slots[index].r.class_ != class_ || g.slots[index].r.kind != kind)) {
        p25app_regroup_remove(key);
    }
    if (kind != P25APP_REGROUP_UNIT) {
        evlog_record(P25APP_REGROUP_EVLOG_UNIT, SYS_HERE(), key, kind);
        return;
    }
    const u32 own = p25app_get_working_unit_id();
    if (a.value != own) {
        return;
    }
    u16 i = find_index(key);
    if (i == P25APP_REGROUP_NONE) {
        i = create(key, kind, class_);
        if (i == P25APP_REGROUP_NONE) {
            evlog_record(P25APP_REGROUP_EVLOG_UNIT, SYS_HERE(), key, kind);
            return;
        }
    }
    g.slots[i].r.unit_heard_ms = now_ms();
    if (g.slots[i].r.unit_id != own) {
        g.slots[i].r.unit_id = own;
        for (u32 j = g.count; j-- > 0;) {
            if (j < g.count && g.slots[j].r.key != key && g.slots[j].r.unit_id == own) {
                p25app_regroup_drop(static_cast<u16>(j), own, 0);
            }
        }
        i = find_index(key);
    }
    restart_timer(g.slots[i]);
    sweep(key);
}

}  // namespace

void p25app_regroup_post_link_report(const LinkReport *report) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            LinkReport r;
            std::memcpy(&r, payload, sizeof r);
            p25app_regroup_on_link_report(r);
        },
        sizeof *report);
    std::memcpy(p, report, sizeof *report);
    msg_post(TASK_PERS);
}

namespace {

void on_signalling_cp(const SignallingMessage *message) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            SignallingMessage m;
            std::memcpy(&m, payload, sizeof m);
            p25app_regroup_on_signalling(m);
        },
        sizeof *message);
    std::memcpy(p, message, sizeof *message);
    msg_post(TASK_PERS);
}

const RegistrationListener kListener = {
    .on_registration = p25app_regroup_on_registration,
    .on_affiliation = p25app_regroup_on_affiliation,
    .on_release_request = nullptr,
};

constexpr u32 kKeys[] = {0x9000, 0x9001, 0xA430, 0x9007, 0x2D, 0x00, 0x02, 0x03, 0x4D,
                         sig_maker_key(0x00), sig_maker_key(0x02)};

}  // namespace

void p25app_regroup_init(void) {
    if (g.slots == nullptr) {
        g.capacity = P25APP_REGROUP_INITIAL_CAPACITY;
        g.slots = static_cast<Slot *>(mem_alloc(sizeof(Slot) * g.capacity));
        std::memset(g.slots, 0, sizeof(Slot) * g.capacity);
        g.refreshed_network = 0xFFFFFFFF;
    }
    // The PERS start empties the listener table before the services add theirs.
    g.listener_slot = p25app_add_reg_listener(&kListener);
}

void p25app_regroup_subscribe(void) {
    if (g.started != 0) {
        return;
    }
    g.started = 1;
    g.user = sig_alloc_user();
    for (u32 key : kKeys) {
        sig_register_handler(on_signalling_cp, key, g.user);
    }
    sig_enable_user(g.user);
}

u32 p25app_regroup_any(void) { return g.count != 0 ? 1 : 0; }
u32 p25app_regroup_is_key(u16 key) { return key != 0 && find_index(key) != P25APP_REGROUP_NONE ? 1 : 0; }
const RegroupRecord *p25app_regroup_find(u16 key) {
    const u16 i = find_index(key);
    return i == P25APP_REGROUP_NONE ? nullptr : &g.slots[i].r;
}
const RegroupRecord *p25app_regroup_find_member(u16 group) {
    const u16 i = member_record(group);
    return i == P25APP_REGROUP_NONE ? nullptr : &g.slots[i].r;
}
u16 p25app_regroup_index_of(u16 key) { return find_index(key); }
u16 p25app_regroup_flags_of(u16 key) {
    const RegroupRecord *r = p25app_regroup_find(key);
    return r == nullptr ? 0 : r->receive_flags;
}
u16 p25app_regroup_key_of_member(u16 group) {
    const RegroupRecord *r = p25app_regroup_find_member(group);
    return r == nullptr ? 0 : r->key;
}
u32 p25app_regroup_member_is_group_kind(u16 group) {
    const RegroupRecord *r = p25app_regroup_find_member(group);
    return r != nullptr && (r->kind == P25APP_REGROUP_GROUP || r->kind == P25APP_REGROUP_UNIT) ? 1 : 0;
}
u16 p25app_regroup_key_for_unit(void) {
    const u32 own = p25app_get_working_unit_id();
    for (u16 i = 0; i < g.count; ++i) {
        if (g.slots[i].r.unit_id != 0 && g.slots[i].r.unit_id == own) {
            return g.slots[i].r.key;
        }
    }
    return 0;
}
u8 p25app_regroup_data_mark(u16 key) {
    const RegroupRecord *r = p25app_regroup_find(key);
    return r == nullptr ? 0 : r->data_mark;
}
void p25app_regroup_set_data_mark(u16 key) {
    const u16 i = find_index(key);
    if (i != P25APP_REGROUP_NONE) {
        g.slots[i].r.data_mark = 1;
    }
}
u16 p25app_regroup_effective_group(u16 key) {
    const RegroupRecord *r = p25app_regroup_find(key);
    return r == nullptr ? 0 : effective_of(*r);
}
u16 p25app_regroup_count(void) { return g.count; }
u16 p25app_regroup_capacity(void) { return g.capacity; }
RegroupRecord p25app_regroup_copy(u16 index) { return index < g.count ? g.slots[index].r : kZero; }
const RegroupRecord *p25app_regroup_at(u16 index) {
    if (index >= g.count) {
        fatal(P25APP_REGROUP_FATAL_INDEX, index, SYS_HERE());
    }
    return &g.slots[index].r;
}

u32 p25app_regroup_cipher_for(u16 group_record, u16 network, u32 *mode, u16 *key) {
    const u16 talkgroup = static_cast<u16>(cfg(kFieldGroupTalkgroup, group_record, 16));
    const RegroupRecord *r = talkgroup == 0 ? nullptr : p25app_regroup_find_member(talkgroup);
    if (r == nullptr) {
        return 0;
    }
    switch (r->kind) {
    case P25APP_REGROUP_GROUP:
        if ((r->key_algorithm & 0x7F) != 0) {
            *mode = IDS_SECURE_ALWAYS;
            *key = keystore_find_traffic_sln(r->key_algorithm, r->key_id, KEYSET_STATE_ANY);
        } else {
            *mode = 0;
            *key = 0;
        }
        return 1;
    case P25APP_REGROUP_UNIT:
        if (r->data_mark != 0) {
            evlog_record(P25APP_REGROUP_EVLOG_DATA_MARK, SYS_HERE(), r->key, 0);
        }
        *mode = 0;
        *key = 0;
        return 1;
    case P25APP_REGROUP_ANNOUNCED: {
        u32 m = cfg(kFieldNetMode, network, 32);
        u16 k = m == 0 ? 0 : static_cast<u16>(cfg(kFieldNetKey, network, 16));
        if (m == 3) {
            m = cfg(kFieldGroupMode, group_record, 32);
            k = m == 0 ? 0 : k;
            if (m != 0 && k == 0) {
                k = static_cast<u16>(cfg(kFieldGroupKey, group_record, 16));
            }
        }
        *mode = m;
        *key = k;
        return 1;
    }
    default:
        *mode = 0;
        *key = 0;
        return 0;
    }
}

void p25app_regroup_update(u16 key, u32 kind, u8 class_, u32 count, const u16 *ids) {
    u16 index = find_index(key);
    if (index != P25APP_REGROUP_NONE &&
        (g.slots[index].r.class_ != class_ || g.slots[index].r.kind != kind)) {
        p25app_regroup_remove(key);
        index = P25APP_REGROUP_NONE;
    }
    const u16 affiliated = p25app_get_affiliated_talkgroup();
    bool marked[4] = {};
    bool any = false;
    for (u32 n = 0; n < count && n < 4; ++n) {
        const u16 id = ids[n];
        if (id != 0 && ((affiliated != 0 && id == affiliated) || relevant(kind, id))) {
            marked[n] = true;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    if (index == P25APP_REGROUP_NONE) {
        index = create(key, kind, class_);
        if (index == P25APP_REGROUP_NONE) {
            evlog_record(P25APP_REGROUP_EVLOG_CREATE, SYS_HERE(), key, kind);
            return;
        }
    }
    const u32 now = now_ms();
    bool changed = false;
    for (u32 n = 0; n < count && n < 4; ++n) {
        if (!marked[n]) {
            continue;
        }
        index = find_index(key);
        if (index == P25APP_REGROUP_NONE) {
            return;
        }
        RegroupRecord &r = g.slots[index].r;
        bool found = false;
        for (u16 m = 0; m < r.member_count; ++m) {
            if (r.members[m].group == ids[n]) {
                r.members[m].heard_ms = now;
                found = true;
            }
        }
        if (!found && r.member_count < P25APP_REGROUP_MEMBERS) {
            r.members[r.member_count++] = RegroupMember{ids[n], now};
            changed = true;
            drop_everywhere(ids[n], key);
        }
    }
    index = find_index(key);
    if (index == P25APP_REGROUP_NONE) {
        return;
    }
    if (changed) {
        recompute_flags(g.slots[index].r);
    }
    restart_timer(g.slots[index]);
    sweep(key);
}

void p25app_regroup_remove(u16 key) {
    const u16 index = find_index(key);
    if (index == P25APP_REGROUP_NONE) {
        return;
    }
    const u16 effective = effective_of(g.slots[index].r);
    tmr_delete(&g.slots[index].r.timer);
    for (u16 i = index; i + 1 < g.count; ++i) {
        g.slots[i] = g.slots[i + 1];
    }
    --g.count;
    std::memset(&g.slots[g.count], 0, sizeof(Slot));
    reselect_if_affiliated(effective);
}

u32 p25app_regroup_drop(u16 index, u32 id, u32 is_group) {
    RegroupRecord &r = const_cast<RegroupRecord &>(*p25app_regroup_at(index));
    bool removed = false;
    if (is_group != 0) {
        u16 kept = 0;
        for (u16 m = 0; m < r.member_count; ++m) {
            if (r.members[m].group == id || r.members[m].group == 0) {
                removed = true;
            } else {
                r.members[kept++] = r.members[m];
            }
        }
        for (u16 m = kept; m < r.member_count; ++m) {
            r.members[m] = RegroupMember{};
        }
        r.member_count = kept;
    } else if (r.unit_id == id) {
        r.unit_id = 0;
    }
    if (r.member_count != 0 && effective_of(r) != 0) {
        if (removed) {
            recompute_flags(r);
        }
        return 1;
    }
    if (r.kind != P25APP_REGROUP_UNIT || r.unit_id == 0) {
        p25app_regroup_remove(r.key);
        return 0;
    }
    if (removed) {
        recompute_flags(r);
    }
    return 1;
}

void p25app_regroup_add_member(u16 key, u16 group, u32 only_existing) {
    if (key == group || member_record(group) != P25APP_REGROUP_NONE) {
        return;
    }
    u8 class_ = 0;
    const RegroupRecord *r = p25app_regroup_find(key);
    if (r != nullptr) {
        if (r->kind != P25APP_REGROUP_GROUP) {
            return;
        }
        class_ = r->class_;
    } else if (only_existing != 0) {
        return;
    }
    p25app_regroup_update(key, P25APP_REGROUP_GROUP, class_, 1, &group);
}

void p25app_regroup_reevaluate(void) {
    const u16 affiliated = p25app_get_affiliated_talkgroup();
    if (affiliated == 0) {
        return;
    }
    if (feat_emerg_is_active() == 0 && g.network_index != g.refreshed_network) {
        refresh_regroup_address();
    }
    for (u32 i = g.count; i-- > 0;) {
        if (i >= g.count) {
            continue;
        }
        const u16 key = g.slots[i].r.key;
        const u16 before = g.slots[i].r.member_count;
        bool gone = false;
        for (u32 m = g.slots[i].r.member_count; m-- > 0;) {
            const RegroupRecord &r = g.slots[i].r;
            if (m >= r.member_count) {
                continue;
            }
            const u16 group = r.members[m].group;
            if (group == 0 || (group != affiliated && !relevant(r.kind, group))) {
                if (p25app_regroup_drop(static_cast<u16>(i), group, 1) == 0) {
                    gone = true;
                    break;
                }
            }
        }
        if (!gone && find_index(key) == i && g.slots[i].r.member_count != before) {
            recompute_flags(g.slots[i].r);
        }
    }
}

u32 p25app_regroup_request(TreqCallback callback, u16 group) {
    const RegroupRecord *r = p25app_regroup_find_member(group);
    if (r != nullptr && r->kind == P25APP_REGROUP_ANNOUNCED && feat_emerg_is_active() == 0) {
        cp_post_regroup_flag(1);
        return treq_send_group_voice_mfid90(callback, r->key);
    }
    cp_post_regroup_flag(0);
    if (r != nullptr && r->kind == P25APP_REGROUP_GROUP) {
        return treq_send_group_voice(callback, group);
    }
    return 0;
}

void p25app_regroup_request_clear(void) { cp_post_regroup_flag(0); }

void p25app_regroup_on_signalling(const SignallingMessage &message) {
    const SigPayload &p = message.payload;
    switch (message.key) {
    case 0x9000:
        p25app_regroup_update(p.words.words[0], P25APP_REGROUP_ANNOUNCED, 0, 3, &p.words.words[1]);
        return;
    case 0x9001: {
        if (p25app_get_affiliated_talkgroup() == 0) {
            return;
        }
        const u16 key = p.words.words[0];
        if (p.words.words[1] == key) {
            p25app_regroup_remove(key);
            return;
        }
        for (u32 n = 1; n < 4; ++n) {
            const u16 index = find_index(key);
            if (index == P25APP_REGROUP_NONE) {
                return;
            }
            if (p.words.words[n] != 0) {
                p25app_regroup_drop(index, p.words.words[n], 1);
            }
        }
        return;
    }
    case 0xA430:
        command(p.a430);
        return;
    case 0x9007:
        if (p.response.service_type == 0 && p.response.flag_b != 0 && p.response.reason == 0x30) {
            p25app_regroup_remove(static_cast<u16>(p.response.additional_info & 0xFFFF));
        }
        return;
    case 0x2D: {
        const P25ChannelState *s = cp_chanstate_snapshot();
        if (s != nullptr && s->rx_talkgroup != 0 && s->rx_talkgroup != 0xFFFF) {
            heard(s->rx_talkgroup);
        }
        return;
    }
    default: {
        // A grant: heard when its group is a member (or the key) of a record not of kind 3.
        const u16 group = p.group_grant.group;
        const RegroupRecord *r = p25app_regroup_find_member(group);
        const RegroupRecord *k = p25app_regroup_find(group);
        if ((r != nullptr && r->kind != P25APP_REGROUP_UNIT) ||
            (k != nullptr && k->kind != P25APP_REGROUP_UNIT)) {
            heard(group);
        }
        return;
    }
    }
}

void p25app_regroup_on_link_report(const LinkReport &report) {
    if (report.valid == 0 || report.channel_type == 2) {
        return;
    }
    const u32 now = now_ms();
    for (u16 i = 0; i < g.count; ++i) {
        Slot &s = g.slots[i];
        if (report.link_state == 2) {
            restart_timer(s);
            for (u16 m = 0; m < s.r.member_count; ++m) {
                s.r.members[m].heard_ms = now;
            }
        } else {
            tmr_stop(s.r.timer);
            s.lapse_running = 0;
        }
    }
}

void p25app_regroup_on_registration(u32 event, u32 network_index) {
    if (event == P25APP_REG_REGISTERED && system_check() != 0) {
        g.network_index = network_index;
    }
}

void p25app_regroup_on_affiliation(u32 event) {
    if (event == P25APP_AFF_AFFILIATED) {
        p25app_regroup_reevaluate();
    }
}

void p25app_regroup_reset_for_tests(void) {
    for (u16 i = 0; i < g.count; ++i) {
        tmr_delete(&g.slots[i].r.timer);
    }
    if (g.slots != nullptr) {
        std::memset(g.slots, 0, sizeof(Slot) * g.capacity);
    }
    g.count = 0;
    g.reg_system_id = 0;
    g.reg_wacn = 0;
    g.network_index = 0;
    g.refreshed_network = 0xFFFFFFFF;
    g.regroup_address = {};
}
