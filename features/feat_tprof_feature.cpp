// features/feat_tprof_feature.cpp: the alert timer (the timer profile's own state), its start
// report and the start-up's switch requests.
#include "features/feat_tprof_feature.h"

#include <cstring>
#include <initializer_list>

#include "board/platform_table.h"
#include "features/feat_flags.h"
#include "features/feat_radio_event.h"
#include "features/feat_tprof.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 kSecondMs = 1000;

struct Config {
    u32 enable;
    u32 source;  // alert source kind 0..3
    u32 mode;
    u8 option_3;
    u8 option_4;
    u32 period_ms[2];    // A: 0x1D708, B: 0x1D705
    u32 interval_ms[2];  // A: 0x1D709, B: 0x1D706
    u32 repeat_ms;       // 0x1D70C
    u32 repeat_count;    // 0x1D70D
    u16 start_code;      // from 0x1D70E
    u32 restore;         // 0x1D70F
};
constexpr Config kDefaults{0, 0, 0, 0, 0, {30 * kSecondMs, 3600 * kSecondMs},
                           {10 * kSecondMs, 10 * kSecondMs}, 2 * kSecondMs, 0, 15405, 0};

struct Saved {
    u8 on;
    u32 source;
    u8 pending;
};

struct State {
    Config cfg;
    u8 state[2];
    u8 on[2];
    u8 start_flag;
    u8 enabled, loaded, hold, deferred, suppressed, quiet;
    u8 pending[2];
    u8 alert_flag;
    u8 kind_arg;
    u32 repeat;
    u32 reported;
    u16 network;
    Saved saved;
    Timer *period[2];  // timers 1 (A) and 2 (B)
    Timer *interval;   // timer 3
    Timer *repeat_timer;  // timer 4
    Timer *quiet_timer;
};
State g{kDefaults};

FeatTprofOps g_ops{};
const TprofConfigReader *g_reader = nullptr;

constexpr MessageId kTickOf[2] = {TPROF_MSG_TICK_A, TPROF_MSG_TICK_B};

// NV items 53 and 103: written on a change, at most once a minute, flushed at power-down.
u8 g_nv53_held[4];
u8 g_nv103_held[1];
NvSpacedItem g_nv53{TPROF_NV_STATE, 4, g_nv53_held, TASK_PERS};
NvSpacedItem g_nv103{TPROF_NV_SWITCH, 1, g_nv103_held, TASK_PERS};
void flush_nv(void) {
    nvdefer_spaced_flush(&g_nv53);
    nvdefer_spaced_flush(&g_nv103);
}

u8 own_node() { return board_local_platform(); }
u8 own_sub() { return board_local_sub_id(); }

template <u32 N>
void post(UiMessageBuf<N> &m) {
    m.address(own_node(), own_sub(), own_node(), own_sub());
    msg_send_copy(TASK_PERS, m.msg());
}

// ---- configuration ----------------------------------------------------------------------------

bool cfg_open(void) { return g_reader != nullptr ? g_reader->open() : db_is_open(1); }
u16 cfg_count(u32 id) {
    return g_reader != nullptr ? g_reader->count(id) : db_record_count(nullptr, id);
}
u32 cfg_field(u32 id, u16 instance) {
    if (g_reader != nullptr) {
        return g_reader->field(id, instance);
    }
    if (!db_has_instance(nullptr, id, instance) ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

u32 seconds_field(u32 id, u16 instance) {
    const u32 v = cfg_field(id, instance);
    if (v == 0) {
        evlog_record_input(TPROF_EVLOG_ZERO_TIME, SYS_HERE(), id, 0);
    }
    return v * kSecondMs;
}

u16 start_code_of(u32 v) {
    static const u16 kCodes[4] = {15405, 15415, 11560, 7705};
    if (v > 3) {
        evlog_record_input(TPROF_EVLOG_START_CODE, SYS_HERE(), v, 0);
        return kCodes[0];
    }
    return kCodes[v];
}

// The element of the kind, or false: the record counts as absent.
bool find_element(u32 kind, u16 *instance) {
    if (!cfg_open()) {
        evlog_record_input(TPROF_EVLOG_NO_RECORD, SYS_HERE(), 0, kind);
        return false;
    }
    const u16 n = cfg_count(TPROF_FIELD_ENABLE);
    for (u16 i = 0; i < n; ++i) {
        if (cfg_field(TPROF_FIELD_KIND, i) == (kind != 0 ? 1u : 0u)) {
            *instance = i;
            return true;
        }
    }
    evlog_record_input(TPROF_EVLOG_NO_RECORD, SYS_HERE(), 1, kind);
    return false;
}

void read_config(u32 kind) {
    g.cfg = kDefaults;
    u16 e = 0;
    if (!find_element(kind, &e)) {
        return;
    }
    Config &c = g.cfg;
    c.enable = cfg_field(TPROF_FIELD_ENABLE, e);
    c.source = cfg_field(0x1D701, e);
    c.mode = cfg_field(0x1D702, e);
    c.option_3 = static_cast<u8>(cfg_field(0x1D703, e) != 0);
    c.option_4 = static_cast<u8>(cfg_field(0x1D704, e) != 0);
    c.period_ms[TPROF_B] = seconds_field(0x1D705, e);
    c.interval_ms[TPROF_B] = seconds_field(0x1D706, e);
    c.repeat_ms = cfg_field(0x1D70C, e) * kSecondMs;
    c.repeat_count = cfg_field(0x1D70D, e);
    c.period_ms[TPROF_A] = seconds_field(0x1D708, e);
    c.interval_ms[TPROF_A] = seconds_field(0x1D709, e);
    c.start_code = start_code_of(cfg_field(0x1D70E, e));
    c.restore = cfg_field(0x1D70F, e);
}

// ---- timers -----------------------------------------------------------------------------------

bool running(Timer *t) { return t != nullptr && tmr_is_running(t) != 0; }
void stop(Timer *t) {
    if (running(t)) {
        tmr_stop(t);
    }
}
void drop(Timer **t) {
    if (*t != nullptr) {
        tmr_stop(*t);
        tmr_delete(t);
    }
}
// Timer 3 or 4 configured for a side: its expiry goes to that side's tick.
void configure(Timer **t, u8 side, u32 ms) {
    drop(t);
    *t = tmr_create_message_to(kTickOf[side], TASK_PERS);
    tmr_start(*t, ms);
}

// ---- messages ---------------------------------------------------------------------------------

u32 nv53_value(void) {
    u8 b[4] = {};
    if (nvdefer_spaced_read(&g_nv53, b) == 0) {
        return 0;
    }
    return be32_get(b);
}

void save_switch(void) {
    const u8 v = g.enabled;
    nvdefer_spaced_write(&g_nv103, &v);
}

bool available(void) {
    if (g.kind_arg != 0) {
        return true;
    }
    switch (g.cfg.source) {
    case 3: return g_ops.trunk_link_ready != nullptr && g_ops.trunk_link_ready() != 0;
    case 2:
        return g_ops.svc_net_flag_enabled != nullptr &&
               g_ops.svc_net_flag_enabled(TPROF_FIELD_SVC_NET_FLAG) != 0;
    default: return cfg_open() && cfg_field(TPROF_FIELD_NET_SERVICE, g.network) != 0;
    }
}

void post_availability(void) { uimsg_send_1c60(available() ? 5u : 6u, 1); }

void report(void) {
    const u32 high = g.state[TPROF_A] > g.state[TPROF_B] ? g.state[TPROF_A] : g.state[TPROF_B];
    if (high == g.reported) {
        return;
    }
    UiMessageBuf<16> m(TPROF_MSG_STATE);
    m.put32(12, high);
    post(m);
    u8 b[4];
    be32_put(b, high);  // NV item 53: the state, big-endian
    nvdefer_spaced_write(&g_nv53, b);
    if (g.deferred == 0) {
        g.reported = high;
    }
}

void alert_action(void) {
    switch (g.cfg.source) {
    case 0:
    case 1: {
        UiMessageBuf<16> m(TPROF_MSG_EMERGENCY);
        m.put32(12, g.cfg.source == 0 ? 0 : 4);
        post(m);
        break;
    }
    case 2: {
        // The supplementary-service request, service 12 for the active selection (host order,
        // as the service-request processor reads it).
        alignas(8) u8 m[32] = {};
        const TaskMessage head{32, TPROF_MSG_SVC_REQUEST, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = own_node();
        m[9] = 7;
        m[10] = own_node();
        m[11] = own_sub();
        const u32 service = 12;
        std::memcpy(m + 12, &service, 4);
        const u16 selection = g_ops.active_selection != nullptr ? g_ops.active_selection() : 0;
        std::memcpy(m + 16, &selection, 2);
        m[24] = 1;
        const u16 limit = 3000;
        std::memcpy(m + 28, &limit, 2);
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
        break;
    }
    default: {
        UiMessageBuf<16> m(TPROF_MSG_REPEAT);
        m.put32(12, g.repeat);
        post(m);
        break;
    }
    }
}

void alert(void) {
    if (g.hold != 0) {
        g.deferred = 1;
        return;
    }
    alert_action();
}

// ---- the side step ----------------------------------------------------------------------------

// Availability check of a step: false when the step ends with nothing changed.
bool check_availability(u8 side, u32 *s) {
    const bool avail = available();
    if (!avail && (*s == 1 || *s == 2)) {
        *s = 7;
    } else if (avail && *s == 7) {
        if (g.state[side] != 7) {
            return false;
        }
        *s = 1;
    }
    return true;
}

void check_other(u8 side, u32 *s) {
    const u8 other = static_cast<u8>(side ^ 1u);
    if (g.state[other] == 3) {
        *s = 0;
    } else if (*s == 3) {
        g.state[other] = 0;
    }
}

void set_side(u8 side, u32 s) {
    if (g.deferred != 0) {
        return;
    }
    if (s == 3 && g.alert_flag != 0) {
        g.pending[side] = 1;
    }
    if (s == 4) {
        if (g.repeat != 0) {
            --g.repeat;
        } else {
            s = 1;
        }
    }
    if (g.enabled == 0 || g.on[side] == 0) {
        return;
    }
    if (side == TPROF_A) {
        if (!check_availability(side, &s)) {
            return;
        }
        check_other(side, &s);
    } else {
        check_other(side, &s);
        if (!check_availability(side, &s)) {
            return;
        }
    }
    if (s == 0 || s == 5 || s == 6 || s == 7) {
        stop(g.period[side]);
        stop(g.interval);
        stop(g.repeat_timer);
    } else if (g.pending[side] == 0) {
        if (g.state[side] == 2 && s != 2) {
            drop(&g.interval);
        }
        if (g.state[side] == 4 || s == 4) {
            drop(&g.repeat_timer);
        }
        if (s == 1 && g.period[side] != nullptr) {
            tmr_start(g.period[side], g.cfg.period_ms[side]);  // restarts a running one
        } else if (s == 2) {
            stop(g.period[side ^ 1u]);
            if (!running(g.interval)) {
                configure(&g.interval, side, g.cfg.interval_ms[side]);
            }
        } else if (s == 4 && !running(g.repeat_timer)) {
            configure(&g.repeat_timer, side, g.cfg.repeat_ms);
        }
    }
    if (s == g.state[side]) {
        return;
    }
    if (g.state[side] == 1) {
        g.repeat = g.cfg.repeat_count;
    }
    g.state[side] = static_cast<u8>(s);
    report();
}

void tick(u8 side) {
    if (g.loaded == 0 || g.reported == 5 || g.deferred != 0) {
        return;
    }
    if (g.suppressed != 0) {
        g.state[side] = 3;
        return;
    }
    switch (g.state[side]) {
    case 1: set_side(side, 2); break;
    case 2:
    case 4:
        set_side(side, 3);
        alert();
        break;
    case 3:
        if (g.pending[side] == 0) {
            set_side(TPROF_A, g.quiet != 0 ? 1 : 0);
            if (side == TPROF_B) {
                set_side(TPROF_B, 1);
            }
        }
        break;
    default: break;  // 0: nothing
    }
}

bool in(u8 v, std::initializer_list<u8> set) {
    for (u8 x : set) {
        if (v == x) {
            return true;
        }
    }
    return false;
}

void switch_on(u32 source) {
    if (g.enabled != 0) {
        return;
    }
    g.enabled = 1;
    if (g.state[TPROF_B] != 5) {
        set_side(TPROF_B, 1);
    }
    if (g.quiet != 0 && g.state[TPROF_A] != 5) {
        set_side(TPROF_A, 1);
    }
    save_switch();
    uimsg_send_1c60(1, source);
}

void switch_off(u32 source) {
    if (g.enabled == 0) {
        return;
    }
    if (in(g.state[TPROF_A], {3, 4}) || in(g.state[TPROF_B], {3, 4})) {
        uimsg_send_1c60(2, source);  // refused while a side alerts
        return;
    }
    if (g.state[TPROF_B] != 5) {
        set_side(TPROF_B, 0);
    }
    if (g.state[TPROF_A] != 5) {
        set_side(TPROF_A, 0);
    }
    drop(&g.quiet_timer);
    g.enabled = 0;
    save_switch();
    uimsg_send_1c60(0, source);
}

void input_a(void *payload) {
    u8 flag = 0;
    std::memcpy(&flag, payload, 1);
    g.suppressed = 0;
    if (flag != 0) {
        feat_tprof_enable(3, 0);
    } else {
        feat_tprof_activity(1, 1);
    }
}

void input_b(void *payload) {
    u8 flag = 0;
    std::memcpy(&flag, payload, 1);
    if (flag != 0) {
        g.suppressed = 1;
        feat_tprof_enable(2, 0);
    } else {
        feat_tprof_activity(1, 1);
    }
}

void post_flag(MsgCallFn fn, u8 flag) {
    void *p = msg_alloc_call(TASK_PERS, fn, 1);
    std::memcpy(p, &flag, 1);
    msg_post(TASK_PERS);
}

}  // namespace

void feat_tprof_set_ops(const FeatTprofOps *ops) { g_ops = ops != nullptr ? *ops : FeatTprofOps{}; }
void feat_tprof_set_config_reader(const TprofConfigReader *reader) { g_reader = reader; }

void feat_tprof_load(u32 alert_flag, u32 kind) {
    if (g.loaded != 0) {
        return;
    }
    g.alert_flag = static_cast<u8>(alert_flag != 0);
    g.kind_arg = static_cast<u8>(kind != 0);
    read_config(kind);
    nvdefer_register(flush_nv);
    for (u8 side : {TPROF_A, TPROF_B}) {
        drop(&g.period[side]);
        g.period[side] = tmr_create_message_to(kTickOf[side], TASK_PERS);
    }
    static const u8 kModes[5][3] = {{1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 0}};
    if (g.cfg.enable == 0) {
        g.on[TPROF_A] = g.on[TPROF_B] = 0;
    } else if (g.cfg.mode <= 4) {
        g.on[TPROF_A] = kModes[g.cfg.mode][0];
        g.on[TPROF_B] = kModes[g.cfg.mode][1];
        g.start_flag = kModes[g.cfg.mode][2];
    } else {
        evlog_record_input(TPROF_EVLOG_MODE, SYS_HERE(), g.cfg.mode, 0);
    }
    if (g.cfg.enable != 0 && g.on[TPROF_A] != 0) {
        UiMessageBuf<20> m(TPROF_MSG_START);
        m.put32(12, g.start_flag);
        m.put16(16, g.cfg.start_code);
        post(m);
    }
    const u32 nv53 = nv53_value();
    if (g.cfg.enable == 1) {
        g.enabled = 1;
    } else if (g.cfg.enable == 2) {
        u8 kept = 0;
        if (g.cfg.restore == 2) {
            g.enabled = static_cast<u8>(nvdefer_spaced_read(&g_nv103, &kept) != 0 && kept != 0);
        } else {
            g.enabled = static_cast<u8>(g.cfg.restore == 1);
        }
        save_switch();
    }
    UiMessageBuf<36> m(TPROF_MSG_LOADED);
    m.put32(12, g.cfg.enable);
    m.put32(16, g.cfg.mode);
    m.put32(20, g.cfg.source);
    m.put32(24, g.cfg.enable != 0 ? g.cfg.period_ms[TPROF_B] : 0);
    m.put8(28, g.cfg.option_3);
    m.put8(29, g.enabled);
    m.put8(30, g.cfg.option_4);
    m.put32(32, nv53);
    post(m);
    post_availability();
    if (g.enabled != 0) {
        set_side(TPROF_B, 1);
        if (g.quiet != 0) {
            set_side(TPROF_A, 1);
        }
    }
    g.loaded = 1;
    if (g_ops.register_alert_inputs != nullptr) {
        g_ops.register_alert_inputs(feat_tprof_post_input_b, feat_tprof_post_input_a);
    }
}

void feat_tprof_tick_a(void) { tick(TPROF_A); }
void feat_tprof_tick_b(void) { tick(TPROF_B); }

void feat_tprof_tick_quiet(void) {
    if (g.loaded != 0 && g.state[TPROF_B] == 1 && g.quiet == 0) {
        set_side(TPROF_B, 1);
    }
}

void feat_tprof_activity_msg(u8 byte, u8 word) {
    (void)word;
    feat_tprof_activity(byte, 0);
}

void feat_tprof_activity(u32 value, u32 force) {
    if (g.loaded == 0 || g.cfg.enable == 0) {
        return;
    }
    if (g.pending[TPROF_A] != 0 || force != 0) {
        g.pending[TPROF_A] = 0;
        if (g.suppressed == 0 && in(g.state[TPROF_A], {3, 5}) && g.on[TPROF_A] != 0) {
            set_side(TPROF_A, g.quiet != 0 ? (value != 0 ? 4 : 1) : 0);
        }
    }
    if (g.pending[TPROF_B] != 0 || force != 0) {
        g.pending[TPROF_B] = 0;
        if (g.suppressed == 0 && in(g.state[TPROF_B], {3, 5}) && g.on[TPROF_B] != 0) {
            set_side(TPROF_A, value != 0 ? 0 : g.quiet);
            set_side(TPROF_B, value != 0 ? 4 : 1);
        }
    }
}

void feat_tprof_call_state(const TaskMessage *message) {
    if (g.loaded == 0 || message->length < 16 || g.reported == 3 || g.reported == 5) {
        return;
    }
    u32 code = uimsg_u32(message, 12);
    if (code == 2) {
        if (g.reported == 1) {
            code = 1;
        } else if (g.reported == 2) {
            code = 0;
        } else {
            return;
        }
    }
    if ((code == 1 || code == 5) && (g.reported == 2 || g.reported == 4)) {
        code = 0;
    }
    switch (code) {
    case 0:
        if (g.quiet != 0 && g.cfg.mode > 1) {
            set_side(TPROF_A, 1);
        }
        set_side(TPROF_B, 1);
        break;
    case 1:
        if (g.state[TPROF_B] == 1) {
            if (g.quiet != 0) {
                set_side(TPROF_A, 1);
            }
            set_side(TPROF_B, 1);
        }
        break;
    case 3:
        for (u8 side : {TPROF_A, TPROF_B}) {
            if (in(g.state[side], {0, 1, 2, 4})) {
                set_side(side, 6);
            }
        }
        break;
    case 4:
        if (g.quiet != 0 && g.state[TPROF_A] == 6) {
            set_side(TPROF_A, 1);
        }
        if (g.state[TPROF_B] == 6) {
            set_side(TPROF_B, 1);
        }
        break;
    case 5:
        if (g.quiet != 0 && g.state[TPROF_A] <= 2) {
            set_side(TPROF_A, 1);
        }
        if (g.state[TPROF_B] <= 2) {
            set_side(TPROF_B, 1);
        }
        break;
    default: break;
    }
}

void feat_tprof_request_msg(const TaskMessage *message) {
    if (message->length < 20) {
        return;
    }
    (void)feat_tprof_request(uimsg_u8(message, 12), uimsg_u32(message, 16));
}

void feat_tprof_hold_on(void) { g.hold = 1; }

void feat_tprof_hold_off(void) {
    g.hold = 0;
    if (g.deferred != 0) {
        g.deferred = 0;
        alert();
    }
}

void feat_tprof_enable(u32 a, u32 source) {
    if (g.loaded == 0) {
        return;
    }
    switch (a) {
    case 1: switch_on(source); break;
    case 0: switch_off(source); break;
    case 2:
        set_side(TPROF_B, 5);
        set_side(TPROF_A, 5);
        break;
    case 3:
        if (g.enabled != 0) {
            set_side(TPROF_B, 1);
            if (g.saved.pending != 0) {
                g.saved.pending = 0;
                if (g.saved.on == 0) {
                    switch_off(g.saved.source);
                }
            }
            set_side(TPROF_A, g.quiet != 0 ? 1 : 0);
        } else {
            set_side(TPROF_B, 0);
            if (g.saved.pending != 0) {
                g.saved.pending = 0;
                if (g.saved.on != 0) {
                    switch_on(g.saved.source);
                }
            }
            set_side(TPROF_A, 0);
        }
        break;
    default: break;
    }
}

void feat_tprof_emergency_status(u32 code) {
    if (g.loaded == 0) {
        return;
    }
    switch (code) {
    case 0:
    case 1:
    case 19: g.suppressed = 1; break;
    case 2:
    case 17:
        // (Status 2's resume is the radio services' own step before this one.)
        g.suppressed = 0;
        feat_tprof_activity(0, 0);
        break;
    case 4:
    case 5: feat_tprof_activity(0, 1); break;
    default: break;
    }
}

void feat_tprof_quiet_input(u32 v) {
    if (g.loaded == 0) {
        return;
    }
    if (g.enabled == 0 || g.suppressed != 0) {
        g.quiet = static_cast<u8>(v == 2);
        return;
    }
    if (v == 1) {
        if (g.quiet != 0) {
            g.quiet = 0;
            if (g.cfg.mode == 4) {
                if (g.quiet_timer == nullptr) {
                    g.quiet_timer = tmr_create_message_to(TPROF_MSG_TICK_QUIET, TASK_PERS);
                }
                stop(g.quiet_timer);
                tmr_start_periodic(g.quiet_timer, TPROF_QUIET_MS);
            }
        }
        if (in(g.state[TPROF_A], {1, 2, 4, 7})) {
            set_side(TPROF_B, 1);
            set_side(TPROF_A, 0);
        } else if (in(g.state[TPROF_A], {0, 6})) {
            set_side(TPROF_B, 1);
        }
    } else if (v == 2) {
        g.quiet = 1;
        stop(g.quiet_timer);
        if (in(g.state[TPROF_A], {0, 6})) {
            set_side(TPROF_A, 1);
        }
    }
}

void feat_tprof_set_network(u16 network) {
    g.network = network;
    if (g.loaded == 0) {
        return;
    }
    post_availability();
    for (u8 side : {TPROF_A, TPROF_B}) {
        if (in(g.state[side], {1, 2, 7})) {
            set_side(side, 7);
        }
    }
}

u32 feat_tprof_request(u32 on, u32 source) {
    if ((g.cfg.enable == 1 && on == 0) || (g.cfg.enable == 0 && on != 0)) {
        if (source == 0) {
            uimsg_send_1c60(3, 0);
        }
        return 3;
    }
    if (!available()) {
        if (source != FEAT_TPROF_SOURCE_PERS) {
            uimsg_send_1c60(4, source);
        }
        return 4;
    }
    const u8 want = static_cast<u8>(on != 0);
    if (want != g.enabled) {
        const bool was_off = g.enabled == 0;
        g.saved = {want, source,
                   static_cast<u8>(source == 2 &&
                                   (g.suppressed != 0 || g.reported == 3 || g.reported == 5))};
        if (g.suppressed == 0 && g.reported != 5) {
            feat_tprof_enable(want, source);
            feat_radio_event_notify(was_off ? 0x0A : 0x0B);
        }
    } else if (source != FEAT_TPROF_SOURCE_PERS) {
        uimsg_send_1c60(want, source);
    }
    return want;
}

u32 feat_tprof_active(void) { return g.enabled; }

void feat_tprof_start_report(const u8 *request) {
    u32 mode = 0;
    u32 kind = 0;
    std::memcpy(&mode, request + TPROF_AT_MODE, sizeof mode);
    std::memcpy(&kind, request + TPROF_AT_KIND, sizeof kind);
    if (mode != TPROF_MODE_REPORT || kind > TPROF_KIND_IMMEDIATE) {
        fatal(0, 0, SYS_HERE());
    }
    alignas(8) u8 m[FEAT_TPROF_REPORT_BYTES] = {};
    const TaskMessage head{static_cast<u16>(FEAT_TPROF_REPORT_BYTES), FEAT_TPROF_MSG_REPORT,
                           MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[9] = board_local_sub_id();
    std::memcpy(m + 16, request + TPROF_AT_WORD_A, 4);
    std::memcpy(m + 20, request + TPROF_AT_WORD_B, 4);
    const u32 at = feat_tprof_active() != 0 ? TPROF_AT_VALUE_ACTIVE : TPROF_AT_VALUE_IDLE;
    u16 value = 0;
    std::memcpy(&value, request + at, sizeof value);
    m[30] = static_cast<u8>(value);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

void feat_tprof_delay_expired(void) { msg_post_call(TASK_PERS, feat_tprof_delayed_report); }

void feat_tprof_post_input_a(u8 flag) { post_flag(input_a, flag); }
void feat_tprof_post_input_b(u8 flag) { post_flag(input_b, flag); }

u32 feat_tprof_state(u8 side) { return g.state[side & 1]; }
u32 feat_tprof_reported(void) { return g.reported; }
u32 feat_tprof_enabled(void) { return g.enabled; }

void feat_tprof_reset_for_tests(void) {
    for (Timer **t : {&g.period[0], &g.period[1], &g.interval, &g.repeat_timer, &g.quiet_timer}) {
        if (*t != nullptr && tmr_is_valid(*t) != 0) {
            drop(t);
        }
        *t = nullptr;
    }
    g = State{kDefaults};
    g_nv53 = NvSpacedItem{TPROF_NV_STATE, 4, g_nv53_held, TASK_PERS};
    g_nv103 = NvSpacedItem{TPROF_NV_SWITCH, 1, g_nv103_held, TASK_PERS};
}
