// callctl/chan_change.cpp: the channel-change procedure (PERS task).
#include "callctl/chan_change.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/cp_site.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_CHANNEL_NETWORK = 0x10518;
constexpr u32 F_LIST_ENTRY_CHANNEL = 0x10701;
constexpr u16 NO_ENTRY = 0xFFFF;
constexpr u32 NO_ENTRY_CODE = 0xFFFF0000;
constexpr u32 STATES = 5;
constexpr u32 EVENTS = 7;
constexpr u8 IGNORE = 0xFE;
constexpr u8 FATAL = 0xFF;

// New state by state and event.
constexpr u8 kTable[STATES][EVENTS] = {
    {1, IGNORE, IGNORE, IGNORE, 0, IGNORE, FATAL},
    {FATAL, 2, IGNORE, IGNORE, FATAL, 2, 1},
    {FATAL, IGNORE, 3, IGNORE, FATAL, IGNORE, 1},
    {FATAL, IGNORE, IGNORE, 4, FATAL, 4, 1},
    {FATAL, IGNORE, IGNORE, IGNORE, 0, IGNORE, 1},
};

// ---- the services' stand-ins ------------------------------------------------------------------

u32 no(void) { return 0; }
void none(void) {}
void none_u32(u32) {}
u32 refuse_hook(void (*)(ChanChangeDoneFn)) { return 0; }
void no_status(u32 *kind, u16 *value, u8 *flag) {
    *kind = 0;
    *value = NO_ENTRY;
    *flag = 0;
}

constexpr ChanChangeServices kStandIns = {
    .usable_group = no,
    .notified_state = no,
    .notify_change_start = none,
    .needs_registration = no,
    .data_condition = no,
    .leave_data_mode = none,
    .app_change_starting = none,
    .app_status_step = none,
    .app_power_down_step = none,
    .maker_request_pending = no,
    .location_end_activity = none,
    .persinit_notify = none_u32,
    .shutdown_started = no,
    .add_shutdown_hook = refuse_hook,
    .data_status = no_status,
};

ChanChangeServices g_svc = kStandIns;

struct Observer {
    const ChanObserverOps *ops;
    u8 busy;
};

struct Change {
    u32 state = CHAN_CHANGE_IDLE;
    u32 previous = CHAN_CHANGE_IDLE;
    u8 ready = 0;
    u32 event = CHAN_CHANGE_EV_NONE;
    u32 type = CHAN_CHANGE_ORDINARY;
    ChanChangeDoneFn done[2]{};
    Timer *timer = nullptr;
};

Change g;
Observer g_obs[CHAN_CHANGE_OBSERVERS]{};

// ---- timer --------------------------------------------------------------------------------

void timer_delete(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
}

void timer_expired(void) { msg_post_call(TASK_PERS, [](void *) { chan_change_on_timer(); }); }

void timer_start(u32 ms) {
    if (g.timer == nullptr) {
        g.timer = tmr_create_callback(timer_expired);
    }
    tmr_start(g.timer, ms);
}

// ---- database reads ---------------------------------------------------------------------------

u16 channel_network(u16 channel, bool *ok) {
    if (!db_is_open(1)) {
        // A configuration that failed its checks: recorded, and the change is taken.
        evlog_record(CHAN_CHANGE_EVLOG_DB_CLOSED, SYS_HERE(), channel, 0);
        *ok = false;
        return 0;
    }
    *ok = true;
    if (!db_has_instance(nullptr, F_CHANNEL_NETWORK, channel)) {
        return 0;
    }
    return static_cast<u16>(db_read_field(nullptr, F_CHANNEL_NETWORK, channel, 0, 16, false, false));
}

// ---- entry actions ------------------------------------------------------------------------

bool tell_observers_starting(void) {
    bool told = false;
    for (Observer &o : g_obs) {
        if (o.ops != nullptr && o.ops->change_starting != nullptr) {
            o.busy = 1;
            o.ops->change_starting();
            told = true;
        }
    }
    return told;
}

void enter0(void) {
    if (g.done[0] == nullptr && g.done[1] == nullptr) {
        timer_delete();
        return;
    }
    if (g.type == CHAN_CHANGE_POWER_DOWN) {
        g_svc.app_power_down_step();
    } else {
        g_svc.app_status_step();
    }
    for (ChanChangeDoneFn &slot : g.done) {
        const ChanChangeDoneFn fn = slot;
        slot = nullptr;
        if (fn != nullptr) {
            fn(0);
        }
    }
    timer_delete();
}

void enter1(void) {
    timer_start(CHAN_CHANGE_TIMER_MS);
    g_svc.leave_data_mode();
    msg_send_byte(TASK_CP, CP_MSG_PDATA_CHANNEL_CHANGE, 0);
    if (g_svc.usable_group() != 0 && g.type == CHAN_CHANGE_SERVICE) {
        chan_change_event(CHAN_CHANGE_EV_READY);
        return;
    }
    bool told = false;
    const u32 net = chan_get_network_type();
    if (net == 0 || net == 2 || net == 6) {
        told = tell_observers_starting();
    } else if (net == 3) {
        g_svc.app_change_starting();
        told = true;
    }
    if (!told) {
        chan_change_event(CHAN_CHANGE_EV_READY);
    }
}

void enter2(void) {
    u32 left = 0;
    if (g.timer != nullptr) {
        left = tmr_remaining_ms(g.timer);
        tmr_stop(g.timer);
    }
    chan_set_reaffiliate_flag(0);
    if (g.type == CHAN_CHANGE_SERVICE) {
        if (g_svc.usable_group() != 0 && g_svc.needs_registration() != 0) {
            chan_set_reaffiliate_flag(1);
        }
    } else if (g.type != CHAN_CHANGE_ORDINARY && g.type != CHAN_CHANGE_POWER_DOWN) {
        fatal(g.type, g.state, SYS_HERE());
    }
    const u32 budget = left < CHAN_CHANGE_MIN_BUDGET_MS ? CHAN_CHANGE_MIN_BUDGET_MS : left;
    cp_post_change_request(g.type, budget);
}

void enter3(void) {
    if (g_svc.maker_request_pending() != 0) {
        timer_start(CHAN_CHANGE_REQUESTS_MS);
    } else {
        chan_change_event(CHAN_CHANGE_EV_REQUESTS_DONE);
    }
}

void enter4(void) {
    g_svc.location_end_activity();
    g_svc.persinit_notify(3);
    const u32 net = chan_get_network_type();
    if (net == 0 || net == 2 || net == 6) {
        for (Observer &o : g_obs) {
            if (o.ops != nullptr && o.ops->change_completed != nullptr) {
                o.ops->change_completed(net);
            }
        }
    }
    g_svc.persinit_notify(1);
    chan_change_event(CHAN_CHANGE_EV_FINISH);
}

void enter(u32 state) {
    switch (state) {
    case 0: enter0(); break;
    case 1: enter1(); break;
    case 2: enter2(); break;
    case 3: enter3(); break;
    default: enter4(); break;
    }
}

// The trunked rule of the change-needed test.
int trunked_needed(u32 type, u16 channel, u32 flag) {
    if (type == CHAN_CHANGE_POWER_DOWN) {
        return 1;
    }
    if (type != CHAN_CHANGE_ORDINARY && type != CHAN_CHANGE_SERVICE) {
        evlog_record(CHAN_CHANGE_EVLOG_TYPE, SYS_HERE(), type, chan_get_network_type());
        return 0;
    }
    if (type == CHAN_CHANGE_ORDINARY && flag != 0) {
        return 1;
    }
    if (type == CHAN_CHANGE_SERVICE && g_svc.usable_group() != 0 && g_svc.data_condition() != 0) {
        return 1;
    }
    if (channel == NO_ENTRY) {
        return 1;
    }
    bool ok = false;
    const u16 net = channel_network(channel, &ok);
    if (!ok) {
        return 1;
    }
    if (net == chan_get_network_index()) {
        return 0;
    }
    switch (chan_get_network_type()) {
    case 3:
        if (cfg_network_type(net) != 3) {
            return 1;
        }
        return chan_same_identity(channel) != 0 ? 0 : 1;
    case 0:
    case 1:
    case 2:
    case 6:
        return 1;
    default:
        evlog_record(CHAN_CHANGE_EVLOG_NET, SYS_HERE(), type, 0);
        return 0;
    }
}

void registration_step(u32 slot) {
    const ChanObserverOps *ops = g_obs[slot].ops;
    if (ops == nullptr) {
        return;
    }
    u32 kind = 0;
    u16 value = NO_ENTRY;
    u8 flag = 0;
    g_svc.data_status(&kind, &value, &flag);
    const bool entry = kind == 0 || (kind == 2 && flag != 0);
    if (entry && value != NO_ENTRY) {
        bool ok = db_is_open(1);
        if (!ok) {
            evlog_record(CHAN_CHANGE_EVLOG_DB_CLOSED, SYS_HERE(), value, slot);
        } else {
            const u16 channel =
                db_has_instance(nullptr, F_LIST_ENTRY_CHANNEL, value)
                    ? static_cast<u16>(db_read_field(nullptr, F_LIST_ENTRY_CHANNEL, value, 0, 16,
                                                     false, false))
                    : 0;
            const u16 network = channel_network(channel, &ok);
            const u16 type = cfg_network_type(network);
            if (type == 0 || type == 6) {
                if (ops->network_changed != nullptr) {
                    ops->network_changed(&network);
                }
                return;
            }
        }
    }
    if (ops->change_completed != nullptr) {
        u32 code = chan_get_network_type();
        if (entry && value == NO_ENTRY) {
            code = NO_ENTRY_CODE;
        } else if (!entry) {
            code = value;
        }
        ops->change_completed(code);
    }
}

}  // namespace

// ---- the machine --------------------------------------------------------------------------

void chan_change_event(u32 event) {
    if (g.ready == 0) {
        return;
    }
    g.event = event;
    if (g.state >= STATES || event >= EVENTS) {
        fatal(g.state, event, SYS_HERE());
    }
    const u8 next = kTable[g.state][event];
    if (next == FATAL) {
        fatal(g.state, event, SYS_HERE());
    }
    if (next != IGNORE) {
        g.previous = g.state;
        g.state = next;
        enter(next);
    }
    g.event = CHAN_CHANGE_EV_NONE;
}

void chan_change_request(u32 type, ChanChangeDoneFn done, u32 flag, u16 channel) {
    if (g.done[0] == nullptr) {
        g.done[0] = done;
    } else if (g.done[1] == nullptr) {
        g.done[1] = done;
    } else {
        fatal(g.state, type, SYS_HERE());  // a third completion: our own services overran
    }
    if (type != CHAN_CHANGE_ORDINARY || (g.ready != 0 && g.state == CHAN_CHANGE_IDLE)) {
        g.type = type;
        if (chan_change_needed(type, channel, flag) == 0) {
            chan_change_event(CHAN_CHANGE_EV_FINISH);
            return;
        }
        if (g_svc.notified_state() != 0) {
            g_svc.notify_change_start();
        }
        chan_change_event(g.ready != 0 && g.state == CHAN_CHANGE_IDLE ? CHAN_CHANGE_EV_START
                                                                      : CHAN_CHANGE_EV_RESTART);
        return;
    }
    // An ordinary request while a change runs (or before start-up).
    if (g.type == CHAN_CHANGE_POWER_DOWN) {
        return;  // the power-down keeps running; the completion is served at its end
    }
    if (g.type == CHAN_CHANGE_SERVICE) {
        g.type = CHAN_CHANGE_ORDINARY;
        chan_change_event(CHAN_CHANGE_EV_RESTART);
        return;
    }
    fatal(g.state, g.type, SYS_HERE());  // two ordinary changes at once: our own services' fault
}

int chan_change_needed(u32 type, u16 channel, u32 flag) {
    switch (chan_get_network_type()) {
    case 3:
        return trunked_needed(type, channel, flag);
    case 0:
    case 1:
    case 2:
    case 6:
        if (type == CHAN_CHANGE_POWER_DOWN) {
            return 1;
        }
        if (type == CHAN_CHANGE_ORDINARY) {
            return flag != 0 || g_svc.notified_state() != 0 || channel != chan_get_profile() ? 1
                                                                                            : 0;
        }
        if (type == CHAN_CHANGE_SERVICE) {
            return trunked_needed(type, channel, flag);
        }
        evlog_record(CHAN_CHANGE_EVLOG_TYPE, SYS_HERE(), type, chan_get_network_type());
        return 0;
    default:
        return 0;
    }
}

void chan_change_init(void) {
    g.type = CHAN_CHANGE_ORDINARY;
    timer_delete();
    g.done[0] = nullptr;
    g.done[1] = nullptr;
    if (g.ready == 0) {
        g.state = CHAN_CHANGE_IDLE;
        g.previous = CHAN_CHANGE_IDLE;
        g.ready = 1;
        enter0();
    }
}

void chan_change_start_up(void) {
    if (g_svc.add_shutdown_hook(chan_change_power_down) != 0) {
        chan_change_init();
    }
}

void chan_change_power_down(ChanChangeDoneFn done) {
    chan_change_request(CHAN_CHANGE_POWER_DOWN, done, 0, 0);
}

void chan_change_post_ready(void) { chan_change_event(CHAN_CHANGE_EV_READY); }

void chan_post_change_done(void) {
    msg_post_call(TASK_PERS, [](void *) { chan_change_event(CHAN_CHANGE_EV_SITE_DONE); });
}

void chan_post_requests_done(void) {
    msg_post_call(TASK_PERS, [](void *) { chan_change_event(CHAN_CHANGE_EV_REQUESTS_DONE); });
}

void chan_change_on_timer(void) {
    if (g.state != CHAN_CHANGE_PREPARING && g_svc.shutdown_started() == 0) {
        evlog_record(CHAN_CHANGE_EVLOG_TIMER, SYS_HERE(), g.state, g.type);
    }
    chan_change_event(CHAN_CHANGE_EV_TIMEOUT);
}

// ---- observers ----------------------------------------------------------------------------

u32 chan_register_observer(const ChanObserverOps *ops) {
    for (u32 i = 0; i < CHAN_CHANGE_OBSERVERS; ++i) {
        if (g_obs[i].ops == nullptr) {
            g_obs[i].ops = ops;
            g_obs[i].busy = 0;
            void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
                registration_step(*static_cast<const u32 *>(payload));
            }, sizeof i);
            std::memcpy(p, &i, sizeof i);
            msg_post(TASK_PERS);
            return i;
        }
    }
    fatal(CHAN_CHANGE_OBSERVERS, 0, SYS_HERE());  // a fourth observer
}

void chan_observer_ready(const u8 *slot) {
    const u8 s = *slot;
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        const u8 i = *static_cast<const u8 *>(payload);
        if (i >= CHAN_CHANGE_OBSERVERS) {
            fatal(i, 0, SYS_HERE());
        }
        g_obs[i].busy = 0;
        for (const Observer &o : g_obs) {
            if (o.busy != 0) {
                return;
            }
        }
        chan_change_event(CHAN_CHANGE_EV_READY);
    }, 1);
    std::memcpy(p, &s, 1);
    msg_post(TASK_PERS);
}

void chan_notify_network(u16 network) {
    for (const Observer &o : g_obs) {
        if (o.ops != nullptr && o.ops->network_changed != nullptr) {
            o.ops->network_changed(&network);
        }
    }
}

void chan_observers_init(void) {
    for (Observer &o : g_obs) {
        o = Observer{};
    }
}

// ---- wiring and tests ---------------------------------------------------------------------

void chan_change_set_services(const ChanChangeServices &s) {
    const auto keep = [](auto &slot, auto given, auto standin) {
        slot = given != nullptr ? given : standin;
    };
    keep(g_svc.usable_group, s.usable_group, kStandIns.usable_group);
    keep(g_svc.notified_state, s.notified_state, kStandIns.notified_state);
    keep(g_svc.notify_change_start, s.notify_change_start, kStandIns.notify_change_start);
    keep(g_svc.needs_registration, s.needs_registration, kStandIns.needs_registration);
    keep(g_svc.data_condition, s.data_condition, kStandIns.data_condition);
    keep(g_svc.leave_data_mode, s.leave_data_mode, kStandIns.leave_data_mode);
    keep(g_svc.app_change_starting, s.app_change_starting, kStandIns.app_change_starting);
    keep(g_svc.app_status_step, s.app_status_step, kStandIns.app_status_step);
    keep(g_svc.app_power_down_step, s.app_power_down_step, kStandIns.app_power_down_step);
    keep(g_svc.maker_request_pending, s.maker_request_pending, kStandIns.maker_request_pending);
    keep(g_svc.location_end_activity, s.location_end_activity, kStandIns.location_end_activity);
    keep(g_svc.persinit_notify, s.persinit_notify, kStandIns.persinit_notify);
    keep(g_svc.shutdown_started, s.shutdown_started, kStandIns.shutdown_started);
    keep(g_svc.add_shutdown_hook, s.add_shutdown_hook, kStandIns.add_shutdown_hook);
    keep(g_svc.data_status, s.data_status, kStandIns.data_status);
}

u32 chan_change_state(void) { return g.state; }
u32 chan_change_type(void) { return g.type; }
u32 chan_change_is_ready(void) { return g.ready; }

void chan_change_reset_for_tests(void) {
    timer_delete();
    g = Change{};
    g_svc = kStandIns;
    chan_observers_init();
}
