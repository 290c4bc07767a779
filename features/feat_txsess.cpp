// features/feat_txsess.cpp: the transmit session machine and its step runner.
#include "features/feat_txsess.h"

#include <cstring>
#include <iterator>

#include "features/feat_alarm.h"
#include "features/feat_appf.h"
#include "features/feat_cfg.h"
#include "features/feat_opreg.h"
#include "features/feat_tsm.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/db_image.h"

namespace {

constexpr u8 kNoOp = 6;

struct Slot {
    u8 in_use;
    u32 source;
    u32 request_mode;
    u32 priority;
    u32 cls;
    u8 suspended;
    u8 requested;
    u8 net_mode_one;
    u8 system_kind_3;
};

struct Session {
    Slot slots[FEAT_PTT_SOURCES];
    u32 current;
    u8 op;
    u32 result;
    u8 stop_requested;
    u8 blocked_a;
    u8 blocked_b;
    Timer *guard;
    u64 guard_tick;  // the kernel tick the guard was started in, and its time
    u32 guard_ms;
};
Session g{};
FeatTxsOps g_ops{};

// The location trigger.
struct LocationTrigger {
    u16 mode[3] = {2, 2, 2};
    u32 min_interval_ms = 30000;
    u64 last_ms = 0;
    bool reported = false;
};
LocationTrigger g_loc{};

// ---- the session machine's states and events -------------------------------------------------

enum : u32 {
    E_START = 0, E_END = 1, E_STOP = 2, E_OP_STARTED = 3, E_OP_RESULT = 4, E_OP_FINISHED = 5,
    E_OP_ANSWER3 = 6, E_STEPS_DONE = 7, E_STEPS_ABANDONED = 8, E_STEPS_STOPPED = 9,
    E_STEPS_ABORTED = 10, E_CONTINUE = 11, E_TAKE_OVER_WAITING = 12, E_TAKE_OVER = 13,
};
constexpr u32 NS = 16, NE = 14;
constexpr u32 I = tsm_ignore(NS), U = tsm_unexpected(NS), X = tsm_impossible(NS);
// clang-format off
constexpr u32 kTable[NS * NE] = {
//  0   1   2   3   4   5   6   7   8   9  10  11  12  13
    1,  I,  U,  U,  U,  I,  U,  U,  U,  U,  U,  X,  7,  3,   // 0 idle
    I,  I,  I,  U,  U,  U,  I,  2, 12,  0, 14,  X,  U,  U,   // 1 pre-steps A
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  3,  U,  U,   // 2 request
    U,  4,  5,  6, 15,  U,  U,  U,  U,  U,  U,  X,  U,  U,   // 3 wait start
    3,  U,  5,  9, 15,  U,  U,  U,  U,  U,  U,  X,  U,  U,   // 4 wait start, ended
    3,  I,  I,  9, 15,  U,  U,  U,  U,  U,  U,  X,  U,  U,   // 5 wait start, stopped
    I,  I,  I,  U,  U,  U,  I,  7,  8,  9, 14,  X,  U,  U,   // 6 steps B
    U,  8,  9,  U,  U,  0, 14,  U,  U,  U,  U,  X,  U,  U,   // 7 transmitting
    I,  I,  I,  U,  U,  U,  I,  9,  6,  9, 14,  X,  U,  U,   // 8 steps C after end
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, 10,  U,  U,   // 9 release
   11,  U,  I,  U,  U, 12,  0,  U,  U,  U,  U,  X,  U,  U,   // 10 wait release
    U, 10, 10,  U,  U, 13, 13,  U,  U,  U,  U,  X,  U,  U,   // 11 wait release, restarted
    I,  I,  I,  U,  U,  U,  I,  0,  1,  0, 14,  X,  U,  U,   // 12 post-steps
    I,  I,  I,  U,  U,  U,  I,  1,  1,  0, 14,  X,  U,  U,   // 13 post-steps, restart
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  0,  U,  U,   // 14 finish
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  0,  U,  U,   // 15 finish after result
};
// clang-format on
TableStateMachine g_machine{};
u32 g_event = NE + 1;
void feed(u32 event);

// ---- the step runner -------------------------------------------------------------------------

using Step = void (*)(void);
enum : u32 { R_START = 0, R_ABANDON = 1, R_STOP = 2, R_STEP_DONE = 3, R_ABORT = 4, R_LIST_END = 5 };
constexpr u32 RNS = 5, RNE = 6;
constexpr u32 RI = tsm_ignore(RNS), RU = tsm_unexpected(RNS), RX = tsm_impossible(RNS);
constexpr u32 kRunnerTable[RNS * RNE] = {
    1,  0,  0,  RI, 0,  RX,  // 0 idle
    RX, RX, RX, RX, 0,  2,   // 1 begin
    RI, RI, 3,  2,  0,  0,   // 2 run
    4,  RI, RI, 0,  0,  RX,  // 3 stopping
    RI, RI, 3,  1,  0,  RX,  // 4 restart
};
static_assert(RU == 7);
struct Runner {
    u32 slot;
    bool serving;
    const Step *list;
    u32 length;
    u32 cursor;
    u8 count;
    u8 pending;
    u8 list_b;
    u32 result;
};
Runner g_run{0, false, nullptr, 0, 0, 0, FEAT_TXS_NO_DATA, 0, 0};
TableStateMachine g_runner{};
u32 g_runner_event = RNE + 1;
void runner_feed(u32 event);

const Slot &slot(void) { return g.slots[g_run.slot]; }
u32 slot_class(void) {
    const u32 cls = slot().cls;
    if (cls > 2) {
        fatal(cls, g_run.slot, SYS_HERE());  // our own start record carried a bad class
    }
    return cls;
}
u32 network_type(void) { return g_ops.network_type != nullptr ? g_ops.network_type() : 0; }

// A step that asks the service side for a message: it waits for the completion of the id it was
// given, or finishes at once when nothing was sent.
void wait_or_done(u8 id) {
    if (id == FEAT_TXS_NO_DATA) {
        runner_feed(R_STEP_DONE);
        return;
    }
    g_run.pending = id;
}
u8 ask(u8 (*fn)(u32), u32 a) { return fn != nullptr ? fn(a) : FEAT_TXS_NO_DATA; }

void location_done(void) {
    g_loc.last_ms = sys_time_ms();
    g_loc.reported = true;
    msg_post_call(TASK_PERS, [](void *) { runner_feed(R_STEP_DONE); });
}
bool location_allowed(u32 cls, u32 variant) {
    const u8 ready = g_ops.location_ready != nullptr ? g_ops.location_ready() : 0;
    const u8 flag13 = g_ops.channel_flag13 != nullptr ? g_ops.channel_flag13() : 0;
    if (ready == 0 || flag13 == 0) {
        return false;
    }
    const u16 m = g_loc.mode[cls];
    return (m == 0 && variant == 0) || (m == 1 && variant == 1);
}
void location_step(u32 variant) {
    const u32 type = network_type();
    const u32 cls = slot_class();
    const bool recent = g_loc.reported && sys_time_ms() - g_loc.last_ms < g_loc.min_interval_ms;
    if (type == 3 || (variant == 0 && g_run.list_b != 0 && type == 0) || slot().requested != 0 ||
        !location_allowed(cls, variant) || recent || g_ops.request_location == nullptr ||
        g_ops.request_location(location_done) == 0) {
        runner_feed(R_STEP_DONE);
    }
}

void data_on(u32 cls) {
    if (g_ops.data_channel_free != nullptr && g_ops.data_channel_free(cls) != 0 &&
        g_ops.send_data_message != nullptr) {
        wait_or_done(g_ops.send_data_message(cls, 0));
    } else {
        runner_feed(R_STEP_DONE);
    }
}
void step_location_0(void) { location_step(0); }
void step_location_1(void) { location_step(1); }
void step_data_1(void) { data_on(1); }
void step_data_2(void) { data_on(2); }
void step_status(void) { wait_or_done(ask(g_ops.send_status_message, slot_class())); }
void step_text_b(void) {
    if (network_type() == 3 || slot().requested != 0 || g_ops.send_text_message == nullptr) {
        runner_feed(R_STEP_DONE);
        return;
    }
    wait_or_done(g_ops.send_text_message(slot_class(), 0));
}
void step_supp_status(void) {
    if (slot().requested != 0 || g_ops.send_supp_status == nullptr) {
        runner_feed(R_STEP_DONE);
        return;
    }
    wait_or_done(g_ops.send_supp_status());
}
void step_text_c(void) {
    wait_or_done(g_ops.send_text_message != nullptr ? g_ops.send_text_message(slot_class(), 1)
                                                    : FEAT_TXS_NO_DATA);
}
void step_call_message(void) { wait_or_done(ask(g_ops.send_call_message, slot().source)); }

constexpr Step kListA[] = {step_location_0};
constexpr Step kListB[] = {step_data_1, step_status, step_text_b, step_data_2, step_location_0,
                           step_supp_status};
constexpr Step kListC[] = {step_text_c, step_location_1, step_call_message};

void runner_idle(void) {
    if (g_run.serving) {
        g_run.serving = false;
        static constexpr u32 kToEvent[4] = {E_STEPS_DONE, E_STEPS_ABORTED, E_STEPS_STOPPED,
                                            E_STEPS_ABANDONED};
        feed(kToEvent[g_run.result & 3]);
    }
}
void runner_begin(void) {
    g_run.count = 0;
    g_run.cursor = 0;
    runner_feed(R_LIST_END);
}
void runner_run(void) {
    if (g_run.cursor >= g_run.length) {
        runner_feed(R_LIST_END);
        return;
    }
    const Step step = g_run.list[g_run.cursor];
    ++g_run.cursor;
    ++g_run.count;
    step();
}
constexpr TsmEntryAction kRunnerEntry[RNS] = {runner_idle, runner_begin, runner_run, nullptr,
                                              nullptr};
const TsmDefinition kRunner = {RNS, RNE, kRunnerTable, kRunnerEntry, FEAT_TXS_EVLOG_RUNNER,
                               &g_runner_event};
void runner_feed(u32 event) { feat_tsm_feed(&g_runner, &kRunner, event); }

void run_list(const Step *list, u32 length, int list_b) {
    g_run.slot = g.current;
    g_run.serving = true;
    g_run.list = list;
    g_run.length = length;
    g_run.result = 0;
    g_run.pending = FEAT_TXS_NO_DATA;
    if (list_b >= 0) {
        g_run.list_b = static_cast<u8>(list_b);
    }
    runner_feed(R_START);
}
void runner_abandon(void) { g_run.result = 3; runner_feed(R_ABANDON); }
void runner_stop(void) { g_run.result = 2; runner_feed(R_STOP); }
void runner_abort(void) { g_run.result = 1; runner_feed(R_ABORT); }

// ---- the guard -------------------------------------------------------------------------------

void guard_fired(void *) {
    if (g.guard == nullptr) {
        return;
    }
    // Call control, or the service side a step waits on, never answered: our own components
    // went silent. The record names the state, the runner's or the registry's, and the registry.
    u32 state = g_machine.state;
    switch (state) {
    case 1: case 6: case 8: case 12: case 13:
        state |= (g_runner.state & 0xFF) << 8 | static_cast<u32>(g_run.count) << 16;
        break;
    case 3: case 4: case 5:
        state |= (feat_opreg_access_state() & 0xFF) << 8;
        break;
    default:
        break;
    }
    fatal(state, feat_opreg_busy() << 8 | feat_opreg_cp_event_pending() << 4 | network_type(),
          SYS_HERE());
}
void guard_expiry(void) { msg_post_call(TASK_PERS, guard_fired); }
void guard(u32 ms) {
    if (g.guard != nullptr) {
        // A restart with the same time in the tick it was started in keeps its deadline: the guard
        // stays, so it runs out ahead of the operation registry's answer timer that the request
        // started after it, and the session's own record names the wait.
        if (tmr_is_running(g.guard) != 0 && g.guard_ms == ms && g.guard_tick == kclock_ticks()) {
            return;
        }
        tmr_delete(&g.guard);
    }
    g.guard = tmr_create_callback(guard_expiry);
    g.guard_tick = kclock_ticks();
    g.guard_ms = ms;
    tmr_start(g.guard, ms);
}
void guard_delete(void) {
    if (g.guard != nullptr) {
        tmr_delete(&g.guard);
    }
}

// ---- messages --------------------------------------------------------------------------------

void send_source(u32 source) {
    alignas(8) u8 m[FEAT_TXS_MSG_SOURCE_BYTES] = {};
    TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
    h->length = sizeof m;
    h->id = FEAT_TXS_MSG_SOURCE;
    h->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, &source, 4);  // CP messages are host order
    m[16] = g_ops.headset_up != nullptr && g_ops.headset_up() != 0 ? 1 : 0;
    msg_send_copy(TASK_CP, h);
}
void route_event(u32 source, u32 kind) {
    if (g_ops.audio_route_event != nullptr) {
        g_ops.audio_route_event(source, kind);
    }
}
void select(u32 s) {
    g.stop_requested = 0;
    const u32 kind = feat_ptt_source_kind(s);
    if (g_ops.route_for_kind != nullptr) {
        g_ops.route_for_kind(kind);
    }
    send_source(s);
    route_event(s, kind);
}

// ---- the CP operation's answers ----------------------------------------------------------------

void set_result(u32 flags, bool extended) {
    if ((flags & (0x10 | 0x20 | 0x2000)) != 0) {
        g.result = 2;
    } else if (extended && (flags & (1u << 17)) != 0) {
        g.result = 4;
    } else if (extended && (flags & (1u << 18)) != 0) {
        g.result = 5;
    } else {
        g.result = 1;
    }
}
bool in_step_state(void) {
    const u32 s = g_machine.state;
    return s == 1 || s == 6 || s == 8 || s == 12 || s == 13;
}
constexpr CpOpOps kCpOps = {
    [](u32, u32) { feed(E_OP_STARTED); },
    [](u32, u32, u32 *result) {
        set_result(*result, false);
        feed(E_OP_RESULT);
    },
    [](u32, u32) { feed(E_OP_FINISHED); },
    [](u32, u32, u32 *result) {
        set_result(*result, true);
        if (in_step_state()) {
            runner_abort();
        } else {
            feed(E_OP_ANSWER3);
        }
    },
    [](u32, u32) {},
};

// ---- entry actions ---------------------------------------------------------------------------

void enter_idle(void) {
    send_source(FEAT_TXS_NO_SOURCE);
    route_event(3, 0);
    guard_delete();
    g.op = kNoOp;
    feat_alarm_resume();
}
void enter_pre_a(void) {
    const Slot &s = g.slots[g.current];
    if (s.net_mode_one == 0 || g.blocked_b != 0) {
        feed(E_STEPS_DONE);
        return;
    }
    guard(FEAT_TXS_STEPS_GUARD_MS);
    run_list(kListA, 1, 0);
}
void enter_request(void) {
    guard(FEAT_TXS_OP_GUARD_MS);
    feat_alarm_suspend(0);
    const Slot &s = g.slots[g.current];
    g.op = static_cast<u8>(feat_post_cp_op_1804(g.current, &kCpOps, 0, s.suspended, s.cls));
    feed(E_CONTINUE);
}
void enter_guarded(void) { guard(FEAT_TXS_OP_GUARD_MS); }
void enter_steps_b(void) {
    const Slot &s = g.slots[g.current];
    if (s.net_mode_one != 0 && s.system_kind_3 == 0) {
        feed(E_STEPS_DONE);
        return;
    }
    guard(FEAT_TXS_STEPS_GUARD_MS);
    run_list(kListB, std::size(kListB), 1);
}
void enter_transmitting(void) {
    feat_ptt_stop_tx_notify(1);
    guard_delete();
    g.blocked_a = 0;
}
void enter_steps_c(void) {
    if (g.slots[g.current].net_mode_one != 0) {
        feed(E_STEPS_DONE);
        return;
    }
    guard(FEAT_TXS_STEPS_GUARD_MS);
    run_list(kListC, std::size(kListC), -1);
}
void enter_release(void) {
    guard(FEAT_TXS_OP_GUARD_MS);
    if (g.op != kNoOp && g.op < FEAT_OPREG_NONE) {
        feat_opreg_release(g.op);
    }
    feed(E_CONTINUE);
}
void enter_post(void) {
    if (g.stop_requested != 0) {
        feed(E_STEPS_STOPPED);
        return;
    }
    if (g.slots[g.current].net_mode_one != 0 && g.blocked_a == 0 && g.blocked_b == 0) {
        guard(FEAT_TXS_STEPS_GUARD_MS);
        run_list(kListC, std::size(kListC), -1);
        return;
    }
    feed(E_STEPS_DONE);
}
void enter_post_restart(void) {
    if (g.slots[g.current].net_mode_one == 0) {
        feed(E_STEPS_DONE);
        return;
    }
    guard(FEAT_TXS_STEPS_GUARD_MS);
    run_list(kListC, std::size(kListC), -1);
}
void enter_finish(void) {
    guard(FEAT_TXS_OP_GUARD_MS);
    for (Slot &s : g.slots) {
        s.in_use = 0;
    }
    feat_ptt_end_all_tx(g.result);
    feed(E_CONTINUE);
}
constexpr TsmEntryAction kEntry[NS] = {
    enter_idle,    enter_pre_a,  enter_request,   enter_guarded,  enter_guarded,
    enter_guarded, enter_steps_b, enter_transmitting, enter_steps_c, enter_release,
    enter_guarded, enter_guarded, enter_post,      enter_post_restart, enter_finish,
    enter_finish,
};
const TsmDefinition kDef = {NS, NE, kTable, kEntry, FEAT_TXS_EVLOG_UNEXPECTED, &g_event};
void feed(u32 event) { feat_tsm_feed(&g_machine, &kDef, event); }

bool other_in_use(u32 s) {
    for (u32 i = 0; i < FEAT_PTT_SOURCES; ++i) {
        if (i != s && g.slots[i].in_use != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void feat_txs_set_ops(const FeatTxsOps *ops) { g_ops = ops != nullptr ? *ops : FeatTxsOps{}; }

void feat_tx_session_init(void) {
    guard_delete();
    g = Session{};
    g.op = kNoOp;
    g_run = Runner{0, false, nullptr, 0, 0, 0, FEAT_TXS_NO_DATA, 0, 0};
    feat_tsm_start(&g_runner, &kRunner, 0);
    // At rest without the idle entry: call control starts with no source and nothing is held,
    // so there is nothing to tell it (the PERS task may start before call control's mailbox).
    feat_tsm_reset(&g_machine, &kDef, 0);
}

void feat_tx_session_start(const FeatTxStartRecord *record) {
    const u32 s = record->source;
    if (s >= FEAT_PTT_SOURCES) {
        evlog_record(FEAT_TXS_EVLOG_SOURCE, SYS_HERE(), s, 0);
        return;
    }
    Slot &slot_s = g.slots[s];
    slot_s = Slot{1,
                  record->source,
                  record->request_mode,
                  record->priority,
                  record->index,
                  record->suspended,
                  record->requested,
                  record->net_mode_one,
                  record->system_kind_3};
    if (other_in_use(s)) {
        for (u32 i = 0; i < FEAT_PTT_SOURCES; ++i) {
            if (i != s && g.slots[i].in_use != 0 && g.slots[i].priority > slot_s.priority) {
                feat_ptt_stop_tx_notify(0);
                return;
            }
        }
        g.current = s;
        select(s);
        feat_ptt_stop_tx_notify(0);
        return;
    }
    u32 waiting = 0;
    const u32 open = feat_alarm_open_query(&waiting);
    if (slot_s.net_mode_one != 0 && open != kNoOp && feat_tsm_started(&g_machine) &&
        g_machine.state == 0) {
        g.current = s;
        g.op = static_cast<u8>(open);
        feat_alarm_suspend(1);
        feat_opreg_set_value(open, slot_s.cls,
                             feat_cp_op_word(open, 0x10u | static_cast<u32>(slot_s.suspended) << 6));
        feat_opreg_take_over(open, g.current, &kCpOps);
        if (waiting != 0) {
            feat_ptt_stop_tx_notify(1);
            feed(E_TAKE_OVER_WAITING);
        } else {
            feed(E_TAKE_OVER);
        }
        return;
    }
    g.current = s;
    select(s);
    if (slot_s.request_mode != 1 && slot_s.request_mode != 2) {
        return;
    }
    switch (g_machine.state) {
    case 1:
        run_list(kListA, 1, 0);
        return;
    case 6:
        run_list(kListB, std::size(kListB), 1);
        return;
    case 8: case 12: case 13:
        runner_abandon();
        return;
    default:
        feed(E_START);
        return;
    }
}

void feat_tx_session_end(u32 s, u32 stop) {
    if (s >= FEAT_PTT_SOURCES || g.slots[s].in_use == 0) {
        return;
    }
    g.slots[s].in_use = 0;
    if (other_in_use(s)) {
        u32 best = FEAT_PTT_SOURCES;
        for (u32 i = 0; i < FEAT_PTT_SOURCES; ++i) {
            if (g.slots[i].in_use != 0 &&
                (best == FEAT_PTT_SOURCES || g.slots[i].priority >= g.slots[best].priority)) {
                best = i;
            }
        }
        if (best != g.current) {
            g.current = best;
            send_source(g.slots[best].source);
            route_event(g.slots[best].source, feat_ptt_source_kind(g.slots[best].source));
        }
        return;
    }
    const u32 st = g_machine.state;
    const bool steps = st == 1 || st == 6 || st == 8 || st == 12 || st == 13;
    if (stop != 0) {
        g.stop_requested = 1;
        if (steps) {
            runner_stop();
        } else {
            feed(E_STOP);
        }
    } else if (st == 8 || st == 12 || st == 13) {
        g_run.slot = s;
        run_list(kListC, std::size(kListC), -1);
    } else if (st == 1 || st == 6) {
        runner_abandon();
    } else {
        feed(E_END);
    }
    send_source(FEAT_TXS_NO_SOURCE);
    route_event(3, 0);
}

bool feat_tx_session_in_use(u32 source) {
    return source < FEAT_PTT_SOURCES && g.slots[source].in_use != 0;
}

void feat_txs_set_blocked_a(void) { g.blocked_a = 1; }
void feat_txs_set_blocked_b(u8 value) { g.blocked_b = value; }

u8 feat_txs_data_done(u8 id) {
    if (id == FEAT_TXS_NO_DATA || id != g_run.pending) {
        return 0;
    }
    g_run.pending = FEAT_TXS_NO_DATA;
    runner_feed(R_STEP_DONE);
    return 1;
}

void feat_txs_load_location_config(u16 instance) {
    g_loc = LocationTrigger{};
    const u32 fields[3] = {0x0E, 0x0F, 0x10};
    for (u32 c = 0; c < 3; ++c) {
        g_loc.mode[c] = static_cast<u16>(feat_cfg_or(db_field_id(1, 0x45, fields[c]), instance, 2));
    }
    g_loc.min_interval_ms = feat_cfg_or(db_field_id(1, 0x45, 0x14), instance, 30) * 1000;
}

u32 feat_txs_state_for_tests(void) { return g_machine.state; }
u32 feat_txs_current_for_tests(void) { return g.current; }
