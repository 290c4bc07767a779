// callctl/cp_site.cpp: the trunked site machine and group affiliation.
#include "callctl/cp_site.h"

#include <cstring>
#include <initializer_list>

#include "callctl/chan_change.h"
#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_chansel.h"
#include "callctl/cp_home.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_status.h"
#include "callctl/cp_svc.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// ---- the neighbours' stand-ins -----------------------------------------------------------------

void none(void) {}
void none_u32(u32) {}
void none_u8(u8) {}
u32 zero(void) { return 0; }
u16 zero16(void) { return 0; }
void none_search(u16, u16) {}
void stop_at_once(void (*done)(void)) {
    if (done != nullptr) {
        done();
    }
}
void none_u16(u16) {}
void none_group(const P25GroupAddress &) {}

constexpr CpSiteOps kStandIns = {
    .hunt_set_state = none_u32,
    .hunt_search = none_search,
    .hunt_stop = stop_at_once,
    .hunt_idle_step = none,
    .hunt_state = zero,
    .site_select = none_u32,
    .site_marks_reset = none,
    .site_cursor_reset = none,
    .site_cursor_advance = none,
    .site_has_untried = zero,
    .site_set_valid = none_u8,
    .site_mark_kind2 = none,
    .set_link_kind = none_u32,
    .link_flags_reset = none,
    .link_timer_restart = none,
    .lc_buffer_end = none,
    .lc_buffer_clear = none,
    .traffic_kind = zero,
    .reg_abort = none,
    .reg_start = none_u32,
    .reg_guard_start = none_u32,
    .reg_guard_stop = none,
    .reg_guard_exists = zero,
    .reg_timers_clear = none,
    .reg_layer_reset = none,
    .reg_in_progress = zero,
    .reg_guard_long = zero,
    .qos_log = none_u32,
    .set_call_tg_options = none_u16,
    .call_talkgroup = zero16,
    .tell_group = none_group,
    .app_notify = none_u32,
};

CpSiteOps g_ops = kStandIns;

// ---- the machine's state -----------------------------------------------------------------------

struct Site {
    u32 state = SITE_IDLE;
    u32 change_type = 0;
    u32 budget_ms = 0;
    u16 network = 0;
    u16 channel = 0;
    P25GroupAddress aff_group{};
    u8 aff_pending = 0;
    u32 aff_request = SITE_AFF_NONE;
    u8 reg_pending = 0;
    Timer *retry = nullptr;
    Timer *guard = nullptr;
    void (*on_left)(void) = nullptr;  // a conventional selection waits for the site to be given up
};

Site g;

// Fatal cells: an event the machine's own layers can never raise in that state.
[[noreturn]] void impossible(u32 event) { fatal(g.state, event, SYS_HERE()); }

// Cells the air's timing can reach (an answer or a loss that was on its way while the machine
// moved on): recorded, nothing changes.
void late(u32 event) { evlog_record(SITE_EVLOG_LATE, SYS_HERE(), g.state, event); }

bool in(std::initializer_list<u32> states) {
    for (u32 s : states) {
        if (g.state == s) {
            return true;
        }
    }
    return false;
}

// ---- posting into the CP task ------------------------------------------------------------------

template <typename T>
void post(void (*fn)(void *), const T &value) {
    void *p = msg_alloc_call(TASK_CP, fn, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    msg_post(TASK_CP);
}

template <typename T>
T take(const void *payload) {
    T v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

void post_update(void) { msg_post_call(TASK_CP, [](void *) { cp_site_on_update(); }); }
void post_restarted(void) { msg_post_call(TASK_CP, [](void *) { cp_site_on_restarted(); }); }

// ---- timers ------------------------------------------------------------------------------------

void retry_expired(void) { msg_post_call(TASK_CP, [](void *) { cp_site_restart(); }); }
void guard_expired(void) { post<u8>([](void *p) { cp_site_on_guard(take<u8>(p)); }, 0); }

void start_retry(void) {
    if (g.retry == nullptr) {
        g.retry = tmr_create_callback(retry_expired);
    }
    tmr_start(g.retry, SITE_RETRY_MS);
}

void start_guard(void) {
    if (g.guard == nullptr) {
        g.guard = tmr_create_callback(guard_expired);
    }
    tmr_start(g.guard, SITE_TRAFFIC_GUARD_MS);
}

void stop_guard(void) {
    if (g.guard != nullptr) {
        tmr_stop(g.guard);
    }
}

// ---- entry actions -----------------------------------------------------------------------------

// The change is done: the PERS task's change procedure hears it, and a conventional selection
// that waited for the site to be given up goes on (as a deferred call of its own).
void change_done(void) {
    chan_post_change_done();
    void (*left)(void) = g.on_left;
    g.on_left = nullptr;
    using LeftFn = void (*)(void);
    if (left != nullptr) {
        post<LeftFn>([](void *p) { take<LeftFn>(p)(); }, left);
    }
}

void enter0(void) {
    g.state = SITE_STOPPED;
    stop_guard();
    g_ops.hunt_set_state(SITE_HUNT_STOPPED);
    change_done();
}

void enter1(void) {
    g.state = SITE_IDLE;
    stop_guard();
    g.reg_pending = 0;
    g_ops.hunt_set_state(SITE_HUNT_STOPPED);
    change_done();
}

void start_search(void) {
    g.state = SITE_ACQUIRING;
    g.aff_pending = 0;
    g_ops.hunt_search(g.network, g.channel);
}

enum : u32 { ON_CC_FOUND = 0, ON_CC_RESELECT = 1, ON_CC_AFFILIATE = 2 };

void enter4(u32 kind) {
    g.state = SITE_ON_CONTROL;
    stop_guard();
    g_ops.qos_log(2);
    g_ops.set_link_kind(0);
    g_ops.reg_abort();
    if (kind == ON_CC_RESELECT) {
        g_ops.site_select(3);
    } else if (kind == ON_CC_AFFILIATE) {
        g_ops.site_marks_reset();
        if (g.aff_request != SITE_AFF_WANTED) {
            g_ops.hunt_set_state(SITE_HUNT_UNLOCKED);
        }
        if (g.aff_request == SITE_AFF_NONE) {
            g_ops.hunt_idle_step();
        } else {
            g_ops.site_select(0);
        }
    } else {
        g_ops.site_set_valid(1);
        g_ops.reg_guard_start(g_ops.reg_guard_long() != 0 ? SITE_REG_GUARD_LONG_MS : 0);
        if (g.aff_pending == 0) {
            g.aff_group = cp_get_chan_group_address();
            g.aff_pending = 1;
        }
        g_ops.site_marks_reset();
        g_ops.hunt_set_state(SITE_HUNT_UNLOCKED);
        g_ops.hunt_set_state(SITE_HUNT_INITIALISE);
        if (g.reg_pending != 0) {
            g.reg_pending = 0;
            g_ops.reg_start(0);
        }
        cp_post_chan_select_step(1);
    }
}

void enter5(void) {
    g.state = SITE_ON_TRAFFIC;
    g_ops.set_link_kind(0);
    cp_status_post_sites();
    g_ops.link_flags_reset();
    if (g_ops.traffic_kind() != 0) {
        g_ops.app_notify(SITE_APP_TRAFFIC_KIND);
    }
    start_guard();
}

void enter7(u8 flag) {
    g.state = SITE_REGISTERING;
    stop_guard();
    cp_status_post_site();
    g_ops.reg_abort();
    g_ops.reg_guard_stop();
    if (flag != 0 && g.aff_pending != 0) {
        g_ops.set_call_tg_options(g.aff_group.talkgroup);
        cp_reg_site_changed(g.aff_group);
    }
}

void enter9(void) {
    g.state = SITE_LEAVING;
    g_ops.app_notify(SITE_APP_LEAVING);
    cp_reg_change(g.budget_ms);
}

void enter10(void) {
    g.state = SITE_RESTARTING;
    stop_guard();
    g_ops.reg_abort();
    g_ops.hunt_stop(cp_site_restart);
    g_ops.site_set_valid(0);
}

}  // namespace

// ---- posts -------------------------------------------------------------------------------------

void cp_post_site_select(u16 network, u16 channel) {
    struct Select {
        u16 network;
        u16 channel;
    };
    post<Select>([](void *p) {
        const Select s = take<Select>(p);
        cp_site_on_select(s.network, s.channel);
    }, Select{network, channel});
}

void cp_post_change_request(u32 type, u32 budget_ms) {
    struct Change {
        u32 type;
        u32 budget;
    };
    post<Change>([](void *p) {
        const Change c = take<Change>(p);
        cp_site_on_change_request(c.type, c.budget);
    }, Change{type, budget_ms});
}

void cp_post_group_affiliation(const P25GroupAddress &group) {
    post<P25GroupAddress>([](void *p) { cp_site_on_group(take<P25GroupAddress>(p)); }, group);
}

void cp_post_affiliation_state(u32 state) {
    post<u32>([](void *p) { cp_site_on_affiliation_state(take<u32>(p)); }, state);
}

void cp_site_post_reg_event(u32 kind) {
    if (kind > 4) {
        evlog_record(SITE_EVLOG_REG_KIND, SYS_HERE(), kind, g.state);
        return;
    }
    if (kind >= 1 && kind <= 3) {
        cp_status_post_reg();
    }
    post<u32>([](void *p) { cp_site_on_reg_event(take<u32>(p)); }, kind);
}

void cp_site_post_reg_finished(u32) {
    cp_status_post_reg();
    msg_post_call(TASK_CP, [](void *) { cp_site_on_reg_finished(); });
}

void cp_site_post_link_event(u8 flag) {
    if (flag != 0) {
        g_ops.link_timer_restart();
        msg_post_call(TASK_CP, [](void *) { cp_site_on_hunt_event(); });
    } else {
        msg_post_call(TASK_CP, [](void *) { cp_site_on_link_lost(); });
    }
}

void cp_site_post_traffic_release(void) {
    msg_post_call(TASK_CP, [](void *) { cp_site_on_traffic_release(); });
}

void cp_site_post_link_check(void) {
    g_ops.lc_buffer_clear();
    g_ops.link_flags_reset();
    cp_status_post_site();
    msg_post_call(TASK_CP, [](void *) { cp_site_on_link_check(); });
}

void cp_site_post_hunt_found(void) {
    msg_post_call(TASK_CP, [](void *) { cp_site_on_hunt_found(); });
}

void cp_site_post_update(void) {
    if (g.state != SITE_REG_IN_PROGRESS) {
        cp_reg_reset();
    }
    post_update();
}

// ---- direct calls ------------------------------------------------------------------------------

void cp_site_on_link_change(void) {
    g_ops.lc_buffer_end();
    g_ops.link_timer_restart();
    g_ops.set_link_kind(2);
    // The control channel a find (or a reselection) tuned is confirmed: the radio registers
    // there, as it does on coming back to the control channel.
    if (in({SITE_ON_CONTROL, SITE_ON_TRAFFIC, SITE_REG_EVENT4, SITE_SEARCHING})) {
        enter7(1);
    } else if (g.state == SITE_TRAFFIC_RELEASED) {
        enter4(ON_CC_RESELECT);
    }
}

void cp_site_on_no_traffic(void) {
    if (g_ops.traffic_kind() == 0 && g.state == SITE_ON_TRAFFIC) {
        g_ops.site_mark_kind2();
        g_ops.set_link_kind(0);
    }
}

u32 cp_site_is_registering(void) { return g.state == SITE_REG_IN_PROGRESS ? 1 : 0; }

void cp_site_restart(void) {
    g_ops.link_flags_reset();
    g_ops.reg_abort();
    cp_status_post_site();
    if (cp_svc_busy() != 0 || chan_is_change_active() != 0) {
        start_retry();
        return;
    }
    post_restarted();
}

// ---- handlers ----------------------------------------------------------------------------------

void cp_site_on_select(u16 network, u16 channel) {
    g.on_left = nullptr;  // a trunked selection supersedes a conventional one that waited
    if (g.state == SITE_IDLE) {
        g.network = network;
        g.channel = channel;
        cp_reg_reset();
        g_ops.reg_timers_clear();
        start_search();
        return;
    }
    if (network != g.network) {
        g.network = network;
        g.channel = channel;
        g.state = SITE_CHANGING_NETWORK;
        g_ops.hunt_stop(cp_site_restart);
        return;
    }
    if (g.state == SITE_ACQUIRING) {
        return;
    }
    if (g.state == SITE_SUSPENDED) {
        g.channel = channel;
        start_search();
        return;
    }
    cp_post_chan_select_step(0);
}

void cp_site_on_change_request(u32 type, u32 budget_ms) {
    g.change_type = type;
    g.budget_ms = type == CHAN_CHANGE_POWER_DOWN ? budget_ms + SITE_POWER_DOWN_EXTRA_MS : budget_ms;
    if (type == CHAN_CHANGE_ORDINARY || type == CHAN_CHANGE_POWER_DOWN) {
        switch (g.state) {
        case SITE_STOPPED: enter0(); break;
        case SITE_IDLE: enter1(); break;
        case SITE_ACQUIRING:
        case SITE_ACQUIRING_CHANGE: g.state = SITE_ACQUIRING_CHANGE; break;
        case SITE_ON_CONTROL:
        case SITE_ON_TRAFFIC:
        case SITE_REG_EVENT4:
        case SITE_LOST:
        case SITE_SEARCHING:
        case SITE_TRAFFIC_RELEASED: enter10(); break;
        case SITE_REGISTERING:
        case SITE_REG_IN_PROGRESS:
        case SITE_REG_EVENT2:
        case SITE_SUSPENDED: enter9(); break;
        case SITE_LEAVING:
        case SITE_RESTARTING: break;
        default: impossible(type);  // changing network: the PERS task never asks then
        }
    } else if (type == CHAN_CHANGE_SERVICE) {
        switch (g.state) {
        case SITE_STOPPED: enter0(); break;
        case SITE_IDLE: enter1(); break;
        case SITE_REGISTERING: enter9(); break;
        case SITE_ACQUIRING_CHANGE:
        case SITE_LEAVING:
        case SITE_RESTARTING:
        case SITE_SUSPENDED: break;
        default:
            if (g_ops.reg_in_progress() != 0) {
                g.reg_pending = 1;
            }
            enter10();
            break;
        }
    } else {
        fatal(type, g.state, SYS_HERE());
    }
    g_ops.reg_timers_clear();
    g_ops.reg_layer_reset();
}

u32 cp_site_give_up(void (*left)(void)) {
    switch (g.state) {
    case SITE_STOPPED:
    case SITE_IDLE:
    case SITE_SUSPENDED:
        g.on_left = nullptr;
        return 1;
    case SITE_CHANGING_NETWORK:
        // The hunt is stopping for the other network: its restart ends the machine idle instead.
        g.on_left = left;
        g.change_type = CHAN_CHANGE_ORDINARY;
        return 0;
    case SITE_ACQUIRING_CHANGE:
    case SITE_LEAVING:
    case SITE_RESTARTING:
        g.on_left = left;  // a change runs already: its end serves the selection
        return 0;
    default:
        g.on_left = left;
        cp_site_on_change_request(CHAN_CHANGE_ORDINARY, CHAN_CHANGE_MIN_BUDGET_MS);
        return 0;
    }
}

void cp_site_on_restarted(void) {
    if (g.state == SITE_CHANGING_NETWORK && g.on_left != nullptr) {
        enter1();  // a conventional selection came after the other network's
        return;
    }
    if (g.state == SITE_RESTARTING) {
        if (g.change_type == CHAN_CHANGE_POWER_DOWN) {
            enter0();
        } else if (g.change_type == CHAN_CHANGE_SERVICE) {
            g.state = SITE_SUSPENDED;
            g_ops.hunt_set_state(SITE_HUNT_STOPPED);
            change_done();
        } else {
            enter1();
        }
    } else if (g.state == SITE_CHANGING_NETWORK) {
        start_search();
    } else if (in({SITE_ON_CONTROL, SITE_ON_TRAFFIC, SITE_REG_EVENT4, SITE_REGISTERING,
                   SITE_REG_IN_PROGRESS, SITE_REG_EVENT2, SITE_LOST, SITE_SEARCHING,
                   SITE_TRAFFIC_RELEASED})) {
        // The trunking layer gave the site up (a silent or refused control channel, a site that
        // is not acceptable, a mute site whose registration failed): the hunt acquires again
        // from the start. A registration the restart aborted is started again on the control
        // channel the hunt finds, as after a loss of the link.
        if (in({SITE_REGISTERING, SITE_REG_IN_PROGRESS})) {
            g.state = SITE_SEARCHING;
        }
        g_ops.hunt_set_state(SITE_HUNT_INITIALISE);
    }
}

void cp_site_on_reg_event(u32 kind) {
    switch (kind) {
    case 0:
        if (g.state == SITE_REG_IN_PROGRESS) {
            enter7(0);
        }
        break;
    case 1:
        if (in({SITE_REGISTERING, SITE_REG_IN_PROGRESS, SITE_REG_EVENT2})) {
            enter4(ON_CC_RESELECT);
        } else if (in({SITE_ACQUIRING, SITE_ACQUIRING_CHANGE, SITE_RESTARTING,
                       SITE_CHANGING_NETWORK, SITE_TRAFFIC_RELEASED})) {
            late(100 + kind);
        }
        break;
    case 2:
        if (in({SITE_REGISTERING, SITE_REG_IN_PROGRESS})) {
            g.state = SITE_REG_EVENT2;
            g_ops.app_notify(SITE_APP_REG_EVENT2);
        } else if (in({SITE_ACQUIRING, SITE_ACQUIRING_CHANGE, SITE_RESTARTING,
                       SITE_CHANGING_NETWORK, SITE_TRAFFIC_RELEASED})) {
            late(100 + kind);
        }
        break;
    case 3:
        if (in({SITE_REGISTERING, SITE_REG_IN_PROGRESS, SITE_REG_EVENT2})) {
            g.state = SITE_REG_IN_PROGRESS;
            g_ops.qos_log(1);
            g_ops.reg_timers_clear();
            g_ops.set_call_tg_options(g_ops.call_talkgroup());
            if (g_ops.site_has_untried() != 0) {
                g_ops.site_select(4);
            }
        } else if (in({SITE_ACQUIRING, SITE_ACQUIRING_CHANGE, SITE_CHANGING_NETWORK,
                       SITE_TRAFFIC_RELEASED})) {
            late(100 + kind);
        }
        break;
    case 4:
        if (in({SITE_REGISTERING, SITE_REG_IN_PROGRESS})) {
            g.state = SITE_REG_EVENT4;
        }
        break;
    default:
        evlog_record(SITE_EVLOG_REG_KIND, SYS_HERE(), kind, g.state);
        break;
    }
}

void cp_site_on_reg_finished(void) {
    if (g.state == SITE_LEAVING) {
        enter10();
    } else {
        late(200);
    }
}

void cp_site_on_link_lost(void) {
    cp_status_post_sites();
    if (g.state == SITE_STOPPED) {
        enter0();
    } else if (g.state == SITE_IDLE) {
        enter1();
    } else if (in({SITE_ON_CONTROL, SITE_ON_TRAFFIC, SITE_REG_EVENT4, SITE_REGISTERING,
                   SITE_SEARCHING, SITE_REG_IN_PROGRESS})) {
        if (g.state == SITE_REG_IN_PROGRESS) {
            // The control channel went silent while a registration was under way: the air's
            // doing, so the radio looks for the site again as from any other registered state.
            late(300);
        }
        g.state = SITE_LOST;
        stop_guard();
        g_ops.qos_log(1);
        if (g_ops.reg_guard_exists() == 0) {
            g_ops.reg_start(SITE_LOST_REG_GUARD_MS);
        }
        g_ops.app_notify(SITE_APP_LINK_LOST);
    }
}

void cp_site_on_hunt_event(void) {
    if (g.state == SITE_STOPPED) {
        enter0();
    } else if (g.state == SITE_IDLE) {
        enter1();
    } else if (in({SITE_ON_CONTROL, SITE_REG_IN_PROGRESS, SITE_TRAFFIC_RELEASED})) {
        // The link is up: on a traffic channel the machine follows it; the hunt's report that
        // the radio is (still) on the control channel leaves it where it is.
        if (g_ops.traffic_kind() != 0) {
            enter5();
        }
    } else if (g.state == SITE_LOST) {
        g.state = SITE_SEARCHING;
        g_ops.link_flags_reset();
    }
}

void cp_site_on_traffic_release(void) {
    g_ops.link_timer_restart();
    if (in({SITE_ON_TRAFFIC, SITE_REG_EVENT4, SITE_SEARCHING})) {
        g.state = SITE_TRAFFIC_RELEASED;
        stop_guard();
        g_ops.app_notify(SITE_APP_TRAFFIC_RELEASE);
        cp_reg_reset();
        g_ops.app_notify(SITE_APP_TRAFFIC_FLAG);
        g_ops.reg_guard_stop();
        g_ops.set_link_kind(4);
    }
}

void cp_site_on_link_check(void) {
    if (in({SITE_ON_CONTROL, SITE_REG_EVENT2, SITE_LOST})) {
        g_ops.site_select(3);
        return;
    }
    if (g.state == SITE_SEARCHING) {
        enter4(ON_CC_RESELECT);
        cp_site_on_link_lost();
        return;
    }
    if (g.state == SITE_TRAFFIC_RELEASED) {
        g_ops.link_timer_restart();
        g_ops.reg_abort();
    } else if (!in({SITE_ON_TRAFFIC, SITE_REG_EVENT4, SITE_REGISTERING, SITE_REG_IN_PROGRESS})) {
        return;
    }
    if (sess_mode_is_busy() != 0) {
        enter5();
    } else {
        enter4(ON_CC_RESELECT);
    }
}

void cp_site_on_hunt_found(void) {
    switch (g.state) {
    case SITE_STOPPED: enter0(); break;
    case SITE_ACQUIRING: enter4(ON_CC_FOUND); break;
    case SITE_ACQUIRING_CHANGE: enter10(); break;
    case SITE_RESTARTING: break;
    default: late(400); break;  // a find that was on its way while the machine moved on
    }
}

void cp_site_on_update(void) {
    if (in({SITE_REG_EVENT4, SITE_REGISTERING, SITE_REG_IN_PROGRESS})) {
        enter7(1);
    } else if (g.state == SITE_REG_EVENT2) {
        g_ops.site_marks_reset();
        enter7(1);
    } else if (in({SITE_LOST, SITE_SEARCHING}) && cp_home_is_active() == 0) {
        if (g.aff_request != SITE_AFF_WANTED) {
            g.aff_request = SITE_AFF_REQUESTED;
        }
        enter4(ON_CC_AFFILIATE);
    }
}

void cp_site_on_guard(u8 result) {
    if (result == 0 && g.state == SITE_ON_TRAFFIC) {
        g_ops.site_mark_kind2();
        g_ops.set_link_kind(0);
        cp_site_on_link_check();
    }
}

void cp_site_on_group(const P25GroupAddress &group) {
    g_ops.set_call_tg_options(group.talkgroup);
    if (group.system_id == 0 && group.wacn == 0) {
        return;
    }
    if (group.talkgroup != g.aff_group.talkgroup || group.system_id != g.aff_group.system_id ||
        group.wacn != g.aff_group.wacn) {
        g.aff_group = group;
        g.aff_pending = 1;
        g_ops.site_cursor_reset();
    }
    g_ops.tell_group(group);
    g.aff_request = SITE_AFF_WANTED;
    post_update();
}

void cp_site_on_affiliation_state(u32 state) {
    if (cp_home_is_active() != 0) {
        g_ops.site_cursor_advance();
        return;
    }
    g.aff_request = state;
    if (state == SITE_AFF_WANTED) {
        post_update();
        return;
    }
    g_ops.hunt_set_state(SITE_HUNT_UNLOCKED);
    if (in({SITE_ON_CONTROL, SITE_ON_TRAFFIC, SITE_REG_EVENT4, SITE_REGISTERING, SITE_REG_EVENT2,
            SITE_LOST, SITE_SEARCHING, SITE_TRAFFIC_RELEASED})) {
        enter4(ON_CC_AFFILIATE);
    }
}

// ---- wiring and tests --------------------------------------------------------------------------

void cp_site_set_ops(const CpSiteOps &ops) {
    const auto keep = [](auto &slot, auto given, auto standin) {
        slot = given != nullptr ? given : standin;
    };
    keep(g_ops.hunt_set_state, ops.hunt_set_state, kStandIns.hunt_set_state);
    keep(g_ops.hunt_search, ops.hunt_search, kStandIns.hunt_search);
    keep(g_ops.hunt_stop, ops.hunt_stop, kStandIns.hunt_stop);
    keep(g_ops.hunt_idle_step, ops.hunt_idle_step, kStandIns.hunt_idle_step);
    keep(g_ops.hunt_state, ops.hunt_state, kStandIns.hunt_state);
    keep(g_ops.site_select, ops.site_select, kStandIns.site_select);
    keep(g_ops.site_marks_reset, ops.site_marks_reset, kStandIns.site_marks_reset);
    keep(g_ops.site_cursor_reset, ops.site_cursor_reset, kStandIns.site_cursor_reset);
    keep(g_ops.site_cursor_advance, ops.site_cursor_advance, kStandIns.site_cursor_advance);
    keep(g_ops.site_has_untried, ops.site_has_untried, kStandIns.site_has_untried);
    keep(g_ops.site_set_valid, ops.site_set_valid, kStandIns.site_set_valid);
    keep(g_ops.site_mark_kind2, ops.site_mark_kind2, kStandIns.site_mark_kind2);
    keep(g_ops.set_link_kind, ops.set_link_kind, kStandIns.set_link_kind);
    keep(g_ops.link_flags_reset, ops.link_flags_reset, kStandIns.link_flags_reset);
    keep(g_ops.link_timer_restart, ops.link_timer_restart, kStandIns.link_timer_restart);
    keep(g_ops.lc_buffer_end, ops.lc_buffer_end, kStandIns.lc_buffer_end);
    keep(g_ops.lc_buffer_clear, ops.lc_buffer_clear, kStandIns.lc_buffer_clear);
    keep(g_ops.traffic_kind, ops.traffic_kind, kStandIns.traffic_kind);
    keep(g_ops.reg_abort, ops.reg_abort, kStandIns.reg_abort);
    keep(g_ops.reg_start, ops.reg_start, kStandIns.reg_start);
    keep(g_ops.reg_guard_start, ops.reg_guard_start, kStandIns.reg_guard_start);
    keep(g_ops.reg_guard_stop, ops.reg_guard_stop, kStandIns.reg_guard_stop);
    keep(g_ops.reg_guard_exists, ops.reg_guard_exists, kStandIns.reg_guard_exists);
    keep(g_ops.reg_timers_clear, ops.reg_timers_clear, kStandIns.reg_timers_clear);
    keep(g_ops.reg_layer_reset, ops.reg_layer_reset, kStandIns.reg_layer_reset);
    keep(g_ops.reg_in_progress, ops.reg_in_progress, kStandIns.reg_in_progress);
    keep(g_ops.reg_guard_long, ops.reg_guard_long, kStandIns.reg_guard_long);
    keep(g_ops.qos_log, ops.qos_log, kStandIns.qos_log);
    keep(g_ops.set_call_tg_options, ops.set_call_tg_options, kStandIns.set_call_tg_options);
    keep(g_ops.call_talkgroup, ops.call_talkgroup, kStandIns.call_talkgroup);
    keep(g_ops.tell_group, ops.tell_group, kStandIns.tell_group);
    keep(g_ops.app_notify, ops.app_notify, kStandIns.app_notify);
}

void cp_site_start_stopped_hunt(void) {
    const u32 hunt = g_ops.hunt_state();
    if (hunt == SITE_HUNT_UNINITIALISED || hunt == SITE_HUNT_STOPPED) {
        g_ops.hunt_set_state(SITE_HUNT_INITIALISE);
    }
}

u32 cp_site_state(void) { return g.state; }
u32 cp_site_aff_request_state(void) { return g.aff_request; }
u32 cp_site_change_budget(void) { return g.budget_ms; }
u32 cp_site_change_type(void) { return g.change_type; }
u8 cp_site_aff_pending(void) { return g.aff_pending; }
P25GroupAddress cp_site_aff_group(void) { return g.aff_group; }

void cp_site_set_state_for_tests(u32 state) { g.state = state; }

void cp_site_reset_for_tests(void) {
    if (g.retry != nullptr) {
        tmr_delete(&g.retry);
    }
    if (g.guard != nullptr) {
        tmr_delete(&g.guard);
    }
    g = Site{};
    g_ops = kStandIns;
}
