// p25sig/trunking/trunk_site.cpp
#include "p25sig/trunking/trunk_site.h"

#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_lock.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_home.h"
#include "callctl/cp_site.h"
#include "callctl/cp_svc.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/llc_rx.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_level.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 LISTENERS = 8;
constexpr u8 NO_RETURN = 0xFF;

struct Listener {
    const TrunkListenerOps *ops;
    u8 pending;
    u8 active;
    Timer *timer;
};

struct Site {
    SiteIdentity id;
    u8 rfss_seen;
    u8 net_seen;
    u8 on_site_channel;
    TrunkConnectionObserver observer;
    u16 user;
    u16 listener_user;
    bool current_posted;
    u64 last_current_ms;
    u32 current_posts;
    u32 known_override;  // tests: 0 none, 1 + value
    Listener listeners[LISTENERS];
    KMutex mutex;
    bool mutex_ready;
    u8 return_slot;
    u8 return_flag;
    u8 return_requested;
} g;

constexpr SiteIdentity UNKNOWN_IDENTITY{0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                        0xFFFF, 0, 0xFF, 0xFFFF, 0xFF, 0xFFFF};

bool trunked(void) { return cp_chanstate_get()->network_type == P25_NET_TRUNKED; }
u16 pair(u8 id, u16 number) { return id == 0xFF ? 0xFFFF : iden_pair(id, number); }

// ---- Broadcast records.

SiteIdentity record_of(const SigSite &s, u16 nac) {
    SiteIdentity r = g.id;
    r.wacn = s.wacn;
    r.system_id = s.system;
    r.lra = s.lra;
    r.service_class = s.service_class;
    r.nac = nac;
    r.explicit_ = 0;
    r.channel_a_id = s.channel_r.identifier;
    r.channel_a_number = s.channel_r.number;
    r.channel_b_id = s.channel_t.identifier;
    r.channel_b_number = s.channel_t.number;
    return r;
}

bool same_rfss(const SiteIdentity &a, const SiteIdentity &b) {
    return a.lra == b.lra && a.system_id == b.system_id && a.rfss_id == b.rfss_id &&
           a.site_id == b.site_id && a.channel_a_id == b.channel_a_id &&
           a.channel_a_number == b.channel_a_number && a.channel_b_id == b.channel_b_id &&
           a.channel_b_number == b.channel_b_number && a.explicit_ == b.explicit_ &&
           a.service_class == b.service_class;
}

bool same_net(const SiteIdentity &a, const SiteIdentity &b) {
    // The RFSS broadcast carries no WACN: the network status is compared on what both carry.
    return a.system_id == b.system_id && a.lra == b.lra &&
           a.channel_a_id == b.channel_a_id && a.channel_a_number == b.channel_a_number &&
           a.service_class == b.service_class && a.explicit_ == b.explicit_;
}

SiteBroadcast broadcast_of(const SiteIdentity &s) {
    return {s.system_id, s.wacn, s.site_id, s.rfss_id, pair(s.channel_a_id, s.channel_a_number),
            s.explicit_ != 0 ? pair(s.channel_b_id, s.channel_b_number) : pair(s.channel_a_id, s.channel_a_number),
            trunk_cch_type_of(s.service_class)};
}

u16 current_index(void) {
    return site_find(g.id.site_id, g.id.rfss_id, g.id.system_id, g.id.wacn);
}

// The hunt may be a stand-in in tests of this layer alone: its state is read, never assumed.
u32 hunt(void) { return cc_hunt_get_state(); }

// The home-site machine sees the record first: while it is active it takes only its home site's
// channel, whose service class it marks (bit 0x100: the link's channel type 2 there). The site
// table learns the site's own class, so the mark never outlives the machine's stay.
bool home_check(u16 *marked_class) {
    const u16 a = pair(g.id.channel_a_id, g.id.channel_a_number);
    CpHomeChannel record{a, g.id.explicit_ != 0 ? pair(g.id.channel_b_id, g.id.channel_b_number) : a,
                         {g.id.service_class, g.id.service_class},
                         static_cast<u8>(g.id.service_class & (CP_HOME_SITE_OPTION_A | CP_HOME_SITE_OPTION_B))};
    if (cp_home_check_channel(&record) == 0) {
        return false;
    }
    *marked_class = static_cast<u16>(record.words[0] | record.options);
    return true;
}

void evaluate(void) {
    if (g.net_seen != 0 && system_acceptable(g.id.system_id, g.id.wacn) == 0) {
        g.rfss_seen = g.net_seen = g.on_site_channel = 0;
        return;
    }
    if (g.rfss_seen == 0) {
        return;
    }
    const u16 a = pair(g.id.channel_a_id, g.id.channel_a_number);
    const u32 a_hz = iden_downlink_hz(a, g.id.system_id, g.id.wacn);
    if (a_hz != 0 && a_hz == sess_get_rx_frequency()) {
        g.on_site_channel = 1;
        const CpLockSite lock{g.id.wacn, g.id.system_id, g.id.rfss_id, g.id.site_id, a_hz};
        u16 marked = g.id.service_class;
        if (g.net_seen != 0 && home_check(&marked) && cp_channel_lock_check_site(&lock) != 0) {
            // The site the receiver is on is the current one: the hunt's next start tunes it
            // directly (NV item 78 keeps it when it changes).
            const u16 index = site_learn(broadcast_of(g.id));
            if (index != SITE_NONE) {
                site_set_current(index, true);
            }
            g.id.service_class = marked;
        }
    }
    if (g.id.connected == 0 && hunt() != HUNT_LEARNING) {
        const u16 i = current_index();
        const u32 klass = site_class(i);
        if (klass == 1 || klass == 2) {
            site_raise_class(i, 3);
            if (cc_hunt_background_flag0() == 0 && i != SITE_NONE && i == site_get_current() &&
                cp_site_is_registering() != 0) {
                cp_site_restart();
            }
            g.rfss_seen = 0;
            return;
        }
        if ((klass == 3 || klass == 4) && hunt() == HUNT_IDLE) {
            cc_hunt_set_state(HUNT_AVOIDANCE);
        }
    }
    const u32 type = trunk_cch_type_of(g.id.service_class);
    if (type != 2 && a_hz != 0) {
        cc_hunt_note_secondary_channel(a_hz);
    }
    trunk_set_traffic_kind(type);
}

// A site other than the one the radio knew (not the first one learned).
bool other_site(const SiteIdentity &r) {
    const SiteIdentity &o = g.id;
    const bool known = o.system_id != UNKNOWN_IDENTITY.system_id ||
                       o.rfss_id != UNKNOWN_IDENTITY.rfss_id || o.site_id != UNKNOWN_IDENTITY.site_id;
    return known && (o.system_id != r.system_id || o.rfss_id != r.rfss_id || o.site_id != r.site_id);
}

void update_rfss(const SiteIdentity &r) {
    if (g.net_seen != 0 && g.rfss_seen == 0 && !same_rfss(r, g.id)) {
        g.net_seen = 0;
    }
    if (other_site(r)) {
        // The link control's exchanges belong to the old site: its confirmed exchange, the
        // sending side's confirmed delivery and its channel access end.
        llc_reset();
    }
    const bool moved = g.id.system_id != r.system_id || g.id.rfss_id != r.rfss_id || g.id.site_id != r.site_id;
    const u16 old_flag = g.id.connected;
    const u32 wacn = g.id.wacn;
    g.id = r;
    g.id.wacn = wacn;  // the RFSS broadcast carries no WACN
    if (old_flag != r.connected && g.observer != nullptr) {
        const u8 flag = r.connected != 0 ? 1 : 0;
        g.observer(&flag);
    }
    cp_chanstate_modify()->site_nac = r.nac;
    g.rfss_seen = 1;
    evaluate();
    if (moved) {
        cp_home_check_site();
    }
}

void update_net(const SiteIdentity &r) {
    if (g.rfss_seen != 0 && g.net_seen == 0 && !same_net(r, g.id)) {
        g.rfss_seen = 0;
    }
    g.id.wacn = r.wacn;
    g.id.system_id = r.system_id;
    g.id.lra = r.lra;
    g.id.channel_a_id = r.channel_a_id;
    g.id.channel_a_number = r.channel_a_number;
    g.id.channel_b_id = r.channel_b_id;
    g.id.channel_b_number = r.channel_b_number;
    g.id.service_class = r.service_class;
    g.id.explicit_ = r.explicit_;
    g.id.nac = r.nac;
    P25ChannelState *s = cp_chanstate_modify();
    s->site_wacn = r.wacn;
    s->site_system_id = r.system_id;
    g.net_seen = 1;
    evaluate();
}

// The signal is strong enough to stay: the scan procedures' measurement, else a raw reading.
bool strong_enough(void) {
    const s32 threshold = scan_get_threshold();
    s32 value = 0;
    if (scan_get_current(&value) != 0 && value < threshold) {
        return true;
    }
    // The RF section's reading is in tenths of a dBm (0: none); the threshold is a negated one.
    const s16 raw = static_cast<s16>(rf_get_rssi_cached());
    return raw != 0 && -static_cast<s32>(raw) < threshold;
}

void post_current_site(u16 strength) {
    const u64 now = sys_time_ms();
    if (g.current_posted && now - g.last_current_ms < TRUNK_CURRENT_SITE_MIN_MS) {
        return;
    }
    g.current_posted = true;
    g.last_current_ms = now;
    ++g.current_posts;
    cc_hunt_post_current_site(g.id.site_id, g.id.rfss_id, strength);
}

void status_processing(void) {
    const u32 h = hunt();
    // While the hunt's site scans measure, the broadcasts heard are a candidate's, not the
    // serving site's: they restart nothing (a restart would start the scan over, for ever).
    if (chan_is_change_active() != 0 || p25log_is_monitor_active() != 0 || h == HUNT_UNINITIALISED ||
        h == HUNT_INITIALISE || h == HUNT_EXTENDED || h == HUNT_SHORT || g.net_seen == 0) {
        return;
    }
    if (trunk_site_acceptable() == 0) {
        site_report_failure(3);
        cp_site_restart();
        return;
    }
    if (trunk_site_known() == 0) {
        return;
    }
    if (trunk_on_shared_channel() != 0) {
        trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
        trunk_start_supervision();
    }
    const u32 tx = g.id.explicit_ != 0
                       ? iden_downlink_hz(pair(g.id.channel_b_id, g.id.channel_b_number), g.id.system_id, g.id.wacn)
                       : iden_uplink_hz(pair(g.id.channel_a_id, g.id.channel_a_number), g.id.system_id, g.id.wacn);
    if (rf_band_tx_freq_ok(tx) == 0) {
        return;
    }
    const u32 matches = cp_svc_tx_matches(tx);
    if (matches == 2) {
        return;  // a channel request is in progress
    }
    if (matches == 0) {
        trunk_set_tx_frequency(tx, 0, nullptr);
        return;
    }
    const u16 i = current_index();
    site_mark_present(i);
    if (site_class(i) == 4 || site_scan_mark(i) != 1) {
        cp_site_restart();
        return;
    }
    if (site_access_a(i) == 2 || site_access_b(i) == 2) {
        site_report_failure(3);
        cp_site_restart();
        return;
    }
    if (cp_channel_lock_active() == 0 && !strong_enough()) {
        return;
    }
    cc_hunt_on_control_confirmed();
    // The site machine's on-control-channel event: the quality meter, the supervision and the
    // link state follow at once; the machine hears of it through its post.
    trunk_set_traffic_kind(trunk_cch_type_of(g.id.service_class));
    p25rx_quality_activate();
    trunk_start_supervision();
    trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
    cp_site_post_link_event(1);
    if (h != HUNT_BACKGROUND && trunk_change_in_progress() == 0 && cp_channel_lock_active() == 0) {
        post_current_site(site_rssi(i));
    }
}

bool claimed_by_lock(const SigSite &s) {
    if (cp_channel_lock_active() == 0) {
        return false;
    }
    const CpLockSite lock{s.wacn != 0 ? s.wacn : g.id.wacn, s.system, s.rfss, s.site_id,
                          iden_downlink_hz(iden_pair(s.channel_r.identifier, s.channel_r.number), s.system,
                                           s.wacn != 0 ? s.wacn : g.id.wacn)};
    return cp_channel_lock_check_site(&lock) == 0;
}

void rfss_call(void *payload) { trunk_on_rfss_status(static_cast<const SignallingMessage *>(payload)); }
void net_call(void *payload) { trunk_on_net_status(static_cast<const SignallingMessage *>(payload)); }
void adjacent_call(void *payload) { trunk_on_adjacent_status(static_cast<const SignallingMessage *>(payload)); }

void post_copy(const SignallingMessage *m, MsgCallFn fn) {
    void *p = msg_alloc_call(TASK_CP, fn, sizeof(SignallingMessage));
    if (p == nullptr) {
        return;
    }
    std::memcpy(p, m, sizeof(SignallingMessage));
    msg_post(TASK_CP);
}

void rfss_handler(const SignallingMessage *m) { post_copy(m, rfss_call); }
void net_handler(const SignallingMessage *m) { post_copy(m, net_call); }
void adjacent_handler(const SignallingMessage *m) { post_copy(m, adjacent_call); }

// ---- Listeners.

Listener *listener(u32 slot) { return slot < LISTENERS && g.listeners[slot].ops != nullptr ? &g.listeners[slot] : nullptr; }

void send_event(Listener &l, TrunkEvent e) {
    l.active = 0;
    if (l.ops->on_event != nullptr) {
        l.ops->on_event(&e);
    }
}

void send_result(Listener &l, TrunkResult r) {
    l.pending = 0;
    if (l.timer != nullptr) {
        tmr_delete(&l.timer);
    }
    if (l.ops->on_result != nullptr) {
        l.ops->on_result(&r);
    }
}

template <typename Fn>
void each(Fn fn) {
    for (Listener &l : g.listeners) {
        if (l.ops != nullptr) {
            fn(l);
        }
    }
}

void release_timeout(uintptr_t *arg) {
    struct Slot {
        u32 slot;
    };
    auto *p = static_cast<Slot *>(msg_alloc_call(TASK_CP, [](void *payload) {
        Listener *l = listener(static_cast<Slot *>(payload)->slot);
        if (l == nullptr) {
            evlog_record(TRUNK_EVLOG_RELEASE_SLOT, SYS_HERE(), static_cast<Slot *>(payload)->slot, 0);
            return;
        }
        send_result(*l, {1, 2});
    }, sizeof(Slot)));
    p->slot = static_cast<u32>(*arg);
    msg_post(TASK_CP);
}

void return_done(int result, int) {
    if (result != 0) {
        return;
    }
    each([](Listener &l) {
        if (l.pending != 0) {
            send_result(l, {1, 3});
        }
    });
}

void carry_out_release(void) {
    if (g.return_slot == NO_RETURN) {
        evlog_record(TRUNK_EVLOG_NO_RELEASE, SYS_HERE(), 0, 0);
        return;
    }
    const u32 slot = g.return_slot;
    const u32 flag = g.return_flag;
    g.return_slot = NO_RETURN;
    Listener *l = listener(slot);
    if (l == nullptr) {
        evlog_record(TRUNK_EVLOG_RELEASE_SLOT, SYS_HERE(), slot, flag);
        return;
    }
    if (trunk_get_link_state() == TRUNK_LINK_ON_CONTROL) {
        send_result(*l, {0, 0});
        return;
    }
    if (flag == 1) {
        if (l->timer != nullptr) {
            tmr_delete(&l->timer);
        }
    } else {
        if (l->timer == nullptr) {
            l->timer = tmr_create_callback_arg(release_timeout, slot);
        }
        tmr_start(l->timer, 1000);
    }
    if (trunk_return_to_control_channel(94, return_done) != 0) {
        l->pending = 1;
    } else {
        send_result(*l, {1, 4});
    }
}

void traffic_tuned(int result, int) {
    if (result == 0) {
        each([](Listener &l) {
            if (l.active != 0) {
                send_event(l, {1, 2, 0});
            }
        });
    }
    if (g.return_slot != NO_RETURN) {
        carry_out_release();
    }
}

void request_call(void *payload) {
    const TrunkTrafficRequest r = *static_cast<const TrunkTrafficRequest *>(payload);
    Listener *l = listener(r.slot);
    if (l == nullptr) {
        evlog_record(TRUNK_EVLOG_REQUEST_SLOT, SYS_HERE(), r.slot, 0);
        return;
    }
    if (!trunked()) {
        send_event(*l, {1, 1, 0});
        return;
    }
    each([](Listener &o) {
        if (o.active != 0) {
            send_event(o, {1, 0, 0});
        }
        if (o.pending != 0) {
            send_result(o, {1, 0});
        }
    });
    const u16 rx = iden_pair(r.rx_identifier, r.rx_number);
    const u16 tx = iden_pair(static_cast<u8>(r.tx_identifier), r.tx_number);
    const u32 type = iden_site_type(r.rx_identifier);
    const bool same_slot = type != 2 || iden_site_slot(rx) == sess_get_channel_number();
    const u32 rx_hz = iden_site_downlink_hz(rx);
    const u32 tx_hz = r.tx_explicit != 0 ? iden_site_explicit_uplink_hz(tx) : iden_site_uplink_hz(tx);
    if (trunk_get_link_state() == TRUNK_LINK_ON_TRAFFIC && same_slot &&
        cp_svc_channel_differs(rx_hz, r.with_tx, tx_hz, type) == 0) {
        l->active = 1;
        trunk_listeners_on_traffic(type);
        return;
    }
    p25log_traffic_channel(r.rx_number);
    p25log_rx_freq(rx_hz);
    if (trunk_tune_traffic_channel(rx, r.with_tx, tx, r.tx_explicit, r.call_kind, traffic_tuned) != 0) {
        l->active = 1;
    } else {
        send_event(*l, {1, 3, 0});
    }
}

void release_call(void *payload) {
    const u32 v = *static_cast<const u32 *>(payload);
    const u32 slot = v & 0xFF;
    const u32 flag = v >> 8;
    Listener *l = listener(slot);
    if (l == nullptr) {
        evlog_record(TRUNK_EVLOG_RELEASE_SLOT, SYS_HERE(), slot, flag);
        return;
    }
    if (!trunked()) {
        send_result(*l, {1, 1});
        return;
    }
    g.return_slot = static_cast<u8>(slot);
    g.return_flag = static_cast<u8>(flag);
    each([](Listener &o) {
        if (o.active != 0) {
            send_event(o, {1, 0, 0});
        }
    });
    carry_out_release();
}

void termination_call(void *payload) {
    const SignallingMessage *m = static_cast<const SignallingMessage *>(payload);
    const u32 link = trunk_get_link_state();
    if (!trunked() || (link != TRUNK_LINK_GOTO_TRAFFIC && link != TRUNK_LINK_ON_TRAFFIC)) {
        return;
    }
    if (trunk_get_call_kind() == 1) {
        const u32 own = cp_chanstate_get()->own_unit_id;
        if (m->address != own && m->address != 0xFFFFFF) {
            return;
        }
    }
    g.return_requested = 1;
    trunk_return_to_control_channel(17, nullptr);
}

void termination_handler(const SignallingMessage *m) { post_copy(m, termination_call); }

}  // namespace

u32 trunk_cch_type_of(u32 service_class) {
    return (service_class & 0x100) != 0 ? 2 : (service_class & 1);
}

void trunk_broadcasts_init(void) {
    g.id = UNKNOWN_IDENTITY;
    g.rfss_seen = g.net_seen = g.on_site_channel = 0;
    if (g.user == 0) {
        g.user = sig_alloc_user();
        sig_register_handler(rfss_handler, 0x3A, g.user);
        sig_register_handler(rfss_handler, SIG_KEY_LC_RFSS_STATUS, g.user);
        sig_register_handler(net_handler, 0x3B, g.user);
        sig_register_handler(net_handler, SIG_KEY_LC_NET_STATUS, g.user);
        sig_register_handler(adjacent_handler, 0x3C, g.user);
        sig_register_handler(adjacent_handler, 0x3E, g.user);
        sig_register_handler(trunk_on_secondary_cc, 0x39, g.user);
        sig_register_handler(trunk_on_secondary_cc, 0x29, g.user);
        sig_enable_user(g.user);
    }
}

u32 trunk_get_site_wacn(void) { return g.id.wacn; }
u16 trunk_get_site_system_id(void) { return g.id.system_id; }
u16 trunk_get_site_lra(void) { return g.id.lra; }
u16 trunk_get_site_rfss_id(void) { return g.id.rfss_id; }
u16 trunk_get_site_id(void) { return g.id.site_id; }
u16 trunk_get_site_service_class(void) { return g.id.service_class; }
u16 trunk_get_site_nac(void) { return g.id.nac; }
u32 trunk_site_net_seen(void) { return g.net_seen; }
u32 trunk_site_rfss_seen(void) { return g.rfss_seen; }
u8 trunk_get_site_explicit(void) { return g.id.explicit_; }
u16 trunk_get_cc_channel_a(void) { return pair(g.id.channel_a_id, g.id.channel_a_number); }
u16 trunk_get_cc_channel_b(void) { return pair(g.id.channel_b_id, g.id.channel_b_number); }

u32 trunk_site_known(void) {
    if (g.known_override != 0) {
        return g.known_override - 1;
    }
    return g.rfss_seen != 0 && g.net_seen != 0 ? g.on_site_channel : 0;
}

u32 trunk_site_connected(void) { return g.id.connected != 0 ? 1 : 0; }

u32 trunk_is_current_site(u32 wacn, u16 system_id, u16 rfss_id, u16 site_id) {
    return wacn == g.id.wacn && system_id == g.id.system_id && rfss_id == g.id.rfss_id &&
                   site_id == g.id.site_id
               ? 1
               : 0;
}

const SiteIdentity &trunk_site_identity(void) { return g.id; }

void trunk_set_connection_observer(TrunkConnectionObserver callback) {
    g.observer = callback;
    if (callback != nullptr) {
        const u8 flag = g.id.connected != 0 ? 1 : 0;
        callback(&flag);
    }
}

void trunk_clear_site(void) {
    g.rfss_seen = g.net_seen = g.on_site_channel = 0;
    cc_hunt_rssi_monitor_cancel();
}

void trunk_post_site_report(void) {
    UiMessageBuf<TRUNK_SITE_REPORT_LEN> m(TRUNK_MSG_SITE_REPORT);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    const SiteIdentity &id = g.id;
    m.put32(12, trunk_site_known());
    m.put32(16, id.wacn);
    m.put16(20, id.system_id);
    m.put16(22, id.lra);
    m.put16(24, id.rfss_id);
    m.put16(26, static_cast<u16>(id.site_id & ~0x100u));
    m.put16(28, static_cast<u16>(id.service_class & ~0x100u));
    m.put16(30, id.connected);
    m.put8(32, id.explicit_);
    m.put16(34, p25rx_get_dsp_metric_c());
    msg_send_copy(TASK_PERS, m.msg());
}

void trunk_post_current_site(bool) { post_current_site(site_rssi(current_index())); }

void trunk_on_rfss_status(const SignallingMessage *m) {
    if (!trunked()) {
        return;
    }
    const SigSite &s = m->payload.site;
    if (claimed_by_lock(s)) {
        return;
    }
    if (m->key == SIG_KEY_LC_RFSS_STATUS) {
        const u16 sys = s.system != 0 ? s.system : g.id.system_id;
        if (sys != g.id.system_id || s.lra != g.id.lra || s.rfss != g.id.rfss_id || s.site_id != g.id.site_id) {
            return;
        }
        SiteIdentity r = g.id;
        r.channel_a_id = s.channel_r.identifier;
        r.channel_a_number = s.channel_r.number;
        site_learn(broadcast_of(r));
        return;
    }
    p25log_rfss_status(s.lra, s.system, s.rfss, s.site_id, s.channel_t.identifier, s.channel_t.number);
    SiteIdentity r = record_of(s, m->nac);
    r.rfss_id = s.rfss;
    r.site_id = s.site_id;
    r.connected = s.flags[1];
    update_rfss(r);
    status_processing();
}

void trunk_on_net_status(const SignallingMessage *m) {
    if (!trunked()) {
        return;
    }
    const SigSite &s = m->payload.site;
    if (claimed_by_lock(s)) {
        return;
    }
    if (m->key == SIG_KEY_LC_NET_STATUS) {
        if (s.wacn != g.id.wacn || s.system != g.id.system_id || s.lra != g.id.lra) {
            return;
        }
        SiteIdentity r = g.id;
        r.channel_a_id = s.channel_r.identifier;
        r.channel_a_number = s.channel_r.number;
        site_learn(broadcast_of(r));
        return;
    }
    p25log_net_status(s.wacn, s.system);
    update_net(record_of(s, m->nac));
    status_processing();
}

void trunk_on_adjacent_status(const SignallingMessage *m) {
    if (!trunked() || trunk_site_known() == 0 || trunk_get_traffic_kind() == 2) {
        return;
    }
    const u16 cur = current_index();
    if (cur == SITE_NONE || cur != site_get_current() || site_access_a(cur) == 2 || site_access_a(cur) == 4) {
        return;
    }
    const SigSite &s = m->payload.site;
    const u32 wacn = s.wacn != 0 ? s.wacn : g.id.wacn;
    if (trunk_site_acceptable() == 0 || system_acceptable(s.system, wacn) == 0 ||
        trunk_is_current_site(wacn, s.system, s.rfss, s.site_id) != 0 || s.service_class <= 0x5F) {
        return;
    }
    const u16 ch = iden_pair(s.channel_r.identifier, s.channel_r.number);
    const u16 index = site_learn({s.system, wacn, s.site_id, s.rfss, ch, ch, trunk_cch_type_of(s.service_class)});
    if (index != SITE_NONE) {
        cc_hunt_on_site_seen(index);
    }
}

void trunk_on_secondary_cc(const SignallingMessage *m) {
    if (trunk_site_known() == 0) {
        return;
    }
    const SigSite &s = m->payload.site;
    if (m->key == 0x39) {
        if ((s.service_class1 & 4) != 0) {
            cc_hunt_note_secondary_channel(iden_site_downlink_hz(iden_pair(s.channel1.identifier, s.channel1.number)));
        }
        if ((s.service_class2 & 4) != 0) {
            cc_hunt_note_secondary_channel(iden_site_downlink_hz(iden_pair(s.channel2.identifier, s.channel2.number)));
        }
    } else if ((s.service_class & 4) != 0) {
        cc_hunt_note_secondary_channel(iden_site_downlink_hz(iden_pair(s.channel_r.identifier, s.channel_r.number)));
    }
}

u32 trunk_add_listener(const TrunkListenerOps *ops) {
    if (!g.mutex_ready || !kmutex_lock(&g.mutex)) {
        fatal(TRUNK_FATAL_LISTENERS_FULL, 0, SYS_HERE());
    }
    for (u32 i = 0; i < LISTENERS; ++i) {
        if (g.listeners[i].ops == nullptr) {
            g.listeners[i] = {ops, 0, 0, nullptr};
            kmutex_unlock(&g.mutex);
            return i;
        }
    }
    kmutex_unlock(&g.mutex);
    fatal(TRUNK_FATAL_LISTENERS_FULL, LISTENERS, SYS_HERE());
}

void trunk_remove_listener(u32 slot) {
    if (slot >= LISTENERS) {
        evlog_record(TRUNK_EVLOG_REMOVE_SLOT, SYS_HERE(), slot, 0);
        return;
    }
    if (!g.mutex_ready || !kmutex_lock(&g.mutex)) {
        fatal(TRUNK_FATAL_LISTENERS_FULL, 1, SYS_HERE());
    }
    if (g.listeners[slot].timer != nullptr) {
        tmr_delete(&g.listeners[slot].timer);
    }
    g.listeners[slot] = {};
    kmutex_unlock(&g.mutex);
}

void trunk_post_traffic_request(const TrunkTrafficRequest *request) {
    auto *p = static_cast<TrunkTrafficRequest *>(msg_alloc_call(TASK_CP, request_call, sizeof(TrunkTrafficRequest)));
    *p = *request;
    msg_post(TASK_CP);
}

void trunk_post_traffic_release(u32 slot, u32 flag) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_CP, release_call, sizeof(u32)));
    *p = (slot & 0xFF) | (flag & 0xFF) << 8;
    msg_post(TASK_CP);
}

void trunk_listeners_init(void) {
    if (!g.mutex_ready) {
        kmutex_init(&g.mutex);
        g.mutex_ready = true;
    }
    for (Listener &l : g.listeners) {
        if (l.timer != nullptr) {
            tmr_delete(&l.timer);
        }
        l = {};
    }
    g.return_slot = NO_RETURN;
    if (g.listener_user == 0) {
        g.listener_user = sig_alloc_user();
        if (sig_register_handler(termination_handler, SIG_KEY_LC_UNIT_ADDR, g.listener_user) == 0) {
            evlog_record(TRUNK_EVLOG_REGISTER, SYS_HERE(), SIG_KEY_LC_UNIT_ADDR, 0);
        }
        sig_enable_user(g.listener_user);
    }
}

void trunk_listeners_on_traffic(u32 request_type) {
    each([request_type](Listener &l) {
        if (l.active != 0) {
            send_event(l, {0, 0, request_type == 1 || request_type == 2 ? request_type : 0});
        }
    });
    g.return_requested = 0;
}

void trunk_listeners_on_control(void) {
    each([](Listener &l) {
        if (l.pending != 0) {
            send_result(l, {0, 0});
        }
    });
}

void trunk_listeners_traffic_left(void) {
    each([](Listener &l) {
        if (l.ops->on_traffic_left != nullptr) {
            l.ops->on_traffic_left(&g.return_requested);
        }
    });
    g.return_requested = 0;
}

void trunk_site_set_known_for_tests(u32 known) { g.known_override = known + 1; }

void trunk_site_set_identity_for_tests(const SiteIdentity &id) { g.id = id; }
void trunk_site_set_net_seen_for_tests(u32 seen) { g.net_seen = seen != 0 ? 1 : 0; }

void trunk_site_reset_for_tests(void) {
    for (Listener &l : g.listeners) {
        if (l.timer != nullptr) {
            tmr_delete(&l.timer);
        }
        l = {};
    }
    if (g.user != 0) {
        sig_free_user(g.user);
    }
    if (g.listener_user != 0) {
        sig_free_user(g.listener_user);
    }
    const bool ready = g.mutex_ready;
    const KMutex mutex = g.mutex;
    g = Site{};
    g.mutex_ready = ready;
    g.mutex = mutex;
    g.id = UNKNOWN_IDENTITY;
    g.return_slot = NO_RETURN;
}

u32 trunk_current_site_posts(void) { return g.current_posts; }
