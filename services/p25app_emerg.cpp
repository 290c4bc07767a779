// services/p25app_emerg.cpp
#include "services/p25app_emerg.h"

#include <atomic>
#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_ctx.h"
#include "features/feat_alarm.h"
#include "features/feat_emerg.h"
#include "features/feat_p25calls.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/loc_emg.h"
#include "net/dsvc_access.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/services/svc_alert.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_group.h"
#include "services/ids_secure.h"
#include "services/p25app_data.h"
#include "services/p25app_ready.h"
#include "services/p25app_slots.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

// ---- state ------------------------------------------------------------------------------------

struct Alarm {
    u32 state;
    u8 started;
    u8 first_report = 1;
    Timer *repeat;
    std::atomic<u32> gen;
    u16 period_ms = EMALARM_DEFAULT_PERIOD_MS;
    DsvcClient access;
    u16 user;
    u8 cycle_waits;  // an attempt of the emergency's alarm cycle waits for this alarm's outcome
};

struct CallRequest {
    u32 state;
    Timer *window;
    Timer *retry;
    u16 user;
};

struct Emergency {
    u8 requested;
    u8 on;
    Alarm alarm;
    CallRequest call;
};
Emergency g;

u32 field_of(u32 field, u16 instance, u8 width) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, width, false, false);
}

u32 network_field(u32 field, u8 width) { return field_of(field, chan_get_network_index(), width); }

// A field of the current network's emergency profile (the network's 0x11524 names it).
u32 profile_field(u32 field, u8 width) {
    return field_of(field, static_cast<u16>(network_field(0x11524, 16)), width);
}

// A message to a task: the head (length, id), then big-endian fields; copied by the runtime.
template <u32 N>
struct Msg {
    alignas(8) u8 b[N] = {};
    explicit Msg(MessageId id) {
        TaskMessage *m = reinterpret_cast<TaskMessage *>(b);
        *m = TaskMessage{static_cast<u16>(N), id, 0};
    }
    const TaskMessage *head() const { return reinterpret_cast<const TaskMessage *>(b); }
};

// ---- alarm ------------------------------------------------------------------------------------

void alarm_reset(void) {
    g.alarm.state = EMALARM_IDLE;
    ++g.alarm.gen;
    if (g.alarm.repeat != nullptr) {
        tmr_delete(&g.alarm.repeat);
    }
    g.alarm.first_report = 1;
}

void alarm_start_step(void) {
    g.alarm.state = EMALARM_REQUESTING;
    p25app_emergency_post(1);
    loc_emg_state_event(0, nullptr);
    dsvc_post_client_request(&g.alarm.access, EMALARM_ACCESS_PRIORITY);
}

void repeat_check(void *payload) {
    u32 gen = 0;
    std::memcpy(&gen, payload, sizeof gen);
    if (gen != g.alarm.gen.load()) {
        return;
    }
    if (g.alarm.state == EMALARM_SENT || g.alarm.state == EMALARM_ACKNOWLEDGED) {
        alarm_start_step();
    }
}
void repeat_alarm(void) {
    const u32 gen = g.alarm.gen.load();
    void *p = msg_alloc_call(TASK_PERS, repeat_check, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

void alarm_sent(int) { svc_stop_callalert(); }

void report_done(u8 failed) {
    if (g.alarm.state != EMALARM_REQUESTING) {
        return;
    }
    dsvc_post_client_release(&g.alarm.access);
    if (failed == 0) {
        Msg<P25APP_EMERGENCY_REPORTED_LEN> m(P25APP_MSG_EMERGENCY_REPORTED);
        be32_put(m.b + 4, 0x7E);
        m.b[8] = m.b[10] = board_local_platform();
        m.b[9] = m.b[11] = 2;
        be32_put(m.b + 16, 2);
        msg_send_copy(TASK_PERS, m.head());
    }
    g.alarm.state = EMALARM_SENT;
    svc_send_callalert(0, 1, alarm_sent);
    if (g.alarm.repeat == nullptr) {
        g.alarm.repeat = tmr_create_callback(repeat_alarm);
    }
    ++g.alarm.gen;
    tmr_start_periodic(g.alarm.repeat, g.alarm.period_ms);
}

void access_granted(void) {
    msg_post_call(TASK_PERS, [](void *) {
        loc_queue_report_simple(0, report_done, LOC_QUEUE_MODE_ALARM);
        g.alarm.first_report = 0;
    });
}
void access_preempted(void) {}
void access_refused(void) {
    msg_post_call(TASK_PERS, [](void *) { report_done(1); });
}

void trigger(u32 flag) {
    if (flag != 0) {
        if (g.alarm.state != EMALARM_IDLE) {
            return;
        }
        u16 network = 0;
        if (feat_get_current_network(&network) != 0) {
            g.alarm.period_ms = p25app_alarm_period_of(profile_field(0x13506, 16));
        }
        alarm_start_step();
        return;
    }
    if (g.alarm.state >= EMALARM_REQUESTING && g.alarm.state <= EMALARM_CANCELLED) {
        g.alarm.state = EMALARM_CANCELLED;
        g.alarm.cycle_waits = 0;  // no outcome follows
        loc_emg_state_event(1, nullptr);
        p25app_emergency_post(0);
        alarm_reset();
    }
}

void report_status_call(void *payload) {
    if (g.alarm.state >= EMALARM_REQUESTING && g.alarm.state <= EMALARM_CANCELLED) {
        p25app_alarm_result(static_cast<const EmergencyAlarmResult *>(payload));
    }
}

// The emergency report a unit asked for carries the unit; once it was sent, the location side
// tells the alarm's status client (the alarm's result).
void unit_request(u32 unit_id, u32) { loc_queue_report_simple(unit_id, nullptr, LOC_QUEUE_MODE_UNIT); }

void ended(const void *record) {
    p25app_alarm_result(static_cast<const EmergencyAlarmResult *>(record));
}

// The alarm cycle runs on (an attempt, its transmission or the wait for the next one): its
// per-attempt alarms are not the end of the emergency.
bool cycle_goes_on(void) {
    const u32 s = feat_alarm_state();
    return s != FEAT_ALARM_IDLE && s != FEAT_ALARM_CONFIGURED && s != FEAT_ALARM_ENDING;
}

// The alarm cycle's attempt is still waiting for this alarm's outcome (it has no transmission).
bool cycle_attempt_waits(void) {
    u32 waiting = 0;
    return g.alarm.cycle_waits != 0 && feat_alarm_state() == FEAT_ALARM_ATTEMPT &&
           feat_alarm_open_query(&waiting) == FEAT_ALARM_NO_OP;
}

void ack_call(void *) {
    if (g.alarm.state >= EMALARM_REQUESTING && g.alarm.state <= EMALARM_CANCELLED) {
        g.alarm.state = EMALARM_ACKNOWLEDGED;
        // The network answered: the cycle's attempt may open its timed transmission, once; the
        // repeats and their acknowledges that follow belong to the same attempt.
        if (cycle_attempt_waits()) {
            g.alarm.cycle_waits = 0;
            feat_alarm_tx_begin();
        }
    }
}
void ack_handler(const SignallingMessage *) { msg_post_call(TASK_PERS, ack_call); }

// ---- call request -----------------------------------------------------------------------------

void completion(const DsvcServiceResult *result);

void request_step(void *) {
    if (g.call.retry != nullptr) {
        tmr_delete(&g.call.retry);
    }
    if (g.call.state != EMCALL_RETRY_WAIT) {
        return;
    }
    const DsvcServiceRequest r{completion, 0, 1};
    dsvc_post_service_request(&r);
    g.call.state = EMCALL_REQUESTED;
}

bool window_running(void) { return g.call.window != nullptr && tmr_is_running(g.call.window) != 0; }

void completion_call(void *payload) {
    DsvcServiceResult r{};
    std::memcpy(&r, payload, sizeof r);
    if (g.call.state == EMCALL_RETRY_WAIT) {
        return;
    }
    if (g.call.state == EMCALL_REQUESTED) {
        if (r.status == 7) {
            return;
        }
        if (r.status == 8 && p25app_trunk_link_ready() != 0 && window_running()) {
            g.call.state = EMCALL_RETRY_WAIT;
            if (g.call.retry == nullptr) {
                g.call.retry = tmr_create_callback([] { msg_post_call(TASK_PERS, request_step); });
            }
            tmr_start(g.call.retry, EMCALL_RETRY_MS);
            return;
        }
        if (r.status == 5) {
            g.call.state = EMCALL_CONVENTIONAL;
            feat_emerg_conventional_alarm();
            return;
        }
    }
    g.call.state = EMCALL_FAILED;
    feat_emerg_alarm_failed();
}
void completion(const DsvcServiceResult *result) {
    void *p = msg_alloc_call(TASK_PERS, completion_call, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void a422_call(void *payload) {
    const SignallingMessage &m = *static_cast<const SignallingMessage *>(payload);
    if (m.payload.a422.word != ids_get_pending_talkgroup() || feat_emerg_is_active() == 0) {
        return;
    }
    Msg<P25APP_EMERGENCY_NOTICE_LEN> n(P25APP_MSG_EMERGENCY_NOTICE);
    n.b[8] = n.b[10] = board_local_platform();
    be32_put(n.b + 12, 2);
    msg_send_copy(TASK_PERS, n.head());
}
void a422_handler(const SignallingMessage *m) {
    void *p = msg_alloc_call(TASK_PERS, a422_call, sizeof *m);
    std::memcpy(p, m, sizeof *m);
    msg_post(TASK_PERS);
}

}  // namespace

u8 p25app_emergency_on(void) { return g.on; }
u8 p25app_emergency_requested(void) { return g.requested; }

void p25app_emergency_set(u32 mode, u8 tag, u8 node, u8 sub) {
    if (mode == 1) {
        g.requested = 1;
    } else if (mode == 0) {
        g.requested = 0;
    } else if (mode == 2) {
        g.requested = g.requested != 0 ? 0 : 1;
    }
    u8 on = 0;
    if (db_initialised() && db_is_open(1)) {
        on = g.requested != 0 && network_field(0x1C809, 1) != 0 ? 1 : 0;
    } else {
        // The configuration is closed (being programmed): the emergency stays off until it opens.
        evlog_record(P25APP_EVLOG_EMERGENCY_DB_CLOSED, SYS_HERE(), mode, g.requested);
    }
    p25app_emergency_post(on);
    if (on != 0) {
        svc_send_callalert(0, 1, nullptr);
    }
    Msg<P25APP_EMERGENCY_ANSWER_LEN> m(P25APP_MSG_EMERGENCY_ANSWER);
    m.b[8] = node;
    m.b[9] = sub;
    m.b[10] = board_local_platform();
    m.b[11] = 2;
    m.b[12] = g.requested;
    m.b[13] = tag;
    msg_send_copy(TASK_PERS, m.head());
}

void p25app_emergency_set_from_request(const TaskMessage *request) {
    const u8 *b = reinterpret_cast<const u8 *>(request);
    if (request->length < P25APP_EMERGENCY_NOTICE_LEN) {
        return;
    }
    const u32 code = be32_get(b + 12);
    if (code == 5 || code == 6) {
        p25app_emergency_set(code == 5 ? 1 : 0, 1, b[8], b[9]);
    }
}

void p25app_emergency_post(u8 on) {
    g.on = on;
    Msg<P25APP_EMERGENCY_STATE_LEN> m(P25APP_MSG_EMERGENCY_STATE);
    m.b[8] = on;
    msg_send_copy(TASK_CP, m.head());
    if (on != 0) {
        feat_clear_mode(8);
        ids_emergency_refresh();
    } else {
        ids_erase_refresh();
    }
}

void p25app_alarm_service_start(void) {
    if (g.alarm.started != 0) {
        trigger(0);
        return;
    }
    g.alarm.started = 1;
    g.alarm.user = sig_alloc_user();
    sig_register_handler(ack_handler, 0x20, g.alarm.user);
    sig_enable_user(g.alarm.user);
    g.alarm.access = DsvcClient{access_granted, access_preempted, access_refused, 0, 0xFF};
    loc_emg_register(trigger, unit_request, ended);
    loc_set_status_callback(p25app_alarm_report_status);
    alarm_reset();
}

void p25app_alarm_trigger(u32 flag) { trigger(flag); }

void p25app_emergency_alarm_start(void) {
    g.alarm.cycle_waits = 1;
    trigger(1);
}

void p25app_emergency_alarm_over(void) {
    g.alarm.cycle_waits = 0;
    if (cycle_goes_on() && g.alarm.state >= EMALARM_REQUESTING && g.alarm.state <= EMALARM_CANCELLED) {
        // One attempt's alarm is over, not the emergency: its repeats stop and the next attempt
        // starts the alarm afresh, while the location side keeps the emergency (whose end would
        // end the cycle's own service request).
        g.alarm.state = EMALARM_CANCELLED;
        p25app_emergency_post(0);
        alarm_reset();
        return;
    }
    trigger(0);
    if (loc_emg_is_active() != 0) {
        loc_emg_state_event(1, nullptr);  // the cycle is over: so is the emergency's alarm
    }
}

void p25app_alarm_result(const EmergencyAlarmResult *record) {
    const bool handed_back = cycle_attempt_waits();
    g.alarm.cycle_waits = 0;
    g.alarm.state = EMALARM_RESULT;
    // The cycle hears its attempt's result first: while it goes on to a next attempt the
    // emergency is not over, and the location side is told only once it is.
    if (handed_back) {
        p25app_emergency_post(0);
        alarm_reset();
        feat_alarm_p25_ended(record->value);  // the attempt is over without a transmission
        if (!cycle_goes_on()) {
            loc_emg_state_event(3, record);
        }
        return;
    }
    loc_emg_state_event(3, record);
    p25app_emergency_post(0);
    alarm_reset();
}

EmergencyAlarmResult p25app_alarm_result_record(u32 value, const char *text) {
    EmergencyAlarmResult r{};
    r.value = value;
    const size_t n = text != nullptr ? strnlen(text, EMALARM_RESULT_TEXT_MAX) : 0;
    r.length = static_cast<u8>(n);
    if (n != 0) {
        std::memcpy(r.text, text, n);
    }
    return r;
}

void p25app_alarm_report_status(const LocReportStatus *status) {
    if (status == nullptr) {
        return;
    }
    // The text lives only during the call: the record is built here, judged in the PERS task.
    const EmergencyAlarmResult r = p25app_alarm_result_record(status->value, status->text);
    void *p = msg_alloc_call(TASK_PERS, report_status_call, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_PERS);
}

u32 p25app_alarm_state(void) { return g.alarm.state; }
u16 p25app_alarm_period_ms(void) { return g.alarm.period_ms; }

u16 p25app_alarm_period_of(u32 configured_ms) {
    return configured_ms == 0 ? EMALARM_DEFAULT_PERIOD_MS : static_cast<u16>(configured_ms);
}

void p25app_emerg_call_prepare(void) {
    p25app_data_mode_leave();
    p25app_slots_stop();
    p25app_slot0_set_emergency(1);
    g.call.state = EMCALL_STARTED;
    p25app_emergency_post(1);
    if (g.call.user == 0) {
        g.call.user = sig_alloc_user();
        sig_register_handler(a422_handler, 0xA422, g.call.user);
        sig_enable_user(g.call.user);
    }
}

void p25app_emerg_call_start(void) {
    if (p25app_trunk_link_ready() != 0 && g.call.window == nullptr) {
        g.call.window = tmr_create_callback([] {
            msg_post_call(TASK_PERS, [](void *) {
                if (g.call.window != nullptr) {
                    tmr_delete(&g.call.window);
                }
            });
        });
        tmr_start(g.call.window, EMCALL_WINDOW_MS);
    }
    if (chan_is_net_mode_one() != 0) {
        g.call.state = EMCALL_RETRY_WAIT;
        msg_post_call(TASK_PERS, request_step);
    } else {
        feat_emerg_conventional_alarm();
    }
}

void p25app_emerg_call_end(void) {
    const u32 type = 0;
    dsvc_post_service_end(&type);
}

void p25app_emergency_stop(void) {
    if (g.call.window != nullptr) {
        tmr_delete(&g.call.window);
    }
    p25app_slot0_set_emergency(0);
    p25app_emergency_post(0);
    g.call.state = EMCALL_IDLE;
    if (g.call.user != 0) {
        sig_unregister_handler(0xA422, g.call.user);
        sig_free_user(g.call.user);
        g.call.user = 0;
    }
}

u32 p25app_emerg_call_state(void) { return g.call.state; }

void p25app_emerg_reset_for_tests(void) {
    alarm_reset();
    for (Timer **t : {&g.call.window, &g.call.retry}) {
        if (*t != nullptr) {
            tmr_delete(t);
        }
    }
    for (u16 *u : {&g.alarm.user, &g.call.user}) {
        if (*u != 0) {
            sig_free_user(*u);
            *u = 0;
        }
    }
    g.requested = g.on = 0;
    g.alarm.started = 0;
    g.alarm.period_ms = EMALARM_DEFAULT_PERIOD_MS;
    g.call.state = EMCALL_IDLE;
}
