// services/p25app_reg.cpp
#include "services/p25app_reg.h"

#include <atomic>
#include <cstring>

#include "callctl/chan_change.h"
#include "callctl/cp_site.h"
#include "features/feat_uimsg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/trunking/follow.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/dreq_client.h"
#include "services/ids_group.h"
#include "services/p25app_emerg.h"
#include "services/p25app_ready.h"
#include "services/pers_timer.h"
#include "services/scan_state.h"
#include "services/sreq_change.h"
#include "services/svc_glue.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

// Configuration of the current network (database 1, instance: the network index).
constexpr u32 kFieldAliasFlag = 0x1E60E;  // the status record shows the unit alias
constexpr u32 kFieldSiteFlag = 0x1E61B;   // the site flag is shown

// What the getters read: the PERS task publishes a copy after every change.
struct Shared {
    RegistrationRecord reg;
    GroupAffiliationRecord aff;
    u8 reg_valid;
    u8 reg_fresh;
    u8 service_enabled;
    u8 site_flag;
    u32 service_value;
    P25SiteWord site_word;
    u16 group_hint;
    u32 link_status;
};

struct Listener {
    const RegistrationListener *ops;
    u8 release_pending;
};

// The PERS task's own state.
struct Status {
    PersTimer timer{p25app_publish_registration_status};
    u16 last_status;
    u16 talkgroup;  // remembered at the last publication
    u32 link_status;
    u8 site_flag;
    u32 kind;
    u8 record[P25APP_STATUS_RECORD_BYTES];
};

Shared g;
Shared g_published;
std::atomic<u32> g_seq{0};
Listener g_listeners[P25APP_REG_LISTENERS];
Status g_status;

void publish(void) {
    g_seq.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(&g_published, &g, sizeof g);
    std::atomic_thread_fence(std::memory_order_release);
    g_seq.fetch_add(1, std::memory_order_acq_rel);
}

Shared read(void) {
    Shared s;
    for (;;) {
        const u32 before = g_seq.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            std::memcpy(&s, &g_published, sizeof s);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (g_seq.load(std::memory_order_acquire) == before) {
                return s;
            }
        }
    }
}

bool valid(const Shared &s) {
    return s.reg_valid != 0 && (s.reg.status != 0 || s.reg.registration_word != 0);
}
bool trunked(void) { return chan_get_network_type() == 3; }
bool use_assigned(const Shared &s) { return valid(s) && trunked(); }

// Registered, and affiliated or with no group selection pending.
bool needed(const Shared &s) {
    if (!valid(s)) {
        return false;
    }
    if (s.aff.talkgroup != 0) {
        return true;
    }
    return ids_get_pending_talkgroup() == 0;
}

bool same_group(const P25GroupAddress &a, const P25GroupAddress &b) {
    return a.talkgroup == b.talkgroup && a.system_id == b.system_id && a.wacn == b.wacn;
}

template <class T>
void post(MsgCallFn fn, const T &value) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_PERS);
}

// ---- listeners --------------------------------------------------------------------------------

void tell_registration(u32 event, u32 value) {
    for (const Listener &l : g_listeners) {
        if (l.ops != nullptr && l.ops->on_registration != nullptr) {
            l.ops->on_registration(event, value);
        }
    }
}

void tell_affiliation(u32 event) {
    for (const Listener &l : g_listeners) {
        if (l.ops != nullptr && l.ops->on_affiliation != nullptr) {
            l.ops->on_affiliation(event);
        }
    }
}

// A new listener hears the state as it stands: registered or not on the network of the data
// request's channel, affiliated or not.
void first_notification(void *payload) {
    u8 slot = 0;
    std::memcpy(&slot, payload, sizeof slot);
    if (slot >= P25APP_REG_LISTENERS || g_listeners[slot].ops == nullptr) {
        return;
    }
    const RegistrationListener *l = g_listeners[slot].ops;
    u16 network = 0;
    bool net_trunked = false;
    DataRequestStatus st{};
    if (sreq_get_data_status(&st) != 0 && st.target_state == 0 && db_initialised() &&
        db_is_open(1)) {
        network = cfg_entry_network(st.target);
        net_trunked = cfg_network_type(network) == 3;
    }
    if (l->on_registration != nullptr) {
        l->on_registration(net_trunked && valid(g) ? P25APP_REG_REGISTERED : P25APP_REG_ENDED,
                           network);
    }
    if (l->on_affiliation != nullptr) {
        l->on_affiliation(net_trunked && needed(g) ? P25APP_AFF_AFFILIATED : P25APP_AFF_CLEARED);
    }
}

// ---- status timer -----------------------------------------------------------------------------

void rearm_status_timer(void) {
    u32 ms = 0;
    if (needed(g) || g.link_status != 0) {
        ms = P25APP_STATUS_SHORT_MS;
    } else if (g.service_enabled != 0) {
        ms = P25APP_STATUS_SERVICE_MS;
    } else {
        // The selection display's own interval is not programmed anywhere yet: the
        // registration's short interval stands for it.
        ms = P25APP_STATUS_SHORT_MS;
    }
    pers_timer_start(g_status.timer, ms);
}

void stop_status_timer(void) {
    pers_timer_stop(g_status.timer);
}

u32 network_field(u32 field, u8 width) {
    const u16 network = chan_get_network_index();
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, network) ||
        db_field_element_count(nullptr, field, network) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, network, 0, width, false, false);
}

// The unit alias of the registration. The identity names do not give one yet: empty.
void unit_alias(const RegistrationRecord &, u8 *out, u32 size) { std::memset(out, 0, size); }

void report(u32 kind) {
    const u8 flag = network_field(kFieldAliasFlag, 16) != 0 ? 1 : 0;
    const u16 hold_ms = static_cast<u16>(chan_get_status_hold_ms());
    // The P25 application machine's hold-back test is not built: nothing is held back.
    uimsg_send_1c82(0, 1, g_status.record, g_status.talkgroup, kind, flag, 0, g_status.link_status,
                    g_status.site_flag, g.reg.system_class != 0 ? 1 : 0, "", hold_ms);
}

// ---- handlers (PERS task) ---------------------------------------------------------------------

void on_registration(void *payload) {
    RegistrationRecord r;
    std::memcpy(&r, payload, sizeof r);
    g.reg_fresh = 1;
    if (valid(g) && std::memcmp(&r, &g.reg, sizeof r) == 0) {
        publish();
        return;
    }
    g.reg_valid = 1;
    g.reg = r;
    publish();
    tell_registration(P25APP_REG_REGISTERED, r.network_index);
    p25app_publish_registration_status();
}

void on_deregistration(void *payload) {
    const u8 clear = *static_cast<const u8 *>(payload);
    const u32 event = clear != 0 ? P25APP_REG_ENDED_CLEARED : P25APP_REG_ENDED;
    if (clear != 0) {
        g.reg.system_id = 0;
        g.reg.wacn = 0;
        g.reg.assigned_unit_id = 0;
    }
    if (valid(g)) {
        g.reg.status = 0;
        g.reg.registration_word = 0;
        g.reg_valid = clear != 0 ? 0 : 1;
        publish();
        tell_registration(event, chan_get_network_index());
        rearm_status_timer();
    } else if (g.reg_valid != 0 && clear != 0) {
        g.reg_valid = 0;
        publish();
        tell_registration(event, chan_get_network_index());
    } else {
        publish();
    }
}

void on_affiliation(void *payload) {
    GroupAffiliationRecord r;
    std::memcpy(&r, payload, sizeof r);
    g.reg_fresh = 1;
    if (needed(g) && std::memcmp(&r, &g.aff, sizeof r) == 0) {
        publish();
        return;
    }
    g.aff = r;
    publish();
    tell_affiliation(P25APP_AFF_AFFILIATED);
    p25app_publish_registration_status();
}

void on_affiliation_clear(void *) {
    const bool was = needed(g);
    g.aff = GroupAffiliationRecord{};
    publish();
    if (was) {
        tell_affiliation(P25APP_AFF_CLEARED);
        rearm_status_timer();
    }
}

void on_affiliation_failed(void *) {
    if (needed(g)) {
        evlog_record(P25APP_EVLOG_AFF_FAILED, SYS_HERE(), g.aff.talkgroup, 0);
    }
    tell_affiliation(P25APP_AFF_FAILED);
}

void on_link_lost(void *) {
    g.reg_fresh = 0;
    u8 clear = 0;
    on_deregistration(&clear);
    on_affiliation_clear(nullptr);
}

void on_release_done(void *payload) {
    u8 slot = 0;
    std::memcpy(&slot, payload, sizeof slot);
    if (slot >= P25APP_REG_LISTENERS) {
        fatal(P25APP_FATAL_RELEASE_SLOT, slot, SYS_HERE());
    }
    g_listeners[slot].release_pending = 0;
    for (const Listener &l : g_listeners) {
        if (l.release_pending != 0) {
            return;
        }
    }
    chan_change_post_ready();
}

struct ServiceFlags {
    u8 enabled;
    u32 value;
};
struct SiteWordPost {
    u8 flag;
    u16 word;
};

}  // namespace

// ---- listeners --------------------------------------------------------------------------------

u8 p25app_add_reg_listener(const RegistrationListener *listener) {
    for (u8 i = 0; i < P25APP_REG_LISTENERS; ++i) {
        if (g_listeners[i].ops == nullptr) {
            g_listeners[i] = Listener{listener, 0};
            post(first_notification, i);
            return i;
        }
    }
    fatal(P25APP_FATAL_LISTENERS, 0, SYS_HERE());
}

void p25app_remove_reg_listener(u32 index) {
    if (index < P25APP_REG_LISTENERS) {
        g_listeners[index] = Listener{};
    }
}

void p25app_clear_reg_listeners(void) {
    for (Listener &l : g_listeners) {
        l = Listener{};
    }
}

u32 p25app_listener_count(void) {
    u32 n = 0;
    for (const Listener &l : g_listeners) {
        n += l.ops != nullptr ? 1 : 0;
    }
    return n;
}

bool p25app_request_release(void) {
    bool asked = false;
    for (Listener &l : g_listeners) {
        if (l.ops != nullptr && l.ops->on_release_request != nullptr) {
            l.release_pending = 1;
            asked = true;
        }
    }
    // Flags first, then the calls: a listener that answers at once finds the others pending.
    for (Listener &l : g_listeners) {
        if (l.release_pending != 0) {
            l.ops->on_release_request();
        }
    }
    return asked;
}

void p25app_post_release_done(u8 slot) { post(on_release_done, slot); }

// ---- posts ------------------------------------------------------------------------------------

void p25app_post_registration(const RegistrationRecord &record) { post(on_registration, record); }
void p25app_post_deregistration(u8 clear) { post(on_deregistration, clear); }
void p25app_post_affiliation(const GroupAffiliationRecord &record) { post(on_affiliation, record); }
void p25app_post_affiliation_clear(void) { msg_post_call(TASK_PERS, on_affiliation_clear); }
void p25app_post_affiliation_failed(void) { msg_post_call(TASK_PERS, on_affiliation_failed); }
void p25app_post_link_lost(void) { msg_post_call(TASK_PERS, on_link_lost); }

void p25app_post_service_flags(u8 enabled, u32 value) {
    post(
        [](void *payload) {
            ServiceFlags f;
            std::memcpy(&f, payload, sizeof f);
            g.service_enabled = f.enabled;
            g.service_value = f.value;
            publish();
        },
        ServiceFlags{enabled, value});
}

void p25app_post_site_word(u8 flag, u16 word) {
    post(
        [](void *payload) {
            SiteWordPost w;
            std::memcpy(&w, payload, sizeof w);
            g.site_word = P25SiteWord{w.flag, w.word};
            publish();
        },
        SiteWordPost{flag, word});
}

// ---- getters ----------------------------------------------------------------------------------

bool p25app_registration_valid(void) { return valid(read()); }
bool p25app_use_assigned_id(void) { return use_assigned(read()); }

u16 p25app_get_registration_status(void) {
    const Shared s = read();
    return valid(s) ? s.reg.status : 0;
}
u16 p25app_get_registration_word(void) {
    const Shared s = read();
    return valid(s) ? s.reg.registration_word : 0;
}
u16 p25app_get_reg_system_id(void) {
    const Shared s = read();
    return valid(s) ? s.reg.system_id : 0;
}
u32 p25app_get_reg_wacn(void) {
    const Shared s = read();
    return valid(s) ? s.reg.wacn : 0;
}
u32 p25app_get_reg_system_class(void) {
    const Shared s = read();
    return valid(s) ? s.reg.system_class : 0;
}
P25Address p25app_get_registered_address(void) {
    const Shared s = read();
    return valid(s) ? s.reg.unit_address : P25Address{chan_get_unit_id(), 0, 0};
}
u16 p25app_get_unit_address_system_id(void) {
    const Shared s = read();
    return valid(s) ? s.reg.unit_address.system_id : 0;
}
u32 p25app_get_unit_address_wacn(void) {
    const Shared s = read();
    return valid(s) ? s.reg.unit_address.wacn : 0;
}

u32 p25app_get_working_unit_id(void) {
    const Shared s = read();
    return use_assigned(s) ? s.reg.assigned_unit_id : chan_get_unit_id();
}

u16 p25app_get_working_talkgroup(void) {
    const Shared s = read();
    return use_assigned(s) ? s.aff.talkgroup : ids_get_pending_talkgroup();
}

bool p25app_registration_needed(void) { return needed(read()); }

int p25app_registration_pending(void) { return trunked() && !needed(read()) ? 1 : 0; }

u16 p25app_get_affiliated_talkgroup(void) {
    const Shared s = read();
    return needed(s) ? s.aff.talkgroup : 0;
}
u16 p25app_get_secondary_group(void) {
    const Shared s = read();
    return needed(s) ? s.aff.secondary_group : 0;
}
P25GroupAddress p25app_get_affiliated_group_address(void) {
    const Shared s = read();
    return needed(s) ? s.aff.group_address : P25GroupAddress{};
}

bool p25app_reg_fresh(void) { return read().reg_fresh != 0; }
bool p25app_reg_held(void) { return read().reg_valid != 0; }

u32 p25app_touch_registration(u32 x) {
    if (g.reg_valid != 0) {
        g.reg_fresh = 1;
        publish();
    }
    return x;
}

bool p25app_services_enabled(void) { return read().service_enabled != 0; }
bool p25app_service_value_set(void) {
    const Shared s = read();
    return s.service_enabled != 0 && s.service_value != 0;
}
u32 p25app_service_value(void) {
    const Shared s = read();
    return s.service_enabled != 0 ? s.service_value : 0;
}
P25SiteWord p25app_get_site_word(void) { return read().site_word; }

void p25app_set_group_hint(u16 hint) {
    g.group_hint = hint;
    publish();
}
u16 p25app_get_group_hint(void) {
    const Shared s = read();
    return s.reg.system_class != 0 ? 0 : s.group_hint;
}

// ---- addresses --------------------------------------------------------------------------------

P25GroupAddress p25app_group_address_for(u16 talkgroup) {
    const Shared s = read();
    const u16 affiliated = needed(s) ? s.aff.talkgroup : 0;
    if (affiliated != 0 && talkgroup != p25app_get_working_talkgroup()) {
        if (s.reg.system_class == 1) {
            return P25GroupAddress{talkgroup, s.reg.unit_address.system_id, s.reg.unit_address.wacn};
        }
        return P25GroupAddress{talkgroup, s.reg.system_id, s.reg.wacn};
    }
    const P25GroupAddress a = needed(s) ? s.aff.group_address : P25GroupAddress{};
    return P25GroupAddress{affiliated != 0 ? affiliated : talkgroup, a.system_id, a.wacn};
}

u16 p25app_match_group_address(const P25GroupAddress &address) {
    const Shared s = read();
    const u16 affiliated = needed(s) ? s.aff.talkgroup : 0;
    if (needed(s) && same_group(address, s.aff.group_address)) {
        return affiliated;
    }
    if (valid(s) && address.system_id == s.reg.system_id && address.wacn == s.reg.wacn) {
        return address.talkgroup;
    }
    // The trunking system table's class of the address's system is not consulted yet: only the
    // registration's own class decides.
    if (valid(s) && s.reg.system_class == 2) {
        return address.wacn == 0 && address.system_id == 0 ? address.talkgroup : 0;
    }
    return address.talkgroup;
}

bool p25app_affiliation_outdated(void) {
    const Shared s = read();
    if (!use_assigned(s)) {
        return false;
    }
    const P25GroupAddress a = needed(s) ? s.aff.group_address : P25GroupAddress{};
    return !same_group(a, ids_get_pending_group());
}

bool p25app_affiliation_matches_selection(void) {
    const Shared s = read();
    if (!ids_link_state_known() || !needed(s)) {
        return false;
    }
    return same_group(ids_get_pending_group(), s.aff.group_address) || sreq_group_usable() != 0;
}

bool p25app_request_affiliation(void) {
    bool fits = false;
    if (ids_link_state_known() && valid(g)) {
        if (p25app_affiliation_matches_selection()) {
            fits = true;
        } else {
            cp_post_group_affiliation(ids_get_pending_group());
        }
    } else {
        cp_post_affiliation_state(2);
    }
    p25app_publish_registration_status();
    return fits;
}

// ---- status publication -----------------------------------------------------------------------

void p25app_publish_registration_status(void) {
    stop_status_timer();
    std::memset(g_status.record, 0, sizeof g_status.record);
    g_status.last_status = valid(g) ? g.reg.status : 0;
    u32 kind = P25APP_STATUS_REGISTERED;
    u16 talkgroup = 0;
    if (!valid(g)) {
        kind = P25APP_STATUS_NONE;
    } else if (needed(g) && g.aff.talkgroup != 0) {
        kind = P25APP_STATUS_AFFILIATED;
        talkgroup = g.aff.talkgroup;
        RegistrationRecord r = g.reg;
        r.status = static_cast<u16>(r.status & ~0x100u);
        unit_alias(r, g_status.record + 1, 32);
    }
    g_status.talkgroup = talkgroup;
    g_status.link_status = g.link_status;
    g_status.site_flag = g.site_flag;
    g_status.kind = kind;
    report(kind);
}

void p25app_republish_status(void) {
    if (g_status.kind == 0) {
        return;  // nothing published yet
    }
    if (g_status.talkgroup != 0) {
        unit_alias(g.reg, g_status.record + 1, 32);
        report(P25APP_STATUS_AFFILIATED);
        uimsg_send_1c86(0, 3);
    } else {
        report(P25APP_STATUS_NONE);
    }
}

void p25app_set_link_status(u32 state) {
    if (state == g.link_status) {
        return;
    }
    g.link_status = state;
    publish();
    if (g_status.timer.timer == nullptr) {
        return;
    }
    if (state == 2) {
        p25app_publish_registration_status();
    } else {
        rearm_status_timer();
    }
}

namespace {

constexpr u32 kFieldFollowConfigured = 0x1D204;  // the follow takes the group's configured pair
constexpr u32 kFieldProfileGroup = 0x10525;      // the profile's group record
constexpr u32 kFieldGroupRx = 0x1CA0B;           // the group's traffic channel, receive (Hz)
constexpr u32 kFieldGroupTx = 0x1CA0A;           // and transmit (Hz)

u32 field_at(u32 field, u16 instance, u8 width) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, width, false, false);
}

}  // namespace

void p25app_follow_target(void) {
    p25app_set_link_status(0);
    if (p25app_trunk_link_ready() == 0 || field_at(kFieldFollowConfigured, 0, 8) == 0) {
        msg_post_call(TASK_CP, [](void *) { follow_decline(); });
        return;
    }
    const u16 group = static_cast<u16>(field_at(kFieldProfileGroup, chan_get_profile(), 16));
    struct Pair {
        u32 rx;
        u32 tx;
    };
    const Pair pair{field_at(kFieldGroupRx, group, 32), field_at(kFieldGroupTx, group, 32)};
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Pair q;
        std::memcpy(&q, payload, sizeof q);
        follow_set_target(q.rx, q.tx);
    }, sizeof pair);
    std::memcpy(p, &pair, sizeof pair);
    msg_post(TASK_CP);
}

// ---- periodic channel return ------------------------------------------------------------------

namespace {

constexpr u32 kFieldReturnMinutes = 0x1E607;  // the network's return time (minutes; 0: off)
constexpr u32 kFieldGroupReturn = 0x1CA08;    // the group asks for the return
constexpr u32 kFieldGroupReturnChannel = 0x1CA09;  // the channel the group returns to
constexpr u16 kNoDataTarget = 0xFFFF;

void on_chan_return_expiry(void);

struct ChanReturn {
    PersTimer timer{on_chan_return_expiry};
    bool running = false;
    u8 hunt_seen = 0;
};
ChanReturn g_return;

// The return time in ms while the conditions hold, else 0.
u32 chan_return_ms(void) {
    const u32 minutes = network_field(kFieldReturnMinutes, 16);
    if (minutes == 0 || field_at(kFieldFollowConfigured, 0, 8) != 0) {
        return 0;
    }
    const u16 group = static_cast<u16>(field_at(kFieldProfileGroup, chan_get_profile(), 16));
    return field_at(kFieldGroupReturn, group, 8) != 0 ? minutes * 60'000 : 0;
}

void chan_return_stop(void) {
    g_return.running = false;
    pers_timer_stop(g_return.timer);
}

void on_change_done(u32 result, uintptr_t) {
    if (result == 2) {
        p25app_chan_return_update();
    }
}

void on_chan_return_expiry(void) {
    if (!g_return.running) {
        return;
    }
    g_return.running = false;
    if (ids_link_state_known() || g_return.hunt_seen != 0) {
        p25app_set_link_status(0);
        p25app_chan_return_update();
        return;
    }
    if (p25app_emergency_on() != 0) {
        p25app_chan_return_update();
        return;
    }
    const u16 channel = static_cast<u16>(
        field_at(kFieldGroupReturnChannel, ids_get_selected_group_record(), 16));
    sreq_request_channel_change(1, 4, 2, 0, on_change_done, 0, channel, 0, 0, kNoDataTarget, 0);
}

}  // namespace

void p25app_chan_return_update(void) {
    const u32 ms = chan_return_ms();
    if (ms == 0) {
        chan_return_stop();
        return;
    }
    if (g_return.running) {
        return;
    }
    g_return.running = true;
    pers_timer_start(g_return.timer, ms);
}

bool p25app_chan_return_running(void) { return g_return.running; }

void p25app_post_hunt_changed(void) {
    msg_post_call(TASK_PERS, [](void *) {
        g_return.hunt_seen = 1;
        chan_return_stop();
    });
}

void p25app_post_scan_progress(void) {
    msg_post_call(TASK_PERS, [](void *) { g_return.hunt_seen = 0; });
}

bool p25app_link_status_set(void) { return read().link_status != 0; }

void p25app_set_site_flag(u8 value) {
    g.site_flag = network_field(kFieldSiteFlag, 16) == 0 ? 0 : (value != 0 ? 0 : 1);
    publish();
    rearm_status_timer();
}

u8 p25app_get_site_flag(void) { return read().site_flag; }
u32 p25app_status_kind(void) { return g_status.kind; }

void p25app_reg_reset_for_tests(void) {
    pers_timer_delete(g_status.timer);
    chan_return_stop();
    pers_timer_delete(g_return.timer);
    g_return.hunt_seen = 0;
    g_status.last_status = 0;
    g_status.talkgroup = 0;
    g_status.link_status = 0;
    g_status.site_flag = 0;
    g_status.kind = 0;
    g = Shared{};
    publish();
}
