// services/p25app_ready.cpp
#include "services/p25app_ready.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/scan_list.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "services/ids_group.h"
#include "services/scan_state.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/mfra.h"
#include "services/p25app_data.h"
#include "services/p25app_reg.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kFieldNetHang = 0x1C81B;
constexpr u32 kFieldDataFixed = 0x11018;
constexpr u32 kFieldNetType = 0x1C800;
constexpr u32 kFieldNetTrunkedData = 0x1E500;
constexpr u32 kNetworkRecord = 0x1C800;
constexpr u32 kFieldProfileGroup = 0x10525;
constexpr u32 kFieldGroupBlocked = 0x1CA0C;
constexpr u32 kNetTypeConventional = 1;

struct RecentEntry {
    P25GroupAddress address;  // talkgroup 0: free
    u32 time_ms;
    u16 value;
};

struct State {
    u16 override_talkgroup;
    RecentEntry recent[P25APP_RECENT_ENTRIES];
    P25AppDelayFn delay_fn;
    Timer *delay_timer;
    u32 delay_gen;
    u8 hold_used;
    u8 channel_known;
};
State g;

u32 cfg(u32 field, u16 instance, u8 bits) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, bits, false, false);
}

u32 now_ms(void) { return static_cast<u32>(sys_time_ms()); }

bool same(const P25GroupAddress &a, const P25GroupAddress &b) {
    return a.talkgroup == b.talkgroup && a.system_id == b.system_id && a.wacn == b.wacn;
}

bool in_states_5_to_7(void) {
    const u32 s = p25app_data_state().state;
    return s >= P25APP_DATA_ACCESS_REQUESTED && s <= P25APP_DATA_RESUMING;
}

void on_delay_posted(void *payload) {
    u32 gen;
    std::memcpy(&gen, payload, sizeof gen);
    if (gen != g.delay_gen || g.delay_timer == nullptr) {
        return;  // stopped or restarted after this expiry was posted
    }
    tmr_delete(&g.delay_timer);
    const P25AppDelayFn fn = g.delay_fn;
    g.delay_fn = nullptr;
    if (fn != nullptr) {
        fn();
    }
}

void on_delay_expiry(void) {
    void *p = msg_alloc_call(TASK_PERS, on_delay_posted, sizeof g.delay_gen);
    std::memcpy(p, &g.delay_gen, sizeof g.delay_gen);
    msg_post(TASK_PERS);
}

}  // namespace

// ---- readiness ------------------------------------------------------------------------------

u32 p25app_trunk_link_ready(void) {
    if (!p25app_data_active()) {
        return chan_get_network_type() == 3 ? 1 : 0;
    }
    return in_states_5_to_7() ? 0 : p25app_data_channel_usable();
}

u32 p25app_data_channel_usable(void) {
    if (!p25app_data_active()) {
        return 0;
    }
    const u16 current = scan_get_current_channel();
    return current != 0xFFFF && cfg_entry_is_type_3(current) ? 1 : 0;
}

u32 p25app_data_current_is_trunked(void) { return p25app_data_channel_usable(); }

u32 p25app_trunk_unavailable(u32 flag) {
    if (!p25app_data_active() || flag != 0) {
        return 0;
    }
    return p25app_data_channel_usable() != 0 ? 0 : 1;
}

u32 p25app_any_trunked_data_network(void) {
    const u32 count = db_initialised() && db_is_open(1) ? db_record_count(nullptr, kNetworkRecord) : 0;
    for (u32 n = 0; n < count && n < 0xFFFF; ++n) {
        const u16 network = static_cast<u16>(n);
        if (cfg(kFieldNetType, network, 8) == 3 && cfg(kFieldNetTrunkedData, network, 8) != 0) {
            return 1;
        }
    }
    return 0;
}

// ---- talkgroups and times -------------------------------------------------------------------

u32 p25app_hang_time(u32 field) {
    if (g.override_talkgroup != 0) {
        return 0;
    }
    if (!p25app_data_active()) {
        return cfg(kFieldNetHang, chan_get_network_index(), 16);
    }
    const u32 ms = cfg(field, p25app_data_state().record_index, 16);
    return in_states_5_to_7() ? ms + 200 : ms;
}

u16 p25app_data_fixed_talkgroup(void) {
    return static_cast<u16>(cfg(kFieldDataFixed, p25app_data_state().record_index, 16));
}

u16 p25app_override(void) { return g.override_talkgroup; }
void p25app_set_override(u16 talkgroup) { g.override_talkgroup = talkgroup; }
u32 p25app_override_set(void) { return g.override_talkgroup != 0 ? 1 : 0; }

u32 p25app_talkgroup_blocked(const P25GroupAddress &address) {
    const u16 entry = p25app_recent_group_lookup(address);
    if (entry == 0xFFFF) {
        return 0;
    }
    return cfg(kFieldGroupBlocked, static_cast<u16>(cfg(kFieldProfileGroup, entry, 16)), 8) != 0 ? 1 : 0;
}

u32 p25app_override_usable(void) {
    if (g.override_talkgroup == 0) {
        return 0;
    }
    const P25GroupAddress a = p25app_group_address_for(g.override_talkgroup);
    if (p25app_recent_group_lookup(a) == 0xFFFF) {
        return 0;
    }
    return p25app_talkgroup_blocked(a) != 0 ? 0 : 1;
}

u16 p25app_scan_member_with(u32 mask) {
    u16 cursor = 0;
    const u16 first = scan_first_entry_channel(&cursor);
    if (first == 0xFFFF) {
        return 0xFFFF;
    }
    if ((scan_channel_priority(first) & mask) != 0) {
        return first;
    }
    const u16 second = scan_next_entry_channel(&cursor);
    if (second != 0xFFFF && (scan_channel_priority(second) & mask) != 0) {
        return second;
    }
    return 0xFFFF;
}

u16 p25app_data_talkgroup(void) {
    if (!p25app_data_active()) {
        return chan_get_profile();
    }
    const DataModeState &d = p25app_data_state();
    if (d.requested != P25APP_DATA_NONE) {
        return d.requested;
    }
    const bool confirmed = sreq_get_confirmed_flag() != 0;
    if (confirmed && d.selected != P25APP_DATA_NONE && p25app_override_usable() != 0) {
        return d.selected;
    }
    if (d.selected != P25APP_DATA_NONE && g.override_talkgroup == 0 && d.fixed_flag == 0 && confirmed &&
        g.hold_used != 0) {
        return d.selected;
    }
    u32 mode = d.selection_mode;
    if (mode > 5) {
        // A programmed mode outside the table: the scan's current channel, as mode 2.
        evlog_record(P25APP_READY_EVLOG_SELECTION_MODE, SYS_HERE(), mode, d.record_index);
        mode = 2;
    }
    switch (mode) {
    case 0: return p25app_data_fixed_talkgroup();
    case 1: {
        if (d.selected != P25APP_DATA_NONE) {
            return d.selected;
        }
        u16 m = p25app_scan_member_with(1);
        if (m == 0xFFFF) {
            m = p25app_scan_member_with(2);
        }
        return m != 0xFFFF ? m : scan_get_current_channel();
    }
    case 4: return p25app_scan_member_with(1);
    case 5: return p25app_scan_member_with(2);
    default: return scan_get_current_channel();
    }
}

P25GroupAddress p25app_data_group_address(void) {
    if (p25app_data_active()) {
        const u16 current = scan_get_current_channel();
        if (current != 0xFFFF && cfg_entry_is_type_3(current)) {
            return mfra_group_address_of(current);
        }
    }
    if (chan_get_network_type() == 3) {
        return mfra_group_address_of(chan_get_profile());
    }
    return ids_get_pending_group();
}

u16 p25app_data_effective_talkgroup(void) {
    if (p25app_override_usable() != 0) {
        return g.override_talkgroup;
    }
    if (!p25app_data_active()) {
        return p25app_get_working_talkgroup();
    }
    const u16 member = p25app_data_talkgroup();
    if (member != 0xFFFF) {
        const P25GroupAddress a = mfra_group_address_of(member);
        if (a.talkgroup != 0 && same(a, p25app_get_affiliated_group_address())) {
            return p25app_get_affiliated_talkgroup();
        }
        if (a.talkgroup != 0 && chan_get_network_type() != kNetTypeConventional) {
            return a.talkgroup;
        }
    }
    return p25app_data_group_address().talkgroup;
}

void p25app_refresh_selection(void) {
    const u16 member = p25app_data_talkgroup();
    if (member != 0xFFFF && p25app_data_active()) {
        scan_set_selected(member);
    }
    if (p25app_data_channel_usable() != 0 && p25app_affiliation_outdated()) {
        const u16 talkgroup = p25app_data_effective_talkgroup();
        if (talkgroup != 0 && talkgroup != ids_get_pending_talkgroup()) {
            P25GroupAddress a = p25app_group_address_for(talkgroup);
            ids_select_group_address(a, 0);
        }
    }
}

u16 p25app_group_entry(const P25GroupAddress &address) {
    const u16 entry = p25app_recent_group_lookup(address);
    if (entry == 0xFFFF) {
        return 0xFFFF;
    }
    return static_cast<u16>(cfg(kFieldProfileGroup, entry, 16));
}

// ---- the recent group table -----------------------------------------------------------------

void p25app_recent_clear(void) { std::memset(g.recent, 0, sizeof g.recent); }

void p25app_recent_expire(void) {
    const u32 now = now_ms();
    for (RecentEntry &e : g.recent) {
        if (e.address.talkgroup != 0 && now - e.time_ms > P25APP_RECENT_LIFE_MS) {
            e = RecentEntry{};
        }
    }
}

void p25app_recent_group_note(const P25GroupAddress &address, u16 value) {
    p25app_recent_expire();
    RecentEntry *slot = nullptr;
    for (RecentEntry &e : g.recent) {
        if (e.address.talkgroup != 0 && same(e.address, address)) {
            slot = &e;
            break;
        }
    }
    for (RecentEntry &e : g.recent) {
        if (slot == nullptr && e.address.talkgroup == 0) {
            slot = &e;
        }
    }
    if (slot != nullptr) {
        *slot = RecentEntry{address, now_ms(), value};
    }
}

u16 p25app_recent_group_find(const P25GroupAddress &address) {
    p25app_recent_expire();
    for (RecentEntry &e : g.recent) {
        if (e.address.talkgroup != 0 && same(e.address, address)) {
            e.time_ms = now_ms();
            return e.value;
        }
    }
    return 0xFFFF;
}

u16 p25app_recent_group_lookup(const P25GroupAddress &address) {
    const u16 found = p25app_recent_group_find(address);
    if (found != 0xFFFF) {
        return found;
    }
    u16 cursor = 0;
    for (u16 entry = scan_first_entry_channel(&cursor); entry != 0xFFFF;
         entry = scan_next_entry_channel(&cursor)) {
        if (!cfg_entry_is_type_3(entry)) {
            continue;
        }
        P25GroupAddress a = mfra_group_address_of(entry);
        if (a.system_id == 0 && a.wacn == 0) {
            a.system_id = p25app_get_unit_address_system_id();
            a.wacn = p25app_get_unit_address_wacn();
        }
        if (same(a, address)) {
            p25app_recent_group_note(address, entry);
            return entry;
        }
    }
    return 0xFFFF;
}

// ---- the delay timer ------------------------------------------------------------------------

u32 p25app_delay_call(P25AppDelayFn fn, u32 ms) {
    if (g.delay_timer != nullptr) {
        if (g.delay_fn != fn) {
            return 2;
        }
        ++g.delay_gen;
        tmr_start(g.delay_timer, ms);
        return 1;
    }
    g.delay_fn = fn;
    ++g.delay_gen;
    g.delay_timer = tmr_create_callback(on_delay_expiry);
    if (ms == 0) {
        on_delay_expiry();
    } else {
        tmr_start(g.delay_timer, ms);
    }
    return 0;
}

void p25app_delay_stop(void) {
    ++g.delay_gen;
    if (g.delay_timer != nullptr) {
        tmr_delete(&g.delay_timer);
    }
    g.delay_fn = nullptr;
}

bool p25app_delay_running(void) { return g.delay_timer != nullptr; }

// ---- hold flags -----------------------------------------------------------------------------

void p25app_hold_set_channel_known(u8 flag) { g.channel_known = flag; }
u8 p25app_hold_channel_known(void) { return g.channel_known; }
u8 p25app_hold_used(void) { return g.hold_used; }
void p25app_hold_set_used(u8 flag) { g.hold_used = flag; }

void p25app_ready_reset_for_tests(void) {
    p25app_delay_stop();
    const u32 gen = g.delay_gen;
    g = State{};
    g.delay_gen = gen + 1;
}
