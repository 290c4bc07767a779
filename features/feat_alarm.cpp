// features/feat_alarm.cpp: the emergency's alarm cycle and the acknowledged-alarm procedure.
#include "features/feat_alarm.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_appf.h"
#include "features/feat_cfg.h"
#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_ptt.h"
#include "features/feat_opreg.h"
#include "features/feat_radio_event.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 kRadioEventFollowUp = 8;
constexpr u32 kDataClass1 = 1, kDataClass2 = 2;
constexpr u32 kDataType1 = 1, kDataType3 = 3, kDataType4 = 4;

struct Cycle {
    u32 state;
    u32 attempts;
    u8 location_due;
    u32 mode;
    u32 limit;
    u32 interval_ms;
    u32 tx_ms;
    u8 op = FEAT_ALARM_NO_OP;
    u8 data_id = FEAT_ALARM_NO_DATA;
    u8 held;
    u8 data1, data2, location, data0;
    u8 follow_up;
    u32 follow_up_ms;
    u8 suspended;
    bool stopping;  // inside feat_alarm_stop: its caller feeds the idle events
    bool idle_reached;
    Timer *a;
    Timer *b;
    Timer *c;
};
Cycle g{};
FeatAlarmOps g_ops{};

template <typename T>
T op_or(T (*fn)(void), T fallback) {
    return fn != nullptr ? fn() : fallback;
}

u32 profile(u32 field) {
    return feat_emerg_profile_value(feat_emerg_record()->profile, field);
}
void log_state(void) { evlog_record(FEAT_ALARM_EVLOG_STATE, SYS_HERE(), g.state, g.mode); }

void delete_timer(Timer **t) {
    if (*t != nullptr) {
        tmr_delete(t);
    }
}
void stop_timer(Timer *t) {
    if (t != nullptr) {
        (void)tmr_stop(t);
    }
}
bool timer_c_runs(void) { return g.c != nullptr && tmr_remaining_ms(g.c) != 0; }

void post_status3(void) {
    feat_emerg_post_status(FEAT_EMERG_STATUS_ALARM_TX, 0, feat_emerg_record()->alarm_report, 0);
}
void post_result(void) {
    const EmergencyRecord *r = feat_emerg_record();
    UiMessageBuf<FEAT_ALARM_RESULT_BYTES> m(FEAT_ALARM_MSG_RESULT);
    m.address(static_cast<u8>(r->requester_node), static_cast<u8>(r->requester_sub),
              board_local_platform(), board_local_sub_id());
    m.put32(12, 0);
    msg_send_copy(TASK_PERS, m.msg());
}

// The cycle is idle again: the controller (event 10) and the cleanup sequence (event 3) learn it,
// unless the stop that asked is still on the stack (its caller feeds them).
void idle_reached(void) {
    g.state = FEAT_ALARM_IDLE;
    if (g.stopping) {
        g.idle_reached = true;
        return;
    }
    feat_emerg_feed(10);
    feat_emerg_cleanup_feed(3);
}

void begin_attempt(void);
void next_attempt(void);
void follow_up(void);
void finish(void);
void close_attempt(void);
void data_steps(void);

void release_tx(void) {
    if (g.op != FEAT_ALARM_NO_OP && g.op < FEAT_OPREG_NONE) {
        feat_opreg_release(g.op);
    }
    g.held = 0;
    if (g_ops.audio_route_event != nullptr) {
        g_ops.audio_route_event(3, 0);
    }
}

void suspend_now(void) {
    g.state = FEAT_ALARM_SUSPENDED;
    if (g.held != 0) {
        release_tx();
    }
    stop_timer(g.a);
    stop_timer(g.b);
}

void end(void) {
    // The cycle's end is the end of its P25 alarms: an attempt still waiting for the network's
    // answer would go on repeating on the air, and the P25 side tells the emergency's end on.
    g.state = FEAT_ALARM_ENDING;
    delete_timer(&g.a);
    delete_timer(&g.b);
    delete_timer(&g.c);
    if (g.held != 0) {
        if (g_ops.p25_alarm_over != nullptr) {
            g_ops.p25_alarm_over();
        }
        release_tx();  // its answer finishes the cycle
    } else {
        if (g_ops.p25_alarm_over != nullptr) {
            g_ops.p25_alarm_over();
        }
        feat_alarm_tx_finished();
    }
}

void follow_up_wait(void) {
    g.state = FEAT_ALARM_FOLLOW_UP_WAIT;
    if (g.follow_up_ms != 0 && g.c != nullptr && !timer_c_runs()) {
        end();
    }
}

void follow_up_expiry(void) {
    msg_post_call(TASK_PERS, [](void *) { feat_alarm_followup_expired(); });
}

void follow_up(void) {
    g.state = FEAT_ALARM_FOLLOW_UP;
    feat_radio_event_notify(kRadioEventFollowUp);
    if (g.follow_up == 0) {
        end();
        return;
    }
    if (g.follow_up_ms != 0) {
        if (g.c == nullptr) {
            g.c = tmr_create_callback(follow_up_expiry);
        }
        if (!timer_c_runs()) {
            tmr_start(g.c, g.follow_up_ms);
        }
    }
    follow_up_wait();
}

void finish(void) {
    if (g.state == FEAT_ALARM_IDLE) {
        idle_reached();
    } else if ((g.state >= 1 && g.state <= 12) || g.state == FEAT_ALARM_SUSPENDED ||
               g.state == FEAT_ALARM_RESUMING) {
        follow_up();
    }
}

void next_attempt(void) {
    g.state = FEAT_ALARM_NEXT_ATTEMPT;
    stop_timer(g.b);
    g.state = FEAT_ALARM_INTERVAL;
    if (g.a != nullptr) {
        tmr_start(g.a, g.interval_ms);
    }
}

void decide(void) {
    if (timer_c_runs()) {
        follow_up();
    } else if (g.attempts < g.limit) {
        next_attempt();
    } else if (g.follow_up == 1 && feat_emerg_record()->type != FEAT_EMERG_CALL) {
        follow_up();
    } else {
        next_attempt();
    }
}

void begin_attempt(void) {
    g.state = FEAT_ALARM_ATTEMPT;
    if (g.mode == 2 && g.attempts >= g.limit) {
        finish();
        return;
    }
    post_status3();
    if (g.tx_ms == 0) {
        u32 none = 0;
        feat_alarm_tx_result(g.op, 0, &none);
        return;
    }
    if (g_ops.p25_alarm_start != nullptr) {
        g_ops.p25_alarm_start();
    } else {
        feat_alarm_tx_begin();
    }
}

void close_attempt(void) {
    g.state = FEAT_ALARM_ATTEMPT_DONE;
    ++g.attempts;
    if (g_ops.p25_alarm_over != nullptr) {
        g_ops.p25_alarm_over();
    }
    if (g.held != 0) {
        release_tx();  // feat_alarm_decide follows call control's 0x0C06
        return;
    }
    decide();
}

void final_data(void) {
    if (g.state != FEAT_ALARM_LOCATION) {
        fatal(g.state, 9, SYS_HERE());  // our own sequencing broke
    }
    g.state = FEAT_ALARM_FINAL_DATA;
    if (g.data2 != 0 && g_ops.send_data_message != nullptr) {
        g.data_id = g_ops.send_data_message(kDataType4);
        if (g.data_id != FEAT_ALARM_NO_DATA) {
            g.held = 1;
            return;
        }
    }
    close_attempt();
}

void location_done(void) {
    msg_post_call(TASK_PERS, [](void *) {
        if (g.state == FEAT_ALARM_LOCATION) {
            final_data();
        }
    });
}

bool send_type(u32 type) {
    if (g_ops.send_data_message == nullptr) {
        return false;
    }
    g.data_id = g_ops.send_data_message(type);
    return g.data_id != FEAT_ALARM_NO_DATA;
}
bool data_channel_free(u32 cls) {
    return g_ops.data_channel_free != nullptr && g_ops.data_channel_free(cls) != 0;
}

void data_steps(void) {
    for (;;) {
        switch (g.state) {
        case FEAT_ALARM_TX_STARTED:
            g.state = FEAT_ALARM_DATA_MESSAGE_1;
            if (g.data1 != 0 && g_ops.send_text_message != nullptr) {
                g.data_id = g_ops.send_text_message(feat_emerg_record()->target_channel);
                if (g.data_id != FEAT_ALARM_NO_DATA) {
                    return;
                }
            }
            continue;
        case FEAT_ALARM_DATA_MESSAGE_1:
            g.state = FEAT_ALARM_DATA_AFTER_1;
            if (g.data0 != 0 && data_channel_free(kDataClass2) && send_type(kDataType1)) {
                return;
            }
            continue;
        case FEAT_ALARM_DATA_AFTER_1:
            if (g.data2 != 0) {
                g.state = FEAT_ALARM_DATA_MESSAGE_3;
                if (send_type(kDataType3)) {
                    return;
                }
                continue;
            }
            g.state = FEAT_ALARM_AWAIT_TX_END;
            if (g.location_due != 0) {
                feat_alarm_on_timer_b();
            }
            return;
        case FEAT_ALARM_DATA_MESSAGE_3:
            g.state = FEAT_ALARM_AWAIT_TX_END;
            if (g.location_due != 0) {
                feat_alarm_on_timer_b();
            }
            return;
        case FEAT_ALARM_FINAL_DATA:
            g.held = 0;
            close_attempt();
            return;
        default:
            log_state();
            return;
        }
    }
}

void tx_started_cb(u32 slot, u32) { feat_alarm_tx_started(slot); }
void tx_result_cb(u32 slot, u32, u32 *result) { feat_alarm_tx_result(slot, 0, result); }
void tx_finished_cb(u32, u32) { feat_alarm_tx_finished(); }
constexpr CpOpOps kTxOps = {tx_started_cb, tx_result_cb, tx_finished_cb, tx_result_cb,
                            [](u32, u32) {}};

}  // namespace

void feat_alarm_set_ops(const FeatAlarmOps *ops) { g_ops = ops != nullptr ? *ops : FeatAlarmOps{}; }

void feat_alarm_reset(void) {
    delete_timer(&g.a);
    delete_timer(&g.b);
    delete_timer(&g.c);
    g = Cycle{};
}

void feat_alarm_start(void) {
    if (g.state != FEAT_ALARM_IDLE) {
        if (g.state == FEAT_ALARM_CONFIGURED ||
            (g.state >= FEAT_ALARM_FOLLOW_UP && g.state <= FEAT_ALARM_FOLLOW_UP_SUSPENDED)) {
            return;
        }
        log_state();
        return;
    }
    g.state = FEAT_ALARM_CONFIGURED;
    g.attempts = 0;
    g.held = 0;
    g.location_due = 0;
    g.mode = profile(0x07);
    g.follow_up = profile(0x1D) != 1 ? 1 : 0;
    g.follow_up_ms = (profile(0x1E) != 0 && g.follow_up == 1) ? profile(0x1F) * 60 * 1000 : 0;
    g.data1 = g.data2 = g.data0 = g.location = 0;
    if (g.mode != 0 || g.follow_up == 1) {
        g.data1 = profile(0x0B) != 0 ? 1 : 0;
        g.data2 = profile(0x0C) != 0 ? 1 : 0;
        g.data0 = profile(0x1B) != 0 ? 1 : 0;
        if (op_or(g_ops.data_status_available, u8{0}) == 0) {
            evlog_record(FEAT_ALARM_EVLOG_NO_DATA, SYS_HERE(), 0, 0);
            g.location = 0;
            g.data1 = 0;
        } else if (op_or(g_ops.network_kind_6, u8{0}) != 0) {
            g.data1 = 0;
        } else {
            g.location = op_or(g_ops.location_enabled, u8{0});
        }
    }
    if (g.mode == 0) {
        if (g.follow_up == 1) {
            post_status3();
            finish();
        } else {
            end();
        }
        return;
    }
    g.limit = profile(0x08);
    g.interval_ms = profile(0x09) * 1000;
    g.tx_ms = profile(0x0A) * 1000;
    delete_timer(&g.a);
    delete_timer(&g.b);
    g.a = tmr_create_message_to(FEAT_EMERG_MSG_ALARM_INTERVAL, TASK_PERS);
    g.b = tmr_create_message_to(FEAT_EMERG_MSG_ALARM_TX, TASK_PERS);
    EmergencyRecord *r = feat_emerg_record();
    if ((r->flags & FEAT_EMERG_F_0100) != 0) {
        feat_emerg_post_status((r->flags & FEAT_EMERG_F_0080) != 0 ? FEAT_EMERG_STATUS_CYCLE_ACKED
                                                                   : FEAT_EMERG_STATUS_CYCLE,
                               0, r->alarm_report, 0);
        r->flags |= FEAT_EMERG_F_0080;
    }
    if (op_or(g_ops.held_request_start, u8{0}) != 0) {
        return;  // the controller follows the client's outcome (feat_alarm_continue)
    }
    if (g.suspended != 0) {
        suspend_now();
    } else {
        begin_attempt();
    }
}

bool feat_alarm_stop(void) {
    if (g.state == FEAT_ALARM_IDLE) {
        return true;
    }
    if (g.state == FEAT_ALARM_ENDING) {
        return false;
    }
    g.stopping = true;
    g.idle_reached = false;
    end();
    g.stopping = false;
    return g.idle_reached;
}

bool feat_alarm_idle(void) { return g.state == FEAT_ALARM_IDLE; }

void feat_alarm_continue(void) {
    if (g.state != FEAT_ALARM_CONFIGURED) {
        return;
    }
    if (g.suspended != 0) {
        suspend_now();
    } else {
        begin_attempt();
    }
}

void feat_alarm_suspend(u32 hold) {
    g.suspended = 1;
    if (g.state == FEAT_ALARM_IDLE) {
        return;
    }
    if (hold != 0) {
        g.op = FEAT_ALARM_NO_OP;  // the transmit session took the transmission over
        g.held = 0;
    }
    if (g.state >= FEAT_ALARM_ATTEMPT && g.state <= FEAT_ALARM_INTERVAL) {
        suspend_now();
    } else if (g.state == FEAT_ALARM_FOLLOW_UP_WAIT) {
        g.state = FEAT_ALARM_FOLLOW_UP_SUSPENDED;
    }
}

void feat_alarm_resume(void) {
    g.suspended = 0;
    if (g.state == FEAT_ALARM_IDLE) {
        return;
    }
    feat_emerg_end_set_flag_a();
    if (g.state == FEAT_ALARM_FOLLOW_UP_SUSPENDED) {
        follow_up_wait();
    } else if ((feat_emerg_record()->flags & FEAT_EMERG_F_0200) != 0) {
        finish();
    } else if (g.state == FEAT_ALARM_SUSPENDED) {
        g.state = FEAT_ALARM_RESUMING;
        if (g.held != 0) {
            release_tx();
        } else {
            feat_alarm_tx_finished();
        }
    }
}

u32 feat_alarm_open_query(u32 *waiting) {
    *waiting = g.held != 0 && g.state == FEAT_ALARM_ATTEMPT ? 1 : 0;
    return g.held != 0 ? g.op : FEAT_ALARM_NO_OP;
}

void feat_alarm_on_timer_a(void) {
    if (g.state == FEAT_ALARM_INTERVAL) {
        begin_attempt();
    }
}

void feat_alarm_on_timer_b(void) {
    if (g.state >= FEAT_ALARM_ATTEMPT && g.state <= FEAT_ALARM_DATA_MESSAGE_3) {
        g.location_due = 1;
        return;
    }
    if (g.state != FEAT_ALARM_AWAIT_TX_END) {
        log_state();
        return;
    }
    g.state = FEAT_ALARM_LOCATION;
    g.location_due = 0;
    if (op_or(g_ops.network_type, u32{0}) == 3) {
        final_data();
        return;
    }
    if (g.location != 0 && op_or(g_ops.location_ready, u8{0}) != 0 &&
        g_ops.request_location != nullptr) {
        if (op_or(g_ops.net_mode_one, u8{0}) != 0 && g.held != 0) {
            release_tx();
        }
        if (g_ops.request_location(location_done) != 0) {
            return;
        }
    }
    final_data();
}

void feat_alarm_tx_begin(void) {
    g.held = 1;
    if (g_ops.emergency_route != nullptr) {
        g_ops.emergency_route();
    }
    g.op = static_cast<u8>(feat_post_cp_op_1804(0, &kTxOps, 0, 0, FEAT_ALARM_TX_VALUE));
    if (g.b != nullptr) {
        tmr_start(g.b, g.tx_ms);
    }
}

void feat_alarm_tx_started(u32 id) {
    if (id != g.op) {
        return;
    }
    if (g.state == FEAT_ALARM_ATTEMPT) {
        g.state = FEAT_ALARM_TX_STARTED;
        if (g.data0 != 0 && data_channel_free(kDataClass1) && send_type(kDataType1)) {
            // the data step goes on with its completion
        } else {
            data_steps();
        }
    }
    feat_emerg_end_set_flag_a();
}

void feat_alarm_tx_result(u32 id, u32, u32 *result) {
    g.held = 0;
    if (id != g.op) {
        return;
    }
    if ((g.state >= FEAT_ALARM_TX_STARTED && g.state <= FEAT_ALARM_NEXT_ATTEMPT) ||
        g.state >= FEAT_ALARM_SUSPENDED) {
        log_state();
        return;
    }
    if (g.state != FEAT_ALARM_ATTEMPT) {
        return;
    }
    if ((*result & FEAT_ALARM_COUNTED_BITS) != 0) {
        ++g.attempts;
    }
    post_result();
    next_attempt();
}

void feat_alarm_tx_finished(void) {
    g.held = 0;
    switch (g.state) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 12: case 17:
        next_attempt();
        return;
    case FEAT_ALARM_ENDING:
        idle_reached();
        return;
    default:
        return;
    }
}

u8 feat_alarm_data_done(u8 id) {
    if (id == FEAT_ALARM_NO_DATA || id != g.data_id) {
        return 0;
    }
    g.data_id = FEAT_ALARM_NO_DATA;
    if (g.state == FEAT_ALARM_TX_STARTED || g.state == FEAT_ALARM_DATA_AFTER_1 ||
        g.state == FEAT_ALARM_DATA_MESSAGE_3 || g.state == FEAT_ALARM_FINAL_DATA) {
        data_steps();
    }
    return 1;
}

u8 feat_alarm_data1_done(u8 id) {
    if (id == FEAT_ALARM_NO_DATA || id != g.data_id || g.state != FEAT_ALARM_DATA_MESSAGE_1) {
        return 0;
    }
    g.data_id = FEAT_ALARM_NO_DATA;
    data_steps();
    return 1;
}

void feat_alarm_decide(void) {
    if (g.state == FEAT_ALARM_ATTEMPT_DONE) {
        decide();
    }
}

void feat_alarm_followup_expired(void) {
    if (g.state != FEAT_ALARM_FOLLOW_UP_SUSPENDED && g.state != FEAT_ALARM_IDLE &&
        g.state != FEAT_ALARM_ENDING) {
        end();
    }
}

void feat_alarm_p25_ended(u32 result) {
    u32 word = result;
    feat_alarm_tx_result(g.op, 0, &word);
}

u32 feat_alarm_state(void) { return g.state; }
u32 feat_alarm_attempts(void) { return g.attempts; }

// ---------------------------------------------------------------------------------------------
// The acknowledged-alarm procedure.

namespace {

struct AckAlarm {
    u32 state;
    u32 attempts;
    u8 request_pending;
    u8 time_saved;
    u32 max_attempts;
    u32 interval_ms;
    u32 mode;
    u8 waiting;
    u8 acknowledged;
    u8 net_mode_one;
    u8 report_location;
    u32 start_ms;  // the start on a trunked network (type 3); 0 otherwise
    u32 remaining_ms;
    bool timer_running;
    bool stopping;
    bool finished;
    Timer *timer;
    FeatAlarmRequestBlock block;
    u32 context;
    u16 target;
};
AckAlarm k{};
FeatAckAlarmOps k_ops{};

void ack_precondition(void) {
    evlog_record(FEAT_ACKALARM_EVLOG_PRECONDITION, SYS_HERE(), k.state, k.attempts);
}

void ack_finish(void) {
    k.state = FEAT_ACKALARM_IDLE;
    k.waiting = 0;
    feat_ptt_set_exclusive(0);
    if (k.stopping) {
        k.finished = true;  // the stop's caller feeds the controller
        return;
    }
    feat_emerg_feed(8);
    feat_emerg_cleanup_feed(2);
}

void ack_stop_with(u32 flag) {
    k.state = FEAT_ACKALARM_STOPPING;
    if (k_ops.stop_callalert != nullptr) {
        k_ops.stop_callalert();
    }
    EmergencyRecord *r = feat_emerg_record();
    const bool bit7 = (r->flags & FEAT_EMERG_F_0100) != 0 ? flag != 0 : true;
    r->flags = static_cast<u16>(bit7 ? r->flags | FEAT_EMERG_F_0080 : r->flags & ~FEAT_EMERG_F_0080);
    if (k.timer != nullptr) {
        tmr_delete(&k.timer);
    }
    k.timer_running = false;
    ack_finish();  // no request slot is held here: the request side answers through its result
}

void ack_send(void);

void ack_wait(void) {
    k.state = FEAT_ACKALARM_WAITING;
    k.request_pending = 0;
    feat_ptt_set_exclusive(0);
    if (k.acknowledged != 0) {
        feat_appc_poll();
        return;
    }
    const u32 type = k_ops.network_type != nullptr ? k_ops.network_type() : 0;
    if (type == 3 && k.mode == 2 && k.attempts >= k.max_attempts) {
        ack_stop_with(0);
        return;
    }
    k.waiting = 1;
    const u8 pending = k_ops.cp_event_pending != nullptr ? k_ops.cp_event_pending() : 0;
    if (pending != 0 || feat_opreg_busy() != 0) {
        k.state = FEAT_ACKALARM_PAUSED;
        return;
    }
    u32 ms = k.interval_ms;
    if (k.time_saved != 0) {
        ms = k.remaining_ms;
        k.time_saved = 0;
    }
    if (k.timer == nullptr) {
        k.timer = tmr_create_message_to(FEAT_ACKALARM_MSG_TIMER, TASK_PERS);
    }
    tmr_start(k.timer, ms);
    k.timer_running = true;
}

void ack_retry(void) {
    if (k.state == FEAT_ACKALARM_SENDING) {
        ++k.attempts;
        ack_wait();
        return;
    }
    ack_precondition();
}

void ack_location_done_call(void *) {
    if (k.state == FEAT_ACKALARM_ANSWERED) {
        ack_wait();
    }
}
void ack_location_done(void) { msg_post_call(TASK_PERS, ack_location_done_call); }

void ack_acknowledged(void) {
    if (k.state == FEAT_ACKALARM_SENDING) {
        k.state = FEAT_ACKALARM_ANSWERED;
        if (k.mode == 2) {
            ++k.attempts;
        }
        k.request_pending = 0;
        const u32 type = k_ops.network_type != nullptr ? k_ops.network_type() : 0;
        if (type != 3 && k.report_location != 0 && k_ops.location_ready != nullptr &&
            k_ops.location_ready() != 0 && k_ops.request_location != nullptr &&
            k_ops.request_location(ack_location_done) != 0) {
            return;  // the wait follows the report
        }
        ack_wait();
        return;
    }
    if (k.state == FEAT_ACKALARM_STOPPING) {
        ack_finish();
    }
}

void ack_alert_result_call(void *payload) {
    int result = 0;
    std::memcpy(&result, payload, sizeof result);
    if (k.state != FEAT_ACKALARM_SENDING) {
        return;  // the procedure moved on (stopped) while the result was on its way
    }
    if (result == 2) {
        const u8 final_refusal = k_ops.refusal_final != nullptr ? k_ops.refusal_final() : 1;
        if (final_refusal != 0) {
            ack_stop_with(0);
        } else {
            ack_retry();
        }
        return;
    }
    // An answer that is not a refusal is an answered attempt: acknowledged only when positive.
    k.acknowledged = result == 0 ? 1 : 0;
    ack_acknowledged();
    feat_emerg_end_set_flag_b();
}
void ack_alert_result(int result) {
    void *p = msg_alloc_call(TASK_PERS, ack_alert_result_call, sizeof result);
    std::memcpy(p, &result, sizeof result);
    msg_post(TASK_PERS);
}

void ack_request_result(u32 first_word) {
    if (k.state != FEAT_ACKALARM_SENDING) {
        return;
    }
    if (first_word == 0) {
        ack_acknowledged();
    } else {
        k.request_pending = 0;
        ack_retry();
    }
}

void ack_send(void) {
    k.state = FEAT_ACKALARM_SENDING;
    if (k.mode == 2 && k.attempts >= k.max_attempts) {
        ack_stop_with(0);
        return;
    }
    if (k.net_mode_one != 0) {
        const u32 type = k_ops.network_type != nullptr ? k_ops.network_type() : 0;
        const u32 flag = k.mode == 2 ? ((type == 3 || k.max_attempts != 1) ? 1 : 0) : 1;
        k.request_pending = 0;
        k.acknowledged = 0;
        k.waiting = 0;
        if (k_ops.send_callalert != nullptr) {
            k_ops.send_callalert(flag, ack_alert_result);
        } else {
            ack_alert_result(2);
        }
        return;
    }
    u16 resolved = 0xFFFF;
    (void)feat_emerg_resolve_target(&resolved);
    if (k_ops.post_request == nullptr) {
        ack_stop_with(0);
        return;
    }
    k.request_pending = 1;
    feat_ptt_set_exclusive(1);
    if (k_ops.post_request(ack_request_result, &k.block, resolved, k.target, k.context) == 0) {
        k.request_pending = 0;
        ack_retry();
    }
}

}  // namespace

void feat_ackalarm_set_ops(const FeatAckAlarmOps *ops) {
    k_ops = ops != nullptr ? *ops : FeatAckAlarmOps{};
}

void feat_ackalarm_reset(void) {
    if (k.timer != nullptr) {
        tmr_delete(&k.timer);
    }
    k = AckAlarm{};
}

void feat_ackalarm_start(void) {
    if (k.state != FEAT_ACKALARM_IDLE) {
        ack_precondition();
        return;
    }
    k.state = FEAT_ACKALARM_STARTING;
    k.attempts = 0;
    k.request_pending = k.time_saved = k.waiting = k.acknowledged = 0;
    EmergencyRecord *r = feat_emerg_record();
    const u16 channel = r->target_channel;
    k.mode = feat_emerg_profile_value(r->profile, 0x04);
    const u8 class7 = k_ops.kind_class_7 != nullptr ? k_ops.kind_class_7(channel) : 0;
    k.net_mode_one = k_ops.net_mode_one != nullptr ? k_ops.net_mode_one() : 0;
    const u32 type = k_ops.network_type != nullptr ? k_ops.network_type() : 0;
    k.start_ms = type == 3 ? static_cast<u32>(sys_time_ms()) : 0;
    if (k.mode == 0 || (class7 != 0 && k.net_mode_one == 0)) {
        ack_stop_with(1);
        return;
    }
    const u16 network = k_ops.channel_network != nullptr ? k_ops.channel_network(channel) : 0;
    if (network == 0xFFFF) {
        ack_precondition();
        ack_stop_with(0);
        return;
    }
    k.max_attempts = feat_emerg_profile_value(r->profile, 0x05);
    k.interval_ms = feat_emerg_profile_value(r->profile, 0x06);
    const u32 kind = k_ops.system_kind != nullptr ? k_ops.system_kind(network) : 0;
    k.report_location = kind != 6 && k_ops.report_location != nullptr
                            ? static_cast<u8>(k_ops.report_location(network) != 0 ? 1 : 0)
                            : 0;
    // The alarm request block; the radio services prepare its context unless the network's
    // system kind is 4 or 6.
    const u16 target_channel = static_cast<u16>(feat_cfg_or(db_field_id(1, 0x07, 0x01), channel, channel));
    k.target = channel;
    k.block.kind = 5;
    k.block.channel_value = static_cast<u16>(feat_cfg_or(db_field_id(1, 0x05, 0x20), target_channel, 0));
    k.block.a = 100;
    k.block.b = 0;
    k.block.flags = static_cast<u8>((r->flags & FEAT_EMERG_F_1000) != 0 ? k.block.flags & 0x7F
                                                                          : k.block.flags | 0x80);
    k.context = 0;
    if (kind != 4 && kind != 6 && k_ops.alarm_prepare != nullptr) {
        k.context = k_ops.alarm_prepare(channel, &k.block);
    }
    // Bit 8: the alarm's acknowledge counts only by the answer (mode one, or the network's
    // system kind says so).
    bool bit8 = k.net_mode_one != 0;
    if (!bit8) {
        if (kind == 1) {
            bit8 = feat_cfg_or(db_field_id(1, 0x15, 0x13), network, 0) != 0;
        } else if (kind == 4) {
            bit8 = feat_cfg_or(db_field_id(1, 0x15, 0x41), network, 0) != 0;
        } else {
            bit8 = kind == 6;
        }
    }
    r->flags = static_cast<u16>(bit8 ? r->flags | FEAT_EMERG_F_0100 : r->flags & ~FEAT_EMERG_F_0100);
    ack_send();
}

bool feat_ackalarm_stop(void) {
    if (k.state == FEAT_ACKALARM_IDLE) {
        return true;
    }
    if (k.state >= FEAT_ACKALARM_STOPPING) {
        return false;
    }
    k.stopping = true;
    k.finished = false;
    ack_stop_with(0);
    k.stopping = false;
    return k.finished;
}

u32 feat_ackalarm_state_query(void) { return k.state == FEAT_ACKALARM_STARTING ? 1 : 0; }

void feat_ackalarm_timer_expired(void) {
    k.timer_running = false;
    if (k.state == FEAT_ACKALARM_WAITING) {
        ack_send();
    }
}

void feat_ackalarm_pause_if_waiting(void) {
    if (k.state != FEAT_ACKALARM_WAITING) {
        return;
    }
    k.state = FEAT_ACKALARM_PAUSED;
    if (k.timer != nullptr && k.timer_running) {
        k.remaining_ms = tmr_remaining_ms(k.timer);
        k.time_saved = 1;
        (void)tmr_stop(k.timer);
        k.timer_running = false;
    }
}

void feat_ackalarm_resume(void) {
    if (k.state == FEAT_ACKALARM_PAUSED) {
        ack_wait();
    }
}

void feat_appc_poll(void) {
    if (k.state >= FEAT_ACKALARM_STARTING && k.state <= FEAT_ACKALARM_PAUSED) {
        ack_stop_with(1);
    }
}

u8 feat_appc_get_state(void) { return k.waiting; }
u32 feat_ackalarm_attempts_left(void) {
    return k.mode == 2 && k.max_attempts > k.attempts ? k.max_attempts - k.attempts : 0;
}
// Sending its first attempts on a trunked network in mode one, within a second of the start.
u8 feat_ackalarm_just_started(void) {
    if (k.start_ms == 0) {
        return 0;
    }
    if (k.net_mode_one != 0 && k.state == FEAT_ACKALARM_SENDING &&
        static_cast<u32>(sys_time_ms()) - k.start_ms <= 999) {
        return 1;
    }
    k.start_ms = 0;
    return 0;
}
u32 feat_ackalarm_state(void) { return k.state; }
u32 feat_ackalarm_attempts(void) { return k.attempts; }
