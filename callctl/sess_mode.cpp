// callctl/sess_mode.cpp
#include "callctl/sess_mode.h"

#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

enum : u32 { PHASE_NONE = 0, PHASE_ACTIVATING = 1, PHASE_DEACTIVATING = 2, PHASE_STARTING = 3,
             PHASE_STOPPING = 4 };

struct Manager {
    const ModeOps *registry[SESS_MODES];
    u32 active;
    u32 last_started;
    u32 phase;
    u32 switching;
    u8 chain_pending;
    ChannelRequest *request;  // the activation's request
    u32 arg_mode;             // the deactivation's expected reporter
    SessModeCompletion completion;
    SessModeEventHook hook;
};
Manager g{{}, SESS_MODE_NONE, SESS_MODE_NONE, PHASE_NONE, SESS_MODE_NONE, 0, nullptr,
          SESS_MODE_NONE, nullptr, nullptr};

// The periodic data scheduler.
struct Source {
    u8 kind;
    SessPeriodicQuery query;
    u8 result_kind;
    SessPeriodicGetter getter;
};
struct Step {
    u16 slot;
    u8 delay;  // units of 360 ms
};
struct Entry {
    s8 first_delay;
    u16 count;
    Step steps[2];
};
constexpr u16 kEmpty = 0xFFFF;
constexpr Entry kSchedule[9] = {
    {0, 2, {{0, 2}, {0, 3}}},     {1, 1, {{1, 3}, {kEmpty, 0}}}, {0, 2, {{0, 2}, {1, 3}}},
    {0, 1, {{0, 3}, {kEmpty, 0}}}, {2, 1, {{1, 3}, {kEmpty, 0}}}, {0, 2, {{0, 3}, {1, 4}}},
    {1, 1, {{0, 4}, {kEmpty, 0}}}, {1, 1, {{1, 4}, {kEmpty, 0}}}, {1, 2, {{0, 4}, {1, 4}}},
};
struct Scheduler {
    Source sources[2];
    const Entry *entry;
    u16 step;
    Timer *timer;
};
Scheduler s_sched{};

const ModeOps *ops_of(u32 mode) { return mode < SESS_MODES ? g.registry[mode] : nullptr; }

const ModeOps *chained_of(const ModeOps *ops) {
    return ops != nullptr ? ops_of(ops->chained_mode) : nullptr;
}

void sched_stop(void) {
    if (s_sched.timer != nullptr && tmr_is_running(s_sched.timer) != 0) {
        tmr_stop(s_sched.timer);
    }
    s_sched.entry = nullptr;
    s_sched.step = 0;
}

void sched_run_step(void *) {
    const Entry *e = s_sched.entry;
    if (e == nullptr) {
        return;  // stopped meanwhile
    }
    const Step &st = e->steps[s_sched.step];
    if (st.slot < 2) {
        const Source &src = s_sched.sources[st.slot];
        const ModeOps *ops = ops_of(g.active);
        if (src.getter != nullptr && ops != nullptr && ops->send_periodic != nullptr) {
            const void *item = src.getter();
            if (item != nullptr) {
                ops->send_periodic(item);
            }
        }
    }
    tmr_start(s_sched.timer, st.delay * SESS_PERIODIC_UNIT_MS);
    s_sched.step = static_cast<u16>(s_sched.step + 1);
    if (s_sched.step >= e->count) {
        s_sched.step = 0;
    }
}

void sched_timer_expired(void) { msg_post_call(TASK_CP, sched_run_step); }

void sched_start(u8 flag) {
    const SessPeriodicContext context{g.active, flag};
    bool any = false;
    for (Source &src : s_sched.sources) {
        if (src.kind == 0) {
            src.getter = nullptr;
            continue;
        }
        SessPeriodicGetter getter = nullptr;
        if (src.query(&context, &getter) != 0) {
            if (getter == nullptr) {
                fatal(src.kind, 0, SYS_HERE());
            }
            src.getter = getter;
            src.result_kind = src.kind;
            any = true;
        } else {
            src.getter = nullptr;
        }
    }
    if (!any) {
        return;
    }
    u32 e = (s_sched.sources[0].result_kind & 3u) | (s_sched.sources[1].result_kind & 3u);
    if (g.active == 1) {
        e = cp_chanstate_is_roaming() ? e + 2 : e - 1;
    } else if (g.active == 2) {
        e = e + 5;
    } else {
        sched_stop();
        return;
    }
    if (s_sched.timer == nullptr) {
        s_sched.timer = tmr_create_callback(sched_timer_expired);
    }
    sched_stop();
    s_sched.entry = &kSchedule[e];
    s_sched.step = 0;
    if (s_sched.entry->first_delay <= 0) {
        msg_post_call(TASK_CP, sched_run_step);
    } else {
        tmr_start(s_sched.timer, static_cast<u32>(s_sched.entry->first_delay) * SESS_PERIODIC_UNIT_MS);
    }
}

void finish_switch(void) {
    g.phase = PHASE_NONE;
    SessModeCompletion done = g.completion;
    g.completion = nullptr;
    if (done != nullptr) {
        done();
    }
}

}  // namespace

u32 sess_register_mode(u32 index, const ModeOps *ops) {
    if (index >= SESS_MODES) {
        return 2;
    }
    g.registry[index] = ops;
    return 0;
}

const ModeOps *sess_get_mode_ops(u32 index) {
    if (index < SESS_MODES) {
        return g.registry[index];
    }
    if (index == 6) {
        return ops_of(g.active);
    }
    if (index == 7) {
        return ops_of(g.active != SESS_MODE_NONE ? g.active : g.last_started);
    }
    return nullptr;
}

u32 sess_get_active_mode(void) { return g.active; }

void sess_modes_reset(void) {
    g.phase = PHASE_NONE;
    g.active = SESS_MODE_NONE;
    g.last_started = SESS_MODE_NONE;
}

u32 sess_set_mode_event_hook(SessModeEventHook hook) {
    g.hook = hook;
    return 0;
}

u32 sess_modes_start(u32 mode) {
    const ModeOps *ops = ops_of(mode);
    if (ops == nullptr) {
        return 2;
    }
    g.switching = mode;
    g.phase = PHASE_STARTING;
    g.last_started = mode;
    const ModeOps *chained = chained_of(ops);
    if (chained != nullptr && chained->start_mode != nullptr) {
        chained->start_mode();
    }
    if (ops->start_mode != nullptr) {
        ops->start_mode();
    }
    g.phase = PHASE_NONE;
    return 0;
}

u32 sess_modes_stop(u32 mode) {
    const ModeOps *ops = ops_of(mode);
    if (ops == nullptr) {
        return 2;
    }
    g.phase = PHASE_STOPPING;
    g.switching = mode;
    if (ops->stop_mode != nullptr) {
        ops->stop_mode();
    }
    const ModeOps *chained = chained_of(ops);
    if (chained != nullptr && chained->stop_mode != nullptr) {
        chained->stop_mode();
    }
    g.phase = PHASE_NONE;
    g.last_started = SESS_MODE_NONE;
    return 0;
}

u32 sess_modes_activate(u32 mode, ChannelRequest *request, SessModeCompletion completion) {
    const bool continuation = mode == SESS_MODE_NONE && request == nullptr &&
                              completion == nullptr && g.phase == PHASE_ACTIVATING &&
                              g.chain_pending != 0;
    if (continuation) {
        mode = g.switching;
    }
    const ModeOps *ops = ops_of(mode);
    if (ops == nullptr) {
        return 2;
    }
    g.phase = PHASE_ACTIVATING;
    g.switching = mode;
    g.chain_pending = 0;
    if (continuation) {
        if (ops->activate != nullptr) {
            ops->activate(g.request);
        }
        return 1;
    }
    if (request == nullptr) {
        fatal(mode, 0, SYS_HERE());
    }
    g.request = request;
    g.completion = completion;
    const ModeOps *chained = chained_of(ops);
    if (chained != nullptr && chained->activate != nullptr) {
        g.chain_pending = 1;
        chained->activate(request);
    } else if (ops->activate != nullptr) {
        ops->activate(request);
    }
    return 1;
}

u32 sess_modes_deactivate(SessModeCompletion completion) {
    if (completion == nullptr && g.phase == PHASE_DEACTIVATING && g.chain_pending != 0) {
        g.chain_pending = 0;
        const ModeOps *target = ops_of(g.arg_mode);
        if (target != nullptr && target->deactivate != nullptr) {
            target->deactivate(g.arg_mode);
        }
        return 1;
    }
    const ModeOps *ops = ops_of(g.active);
    if (ops == nullptr) {
        return 2;
    }
    g.switching = g.active;
    g.phase = PHASE_DEACTIVATING;
    g.arg_mode = g.active;
    g.chain_pending = 0;
    g.completion = completion;
    const ModeOps *chained = chained_of(ops);
    if (chained != nullptr && chained->deactivate != nullptr) {
        g.chain_pending = 1;
        g.arg_mode = ops->chained_mode;
    }
    if (ops->deactivate == nullptr) {
        return 2;
    }
    ops->deactivate(g.active);
    return 1;
}

void sess_mode_event(u32 mode, u32 event, uintptr_t argument) {
    mode &= 0xFFFF;
    if (event == SESS_EV_ACTIVE) {
        if (g.phase == PHASE_ACTIVATING && g.chain_pending != 0 && mode != g.switching) {
            (void)sess_modes_activate(SESS_MODE_NONE, nullptr, nullptr);
        } else {
            if (g.active != SESS_MODE_NONE && g.active != mode) {
                evlog_record(SESS_EVLOG_ACTIVE_OTHER, SYS_HERE(), mode, g.active);
            }
            if (mode >= SESS_MODES) {
                evlog_record(SESS_EVLOG_MODE_RANGE, SYS_HERE(), mode, event);
            }
            g.active = mode;
            finish_switch();
        }
    } else if (event == SESS_EV_INACTIVE) {
        if (g.phase == PHASE_DEACTIVATING && g.chain_pending != 0 && mode == g.switching) {
            (void)sess_modes_deactivate(nullptr);
        } else {
            if (g.active != SESS_MODE_NONE && mode != g.arg_mode) {
                evlog_record(SESS_EVLOG_INACTIVE_OTHER, SYS_HERE(), mode, g.arg_mode);
            }
            if (mode >= SESS_MODES) {
                evlog_record(SESS_EVLOG_MODE_RANGE, SYS_HERE(), mode, event);
            }
            g.active = SESS_MODE_NONE;
            finish_switch();
        }
    }
    if (g.hook != nullptr) {
        g.hook(mode, event, argument);
    }
}

namespace {
// The refusal a transmission start gets when no mode can take it: the layout of 0x0C0A.
void send_no_mode_refusal(const SessTxRecord *record) {
    RfctlRefusedNote n{};
    n.head = {sizeof n, SESS_NOTE_TX_REFUSED, MSG_KIND_INLINE};
    n.client_kind = sess_tx_client_kind(*record);
    n.flag_c = 0;
    n.status = SESS_STATUS_NO_MODE;
    msg_send_copy(TASK_PERS, &n.head);
}
}  // namespace

void sess_mode_tx_start(const SessTxRecord *record) {
    const ModeOps *ops = ops_of(g.active);
    if (ops != nullptr && ops->tx_start != nullptr) {
        ops->tx_start(record);
        sched_start(sess_tx_periodic(*record));
        return;
    }
    // PTT before the first channel, during a change or on a mode without transmission: refused
    // to the PERS task, never a reset of the radio.
    evlog_record(SESS_EVLOG_TX_NO_MODE, SYS_HERE(), g.active, sess_is_in_transition());
    send_no_mode_refusal(record);
}

void sess_mode_tx_stop(const SessTxRecord *record) {
    const ModeOps *ops = ops_of(g.active);
    if (ops != nullptr && ops->tx_stop != nullptr) {
        ops->tx_stop(record);
        sched_stop();
        return;
    }
    evlog_record(SESS_EVLOG_TX_NO_MODE, SYS_HERE(), g.active, 1);
    msg_send_byte(TASK_PERS, SESS_NOTE_TX_NONE, 0);
}

void sess_mode_tx_abort(void) {
    bool any = false;
    u32 mode = g.active;
    for (u32 guard = 0; guard < SESS_MODES && mode < SESS_MODES; ++guard) {
        const ModeOps *ops = g.registry[mode];
        if (ops == nullptr) {
            break;
        }
        if (ops->tx_abort != nullptr) {
            ops->tx_abort();
            sched_stop();
            any = true;
        }
        mode = ops->chained_mode;
    }
    if (!any) {
        msg_send_byte(TASK_PERS, SESS_NOTE_TX_NONE, 0);
    }
}

u8 sess_mode_is_busy(void) {
    const ModeOps *ops = ops_of(g.active);
    if (ops == nullptr) {
        return 0;
    }
    if (ops->is_busy != nullptr && ops->is_busy(0) == 1) {
        return 1;
    }
    const ModeOps *chained = chained_of(ops);
    if (chained != nullptr && chained->is_busy != nullptr) {
        return static_cast<u8>(chained->is_busy(0) & 0xFF);
    }
    return 0;
}

void sess_modes_notify_active(u32 value) {
    const ModeOps *ops = ops_of(g.active);
    if (ops != nullptr && ops->notify_scan != nullptr) {
        ops->notify_scan(value);
    }
}

void sess_modes_notify(u32 kind, u32 value) {
    const ModeOps *active = ops_of(g.active);
    const u32 chained = active != nullptr ? active->chained_mode : SESS_MODE_NONE;
    for (u32 i = 0; i < SESS_MODES; ++i) {
        const ModeOps *ops = g.registry[i];
        if (ops != nullptr && ops->notify_rf != nullptr) {
            const u32 is_active = (i == g.active || i == chained) ? 1 : 0;
            ops->notify_rf(is_active, kind, value);
        }
    }
}

void sess_register_periodic_source(u32 kind, SessPeriodicQuery query) {
    if (kind != 1 && kind != 2) {
        return;
    }
    if (query == nullptr) {
        fatal(kind, 0, SYS_HERE());
    }
    Source &src = s_sched.sources[kind - 1];
    src.kind = static_cast<u8>(kind);
    src.query = query;
}

SessPeriodicView sess_periodic_view_for_tests(void) {
    return {s_sched.entry != nullptr ? static_cast<s32>(s_sched.entry - kSchedule) : -1,
            s_sched.step};
}

void sess_modes_reset_for_tests(void) {
    sched_stop();
    g = Manager{{}, SESS_MODE_NONE, SESS_MODE_NONE, PHASE_NONE, SESS_MODE_NONE, 0, nullptr,
                SESS_MODE_NONE, nullptr, nullptr};
    s_sched = Scheduler{};
}
