// features/feat_emerg.cpp
#include "features/feat_emerg.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_alarm.h"
#include "features/feat_cfg.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_inhibit.h"
#include "features/feat_radio_event.h"
#include "features/feat_tsm.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_head.h"

namespace {

enum : s32 {
    EVLOG_UNEXPECTED = 589,
    EVLOG_SERVICE_WORD = 371,
    EVLOG_REFUSED = 592,       // (action or type, node << 8 | sub)
    EVLOG_FOREIGN_CANCEL = 593,  // (node << 8 | sub, source node)
};

constexpr u32 FIELD_COUNTDOWN = db_field_id(1, 0x26, 0x31);  // u16 seconds
constexpr u32 API_SUB = 6;
constexpr u8 LINE_NODE = 6;  // the line module's reports name node 6, sub-address 1
constexpr u8 LINE_SUB = 1;

FeatEmergOps g_ops{};
TableStateMachine g_machine{};
u32 g_current_event = FEAT_EMERG_EVENTS + 1;
EmergencyRecord g_record{};
u32 g_mask = 0;
u8 g_event4_value = 0;
bool g_foreign_cancel = false;  // the last request was a cancel from an untrusted sender
Timer *g_countdown = nullptr;
u32 g_status_log[8];
u32 g_status_count = 0;

void log_status(u32 code) { g_status_log[g_status_count++ % 8] = code; }

// ---- the machine's table ---------------------------------------------------------------------

constexpr u32 NS = FEAT_EMERG_STATES;
constexpr u32 NE = FEAT_EMERG_EVENTS;
constexpr u32 I = tsm_ignore(NS);
constexpr u32 U = tsm_unexpected(NS);
constexpr u32 X = tsm_impossible(NS);

struct Row {
    u32 w[NE];
};

// Builds a row: every event unexpected, then the listed transitions, ignores and impossibles.
struct Tr {
    u32 event;
    u32 next;
};
template <std::size_t A, std::size_t B, std::size_t C>
constexpr Row row(const Tr (&tr)[A], const u32 (&ign)[B], const u32 (&imp)[C]) {
    Row r{};
    for (u32 &w : r.w) {
        w = U;
    }
    for (const Tr &t : tr) {
        r.w[t.event] = t.next;
    }
    for (u32 e : ign) {
        if (e < NE) {
            r.w[e] = I;
        }
    }
    for (u32 e : imp) {
        if (e < NE) {
            r.w[e] = X;
        }
    }
    return r;
}
constexpr u32 NONE[1] = {NE};

constexpr Row kRows[NS] = {
    /* 0 */ row({{0, 2}, {15, 17}}, {1, 2, 9}, {6, 11}),
    /* 1 */ row({{1, 5}}, {9}, {6, 11}),
    /* 2 */ row({{2, 3}, {12, 14}}, {1, 8, 9, 10}, {6, 11}),
    /* 3 */ row({{0, 2}, {3, 1}, {4, 4}, {12, 14}}, {1, 9}, {6, 11}),
    /* 4 */ row({{0, 2}, {5, 0}, {12, 14}}, {1, 9}, {6, 11}),
    /* 5 */ row({{0, 2}, {7, 6}, {8, 16}, {12, 14}}, {1, 9}, {6, 11}),
    /* 6 */ row({{0, 2}, {8, 7}, {12, 14}}, {1, 9}, {6, 11}),
    /* 7 */ row({{0, 2}, {11, 12}, {12, 14}}, {1, 9}, {6}),
    /* 8 */ row({{13, 8}, {14, 9}}, {1, 9}, {6, 11}),
    /* 9 */ row({{0, 2}, {7, 10}, {9, 10}, {10, 7}, {12, 14}}, {1}, {6, 11}),
    /* 10 */ row({{0, 2}, {10, 11}, {12, 14}}, {1, 9}, {6, 11}),
    /* 11 */ row({{0, 2}, {11, 12}, {12, 14}}, {1, 9}, {6}),
    /* 12 */ row({{0, 2}, {7, 13}, {9, 13}, {12, 14}}, {1}, {6, 11}),
    /* 13 */ row({{0, 2}, {6, 9}, {12, 14}}, {1, 9}, {11}),
    /* 14 */ row({{2, 15}}, {1, 8, 9, 10}, {6, 11}),
    /* 15 */ row({{5, 0}}, {1, 9, 12}, {6, 11}),
    /* 16 */ row({{6, 9}, {13, 8}}, {1, 9}, {11}),
    /* 17 */ row({{0, 2}, {12, 0}}, NONE, NONE),
};
static_assert(sizeof kRows == NS * NE * sizeof(u32));

// ---- helpers ---------------------------------------------------------------------------------

void feed(u32 event) { feat_emerg_feed(event); }

void post_accepted(void) {
    alignas(8) u8 m[8] = {};
    TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
    h->length = sizeof m;
    h->id = FEAT_EMERG_MSG_ACCEPTED;
    h->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_PERS, h);
}

// The countdown before an alarm, in ms (0: none).
u32 countdown_ms(void) {
    if (g_ops.countdown_ms != nullptr) {
        return g_ops.countdown_ms();
    }
    u32 seconds = 0;
    return feat_cfg_read(FIELD_COUNTDOWN, 0, &seconds) ? (seconds & 0xFFFF) * 1000u : 0;
}

bool inhibited(void) { return feat_inhibit_active(); }
bool started(void) { return feat_tsm_started(&g_machine); }
u32 state(void) { return g_machine.state; }

void store(u32 node, u32 sub) {
    g_record.requester_node = node;
    g_record.requester_sub = sub;
}
void report(u32 flag) {
    g_record.flags = static_cast<u16>((flag & 1) != 0 ? g_record.flags | FEAT_EMERG_F_REPORT
                                                        : g_record.flags & ~FEAT_EMERG_F_REPORT);
}

// A status to one requester, whatever the record's report flag: the answer to a refusal.
void post_status_to(u8 node, u8 sub, u32 status, u32 reason) {
    log_status(status);
    UiMessageBuf<FEAT_EMERG_STATUS_BYTES> m(FEAT_EMERG_MSG_STATUS);
    m.address(node, sub, board_local_platform(), board_local_sub_id());
    m.put32(FEAT_EMERG_ST_CODE, status);
    m.put16(FEAT_EMERG_ST_16, 16);
    m.put32(FEAT_EMERG_ST_REASON, reason);
    msg_send_copy(TASK_PERS, m.msg());
}

// ---- the countdown ---------------------------------------------------------------------------

void countdown_expired(void) {
    if (state() != FEAT_EMERG_COUNTDOWN) {
        return;  // stopped while the expiry was on its way
    }
    (void)feat_emerg_request(g_record.type, g_record.requester_node, g_record.requester_sub,
                             EMERG_SOURCE_CONFIRMED, 1);
}

void countdown_expiry(void) { msg_post_call(TASK_PERS, [](void *) { countdown_expired(); }); }

void countdown_stopped(void) {
    if (state() != FEAT_EMERG_COUNTDOWN) {
        return;
    }
    feat_emerg_post_status(FEAT_EMERG_STATUS_ENDED, 0, 0, 1);
    feed(12);
}

// Stops a running countdown; its stop action runs first.
void countdown_stop(void) {
    if (g_countdown != nullptr && tmr_stop(g_countdown) != 0) {
        countdown_stopped();
    }
}

// ---- entry actions ---------------------------------------------------------------------------

void enter_idle(void) {
    if (g_countdown != nullptr) {
        (void)tmr_stop(g_countdown);  // the stop action acts only in the countdown state
    }
    g_mask = 0;
    g_record.type = 2;
    feat_radio_event_notify(9);
    if ((g_record.flags & FEAT_EMERG_F_SELECTED) != 0) {
        if (g_ops.group_release != nullptr) {
            g_ops.group_release(g_record.requester_node, g_record.requester_sub,
                                g_record.selected_extra);
        }
        g_record.flags = static_cast<u16>(g_record.flags & ~FEAT_EMERG_F_SELECTED);
    }
    feat_emerg_reset_record();
}

void enter_await_services(void) {
    if (g_mask == 0) {
        feed(1);
    }
}
void enter_preparing(void) { feat_emerg_cleanup_feed(0); }
void enter_starting(void) {
    g_record.reason = 4;
    feat_emerg_proc_enter();
}
void enter_start_failed(void) {
    if (g_record.type == FEAT_EMERG_CALL) {
        feed(0);  // a call is retried from the start, without a status
        return;
    }
    feat_emerg_post_status(g_event4_value == 0 ? FEAT_EMERG_STATUS_FAILED
                                               : FEAT_EMERG_STATUS_FAILED_VALUE,
                           0, 0, 4);
    feed(g_record.reason == 3 ? 12 : 5);
    if (g_ops.p25_emergency_stop != nullptr) {
        g_ops.p25_emergency_stop();
    }
}
void enter_ack_alarm(void) {
    feat_radio_event_notify(7);
    feat_ackalarm_start();
}
void enter_stopping_ack(void) {
    if (feat_ackalarm_stop()) {
        feed(8);
    }
}
void enter_alarm_phase_done(void) { feed(g_record.type == FEAT_EMERG_CALL ? 11 : 12); }
void enter_alarm_cycle(void) { feat_alarm_start(); }
void enter_stopping_cycle(void) {
    if (feat_alarm_stop()) {
        feed(10);
    }
}
void enter_after_cycle(void) { feed((g_record.flags & FEAT_EMERG_F_4000) != 0 ? 11 : 12); }
void enter_resume_held(void) {
    // The service client reports the held request's outcome later (events 7 and 9); without a
    // client there is nothing to resume: outcome 0 at once.
    if (g_ops.held_request_start == nullptr) {
        feed(9);
        return;
    }
    (void)g_ops.held_request_start();
}
void enter_after_resume(void) { feed((g_record.flags & FEAT_EMERG_F_4000) != 0 ? 6 : 12); }
void enter_cleanup(void) { feat_emerg_cleanup_feed(0); }
void enter_ending(void) { feat_emerg_end_feed(0); }
void enter_enter_cycle(void) { feed(6); }
void enter_countdown(void) {
    feat_emerg_post_status(FEAT_EMERG_STATUS_COUNTDOWN, 0, 0, 4);
    if (g_countdown == nullptr) {
        g_countdown = tmr_create_callback(countdown_expiry);
    }
    tmr_start(g_countdown, countdown_ms());
}

constexpr TsmEntryAction kEntry[NS] = {
    enter_idle,           enter_await_services, enter_preparing,        enter_starting,
    enter_start_failed,   enter_ack_alarm,      enter_stopping_ack,     enter_alarm_phase_done,
    nullptr,              enter_alarm_cycle,    enter_stopping_cycle,   enter_after_cycle,
    enter_resume_held,    enter_after_resume,   enter_cleanup,          enter_ending,
    enter_enter_cycle,    enter_countdown,
};

const TsmDefinition kDef = {NS, NE, &kRows[0].w[0], kEntry, EVLOG_UNEXPECTED, &g_current_event};

// After a start was posted: the target is checked at once and the network side started.
void after_start_posted(void) {
    if (feat_emerg_check_target(nullptr)) {
        if (g_ops.p25_emergency_start != nullptr) {
            g_ops.p25_emergency_start();
        }
        if (g_ops.ids_emerg_hook != nullptr) {
            g_ops.ids_emerg_hook();
        }
    }
}

// Stores the request, asks for reports, takes the type and posts the start.
u8 start(u32 type, u32 node, u32 sub, u32 rep) {
    store(node, sub);
    report(rep);
    g_record.type = type;
    post_accepted();
    after_start_posted();
    return 1;
}

// A request that ends what runs: event 12 with reason 1.
u8 end_running(u32 node, u32 sub) {
    store(node, sub);
    g_record.reason = 1;
    feed(12);
    return 1;
}

// Cancels are taken from this unit itself, the line module, the application interface and
// the registered control heads: (bytes 8, 9) name the requester and byte 10 the node that sent
// it.
bool cancel_sender_ok(const TaskMessage *m) {
    const u8 node = uimsg_u8(m, 8);
    const u8 sub = uimsg_u8(m, 9);
    const u8 from = uimsg_src_node(m);
    const u8 own = board_local_platform();
    if (from != own) {
        // A control head's own request: a head node the UI has registered.
        return uimsg_is_head_node(from) && g_ops.head_registered != nullptr &&
               g_ops.head_registered(from) != 0;
    }
    return node == own || (node == LINE_NODE && sub == LINE_SUB) || sub == API_SUB;
}

}  // namespace

void feat_emerg_set_ops(const FeatEmergOps *ops) { g_ops = ops != nullptr ? *ops : FeatEmergOps{}; }

void feat_emerg_init(void) {
    g_record.flags = 0;
    feat_tsm_start(&g_machine, &kDef, FEAT_EMERG_IDLE);
    feat_emerg_reset_record();
    feat_emerg_proc_reset();
    feat_ackalarm_reset();
    feat_alarm_reset();
    feat_emerg_end_reset();
    feat_emerg_cleanup_reset();
}

void feat_emerg_feed(u32 event) { feat_tsm_feed(&g_machine, &kDef, event); }

u8 feat_emerg_request(u32 type, u32 node, u32 sub, u32 source, u32 rep) {
    const bool confirmed = source == EMERG_SOURCE_CONFIRMED;
    // 1. Countdown first.
    if (type == FEAT_EMERG_ALARM && !confirmed && countdown_ms() != 0 && started() &&
        state() == FEAT_EMERG_IDLE) {
        store(node, sub);
        report(rep);
        g_record.type = FEAT_EMERG_ALARM;
        feed(15);
        return 1;
    }
    // 2. Machine not started.
    if (!started()) {
        if (type == FEAT_EMERG_CANCEL) {
            store(node, sub);
            if (g_record.reason == 4) {
                g_record.reason = 0;
            }
            feed(12);
            return 1;
        }
        if (type == FEAT_EMERG_ALARM) {
            store(node, sub);
            g_record.reason = 1;
            feed(12);
            return 1;
        }
    }
    // 3. Countdown running.
    if (started() && state() == FEAT_EMERG_COUNTDOWN) {
        if (!confirmed) {
            store(node, sub);
            g_record.reason = 1;
            countdown_stop();
            return 1;
        }
        if (type == FEAT_EMERG_CANCEL) {
            store(node, sub);
            if (g_record.reason == 4) {
                g_record.reason = 0;
            }
            feed(12);
            return 1;
        }
        if (inhibited()) {
            return 0;
        }
        return start(type, node, sub, rep);
    }
    const bool idle = started() && state() == FEAT_EMERG_IDLE;
    switch (type) {
    case FEAT_EMERG_CANCEL:  // 4.
        if (idle) {
            return 0;
        }
        store(node, sub);
        if (g_record.reason == 4) {
            g_record.reason = 0;
        }
        feed(12);
        return 1;
    case FEAT_EMERG_ALARM:  // 5.
        if (idle) {
            return inhibited() ? 0 : start(FEAT_EMERG_ALARM, node, sub, rep);
        }
        return end_running(node, sub);
    case FEAT_EMERG_CALL:  // 6.
        if (idle || (started() && state() == FEAT_EMERG_RESUME_HELD)) {
            return inhibited() ? 0 : start(FEAT_EMERG_CALL, node, sub, rep);
        }
        if (g_record.type == FEAT_EMERG_ALARM && !inhibited()) {
            return start(FEAT_EMERG_CALL, node, sub, rep);
        }
        return 0;
    default:
        evlog_record(EVLOG_REFUSED, SYS_HERE(), type, (node & 0xFF) << 8 | (sub & 0xFF));
        return 0;
    }
}

u8 feat_emerg_is_active(void) { return started() && state() != FEAT_EMERG_IDLE ? 1 : 0; }
u8 feat_emerg_is_ending(void) { return started() && state() == FEAT_EMERG_ENDING ? 1 : 0; }
u32 feat_emerg_get_type(void) { return g_record.type; }
u8 feat_emerg_in_acknowledged_alarm(void) { return 0; }

u8 feat_emerg_procedure_not_at_step7(void) {
    if (started() && state() == FEAT_EMERG_IDLE) {
        return 0;
    }
    return feat_emerg_proc_step() == 7 ? 0 : 1;
}

u8 feat_emerg_is_starting(void) {
    if (started() && state() == FEAT_EMERG_STARTING) {
        return 1;
    }
    return static_cast<u8>(feat_ackalarm_state_query() & 1);
}

void feat_emerg_post_status(u32 status, u8 value_a, u8 value_b, u32 reason) {
    if ((g_record.flags & FEAT_EMERG_F_REPORT) == 0) {
        return;
    }
    log_status(status);
    UiMessageBuf<FEAT_EMERG_STATUS_BYTES> m(FEAT_EMERG_MSG_STATUS);
    m.address(static_cast<u8>(g_record.requester_node), static_cast<u8>(g_record.requester_sub),
              board_local_platform(), board_local_sub_id());
    m.put32(FEAT_EMERG_ST_CODE, status);
    m.put16(FEAT_EMERG_ST_16, 16);
    m.put8(FEAT_EMERG_ST_VALUE_A, value_a);
    m.put32(FEAT_EMERG_ST_REASON, reason);
    m.put8(FEAT_EMERG_ST_VALUE_B, value_b);
    msg_send_copy(TASK_PERS, m.msg());
}

void feat_emerg_on_request_msg(const TaskMessage *message) {
    const u32 action = uimsg_u32(message, 12);
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    g_foreign_cancel = false;
    u32 type = FEAT_EMERG_ALARM;
    switch (action) {
    case 0:
    case 5:
        type = FEAT_EMERG_ALARM;
        break;
    case 1:
        type = feat_emerg_net_alarm_option() == 1 ? FEAT_EMERG_ALARM : FEAT_EMERG_CALL;
        break;
    case 2:
        type = FEAT_EMERG_CANCEL;
        if (!cancel_sender_ok(message)) {
            // Not answered: the sender is no one the radio takes orders from.
            evlog_record_input(EVLOG_FOREIGN_CANCEL, SYS_HERE(),
                               static_cast<u32>(node) << 8 | sub, uimsg_src_node(message));
            g_foreign_cancel = true;
            return;
        }
        break;
    case 3:
        if (feat_emerg_is_active() != 0) {
            return;
        }
        type = FEAT_EMERG_ALARM;
        break;
    case 4: {
        u16 target = 0;
        if (!feat_emerg_resolve_target(&target) || feat_emerg_is_active() != 0) {
            return;
        }
        type = feat_emerg_net_alarm_option() == 1 ? FEAT_EMERG_ALARM : FEAT_EMERG_CALL;
        break;
    }
    default:
        // An action nobody defined raises nothing: the requester is told.
        evlog_record(EVLOG_REFUSED, SYS_HERE(), action, static_cast<u32>(node) << 8 | sub);
        post_status_to(node, sub, FEAT_EMERG_STATUS_FAILED, 0);
        return;
    }
    // A raised alarm is the user's own request: the configured countdown lets a second press
    // take it back before it starts. Calls and cancels are confirmed.
    const u32 source = type == FEAT_EMERG_ALARM ? 0 : EMERG_SOURCE_CONFIRMED;
    if (feat_emerg_request(type, node, sub, source, 1) == 0) {
        // Refused (inhibited, a call over a call, a cancel while idle): the requester is told.
        evlog_record(EVLOG_REFUSED, SYS_HERE(), type, static_cast<u32>(node) << 8 | sub);
        post_status_to(node, sub,
                       type == FEAT_EMERG_CANCEL ? FEAT_EMERG_STATUS_ENDED : FEAT_EMERG_STATUS_FAILED,
                       0);
    }
}

void feat_emerg_on_service_msg(u32 word, u8 node, u8 sub) {
    if (started() && state() == FEAT_EMERG_IDLE) {
        const u8 o = feat_emerg_net_alarm_option();
        if ((word == 0 && o == 0) || (word == 13 && o == 1)) {
            (void)feat_emerg_request(FEAT_EMERG_ALARM, node, sub, EMERG_SOURCE_CONFIRMED, 0);
        } else if (word == 1 && o == 0) {
            (void)feat_emerg_request(FEAT_EMERG_CALL, node, sub, EMERG_SOURCE_CONFIRMED, 0);
        } else {
            evlog_record(EVLOG_SERVICE_WORD, SYS_HERE(), word, o);
        }
        return;
    }
    if (g_record.requester_sub == 4 && g_record.requester_node == node &&
        (word == 2 || word == 4 || word == 5)) {
        (void)feat_emerg_request(FEAT_EMERG_CANCEL, node, sub, EMERG_SOURCE_CONFIRMED, 0);
    }
}

void feat_emerg_on_mask_msg(const TaskMessage *message) {
    u32 m = 0;
    u8 s = 0;
    if (message->length >= 13) {
        std::memcpy(&m, reinterpret_cast<const u8 *>(message) + 8, 4);
        s = reinterpret_cast<const u8 *>(message)[12];
    }
    if (s != 0) {
        g_mask |= m;
    } else if ((g_mask & m) != 0) {
        g_mask &= ~m;
        if (g_mask == 0) {
            feed(1);
        }
    }
}

void feat_emerg_held_request_done(void) {
    if (!started()) {
        return;
    }
    if (state() == FEAT_EMERG_ALARM_CYCLE) {
        feat_alarm_continue();
    } else if (state() == FEAT_EMERG_ENDING) {
        feat_emerg_end_feed(1);
    }
}

u8 feat_emerg_net_alarm_option(void) {
    if (g_ops.net_alarm_option != nullptr) {
        return g_ops.net_alarm_option() != 0 ? 1 : 0;
    }
    return 0;
}

bool feat_emerg_handle_message(const TaskMessage *message) {
    switch (message->id) {
    case FEAT_EMERG_MSG_REQUEST:
        feat_emerg_on_request_msg(message);
        if (uimsg_u32(message, 12) == 2 && !g_foreign_cancel) {
            feat_emerg_end_feed(5);
        }
        return true;
    case FEAT_EMERG_MSG_ACCEPTED:
        feed(0);
        return true;
    case FEAT_EMERG_MSG_STARTED:
        feed(3);
        return true;
    case FEAT_EMERG_MSG_CLEANED:
        feed(2);
        return true;
    case FEAT_EMERG_MSG_NOT_GRANTED:
        feat_emerg_proc_fail(0);
        return true;
    case FEAT_EMERG_MSG_GRANTED:
        feat_emerg_on_grant();
        return true;
    case FEAT_EMERG_MSG_MASK:
        feat_emerg_on_mask_msg(message);
        return true;
    case FEAT_EMERG_MSG_ALARM_INTERVAL:
        feat_alarm_on_timer_a();
        return true;
    case FEAT_EMERG_MSG_ALARM_TX:
        feat_alarm_on_timer_b();
        return true;
    case FEAT_ACKALARM_MSG_TIMER:
        feat_ackalarm_timer_expired();
        return true;
    default:
        return false;
    }
}

EmergencyRecord *feat_emerg_record(void) { return &g_record; }

void feat_emerg_reset_record(void) {
    const u16 keep = static_cast<u16>(g_record.flags & FEAT_EMERG_F_REPORT);
    g_record.requester_node = 0;
    g_record.requester_sub = 0;
    g_record.target_channel = 0xFFFF;
    g_record.profile = 0xFFFF;
    g_record.type = 2;
    g_record.flags = keep;
    g_record.selected_value = 0xFFFF;
    g_record.selected_extra = 0xFFFF;
    g_record.end_behaviour = 0;
    g_record.reason = 4;
    g_record.alarm_report = 0;
}

void feat_emerg_set_event4_value(u8 value) { g_event4_value = value; }

u32 feat_emerg_state(void) { return started() ? state() : FEAT_EMERG_IDLE; }
u32 feat_emerg_state_for_tests(void) { return state(); }

u32 feat_emerg_statuses_for_tests(u32 *codes, u32 max) {
    const u32 kept = g_status_count < 8 ? g_status_count : 8;
    for (u32 i = 0; i < kept && i < max; ++i) {
        codes[i] = g_status_log[(g_status_count - kept + i) % 8];
    }
    return g_status_count;
}
