// p25sig/requests/cansvc.cpp
#include "p25sig/requests/cansvc.h"

#include <atomic>
#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/requests/treq.h"
#include "p25sig/requests/treq_build.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/follow.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

// A deferred call in the CP task with a copy of value as its payload.
template <typename T>
void post_to_cp(MsgCallFn fn, const T &value) {
    void *p = msg_alloc_call(TASK_CP, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_CP);
}

constexpr u32 kDefaultTimeoutMs = 4000;
constexpr u32 kAbortWaitMs = 250;
constexpr u32 kTimeoutField = 0x1C813;
constexpr u32 kEmergencyPriority = 27;

using Handler = bool (*)(u32 event);

struct Machine {
    Handler handler;
    u32 state;
    CancelServiceRequest posted;
    CancelServiceRequest active;
    u32 pending;
    Timer *timer;
    std::atomic<u32> timer_gen;
    u16 user;
    u32 listener_slot;
    u32 timeout_ms = kDefaultTimeoutMs;
    u16 network = 0xFFFF;
};
Machine m;

struct Emergency {
    CancelDone done;
    u8 alarm_left;
    u32 worst;  // 0 while every request went out, 2 once one was given up or refused
};
Emergency g_emergency;

bool startup(u32 event);
bool idle(u32 event);
bool abort_wait(u32 event);
bool control_wait(u32 event);
bool answer_wait(u32 event);
bool traffic_repeat(u32 event);

void go(Handler h, u32 state) {
    m.handler = h;
    m.state = state;
}

// ---- helpers ---------------------------------------------------------------------------------

void refresh_timeout(bool forced) {
    const u16 network = chan_get_network_index();
    if (!forced && network == m.network) {
        return;
    }
    m.network = network;
    m.timeout_ms = kDefaultTimeoutMs;
    if (db_initialised() && db_is_open(1) && db_has_instance(nullptr, kTimeoutField, network) &&
        db_field_element_count(nullptr, kTimeoutField, network) == 1) {
        m.timeout_ms = db_read_field(nullptr, kTimeoutField, network, 0, 16, false, false) * 1000;
    }
}

void timer_alarm(void) {
    const u32 gen = m.timer_gen.load();
    post_to_cp(
        [](void *payload) {
            u32 g;
            std::memcpy(&g, payload, sizeof g);
            if (g == m.timer_gen.load()) {
                cansvc_on_event(CANSVC_EV_TIMEOUT);
            }
        },
        gen);
}
void timer_start(u32 ms) {
    if (m.timer == nullptr) {
        m.timer = tmr_create_callback(timer_alarm);
    }
    ++m.timer_gen;
    tmr_start(m.timer, ms);
}
void timer_stop(void) {
    ++m.timer_gen;
    if (m.timer != nullptr) {
        tmr_stop(m.timer);
    }
}

void user_enable(bool on) {
    if (m.user != 0) {
        if (on) {
            sig_enable_user(m.user);
        } else {
            sig_disable_user(m.user);
        }
    }
}

void forget(void) {
    if (m.pending != 0) {
        const u32 seq = m.pending;
        mfr_post_request_done(&seq);
        m.pending = 0;
    }
}

void report(const CancelServiceRequest &r, u32 result) {
    if (r.done != nullptr) {
        r.done(&result);
    }
}

void finish(u32 result) {
    go(idle, CANSVC_IDLE);
    timer_stop();
    user_enable(false);
    forget();
    report(m.active, result);
}

void on_queue_result_posted(const RequestResult *r) {
    struct P {
        u32 sequence, result;
    } p{r->sequence, r->result};
    post_to_cp(
        [](void *payload) {
            P v;
            std::memcpy(&v, payload, sizeof v);
            cansvc_on_queue_result(v.sequence, v.result);
        },
        p);
}

TreqCancelInfo builder_info(const CancelInfo &i) {
    return TreqCancelInfo{i.form, i.option, i.talkgroup, i.target};
}

void send(u8 await) {
    const TreqCancelInfo info = builder_info(m.active.info);
    m.pending = treq_send_cancel(
        static_cast<u8>(m.active.reason), m.active.info.form != 0 ? &info : nullptr,
        static_cast<u8>(m.active.service_type), await, on_queue_result_posted, 0);
}

bool network_trunked(void) { return cp_chanstate_get()->network_type == 3; }

// Idle's event 0 after the transmission test: the control channel, or done at once.
void start_from_control(void) {
    if (network_trunked() && trunk_change_in_progress() == 0) {
        go(control_wait, CANSVC_CONTROL_WAIT);
        trunk_post_traffic_release(m.listener_slot, 0);
        return;
    }
    finish(CANSVC_DONE);
}

// ---- the states ------------------------------------------------------------------------------

void on_answer_forward(const SignallingMessage *msg);
void on_listener_result(const TrunkResult *result);
void on_traffic_left(const u8 *requested);
void on_listener_event(const TrunkEvent *) {}
const TrunkListenerOps kListener{on_listener_event, on_listener_result, on_traffic_left};

bool startup(u32 event) {
    refresh_timeout(true);
    if (m.timer == nullptr) {
        m.timer = tmr_create_callback(timer_alarm);
    }
    m.user = sig_alloc_user();
    if (m.user == 0) {
        evlog_record(CANSVC_EVLOG_REGISTRY, SYS_HERE(), 0, 0);
    } else {
        sig_disable_user(m.user);
        for (u32 key : {0x0027u, 0x0020u}) {
            if (sig_register_handler(on_answer_forward, key, m.user) == 0) {
                evlog_record(CANSVC_EVLOG_REGISTRY, SYS_HERE(), key, 0);
            }
        }
    }
    m.listener_slot = trunk_add_listener(&kListener);
    go(idle, CANSVC_IDLE);
    return idle(event);
}

bool idle(u32 event) {
    switch (event) {
    case CANSVC_EV_START:
        m.active = m.posted;
        user_enable(true);
        if (sess_mode_is_busy() != 0) {
            go(abort_wait, CANSVC_ABORT_WAIT);
            timer_start(kAbortWaitMs);
            sess_mode_tx_abort();
            return true;
        }
        start_from_control();
        return true;
    case CANSVC_EV_START_TRAFFIC:
        m.active = m.posted;
        go(traffic_repeat, CANSVC_TRAFFIC_REPEAT);
        user_enable(true);
        if (sess_mode_is_busy() != 0) {
            sess_mode_tx_abort();
        }
        if (m.active.mode == CANSVC_RETURN_ONLY) {
            return traffic_repeat(CANSVC_EV_TRAFFIC_LEFT);
        }
        timer_start(m.timeout_ms);
        send(0);
        return true;
    case CANSVC_EV_TIMEOUT:
    case CANSVC_EV_ON_CONTROL:
    case CANSVC_EV_RETURN_FAILED:
    case CANSVC_EV_TRAFFIC_LEFT:
    case CANSVC_EV_ABORT:
        return true;
    default:
        return false;
    }
}

bool abort_wait(u32 event) {
    switch (event) {
    case CANSVC_EV_TIMEOUT:
    case CANSVC_EV_TRAFFIC_LEFT:
        timer_stop();
        if (sess_mode_is_busy() != 0) {
            timer_start(kAbortWaitMs);
            sess_mode_tx_abort();
            return true;
        }
        start_from_control();
        return true;
    case CANSVC_EV_DENY:
        return true;
    case CANSVC_EV_ABORT:
        go(idle, CANSVC_IDLE);
        timer_stop();
        user_enable(false);
        forget();
        return true;
    default:
        return false;
    }
}

bool control_wait(u32 event) {
    switch (event) {
    case CANSVC_EV_ON_CONTROL:
        switch (m.active.mode) {
        case CANSVC_CONFIRMED:
            go(answer_wait, CANSVC_ANSWER_WAIT);
            send(1);
            return true;
        case CANSVC_UNCONFIRMED:
            go(answer_wait, CANSVC_ANSWER_WAIT);
            send(0);
            return true;
        case CANSVC_RETURN_ONLY:
            go(idle, CANSVC_IDLE);
            user_enable(false);
            report(m.active, CANSVC_DONE);
            return true;
        default:
            return false;
        }
    case CANSVC_EV_RETURN_FAILED:
        go(idle, CANSVC_IDLE);
        user_enable(false);
        report(m.active, CANSVC_FAILED);
        return true;
    case CANSVC_EV_ABORT:
        go(idle, CANSVC_IDLE);
        user_enable(false);
        return true;
    case CANSVC_EV_DENY:
    case CANSVC_EV_TRAFFIC_LEFT:
        return true;
    default:
        return false;
    }
}

bool answer_wait(u32 event) {
    switch (event) {
    case CANSVC_EV_ACK:
    case CANSVC_EV_DENY:
        go(idle, CANSVC_IDLE);
        user_enable(false);
        forget();
        report(m.active, event == CANSVC_EV_ACK ? CANSVC_DONE : CANSVC_DENIED);
        return true;
    case CANSVC_EV_TIMEOUT:
        go(idle, CANSVC_IDLE);
        user_enable(false);
        report(m.active, CANSVC_FAILED);
        return true;
    case CANSVC_EV_ABORT:
        go(idle, CANSVC_IDLE);
        user_enable(false);
        forget();
        return true;
    default:
        return false;
    }
}

bool traffic_repeat(u32 event) {
    switch (event) {
    case CANSVC_EV_DENY:
    case CANSVC_EV_TIMEOUT:
        forget();
        timer_stop();
        if (m.active.mode == CANSVC_RETURN_ONLY) {
            return true;
        }
        refresh_timeout(false);
        timer_start(m.timeout_ms);
        send(0);
        return true;
    case CANSVC_EV_TRAFFIC_LEFT:
        go(control_wait, CANSVC_CONTROL_WAIT);
        user_enable(false);
        forget();
        timer_stop();
        trunk_post_traffic_release(m.listener_slot, 0);
        return true;
    case CANSVC_EV_ABORT:
        go(idle, CANSVC_IDLE);
        user_enable(false);
        forget();
        timer_stop();
        return true;
    default:
        return false;
    }
}

// ---- outside entries (posted to the CP task) ---------------------------------------------------

void on_answer_task(void *payload) {
    SignallingMessage msg;
    std::memcpy(&msg, payload, sizeof msg);
    const u32 opcode = msg.key & 0x3F;
    if ((msg.key >> 8) != 0 || (opcode != 0x20 && opcode != 0x27)) {
        evlog_record(CANSVC_EVLOG_OPCODE, SYS_HERE(), msg.key, 0);
        return;
    }
    if (msg.payload.response.service_type != 0x23) {
        return;
    }
    const u32 event = opcode == 0x20 ? CANSVC_EV_ACK : CANSVC_EV_DENY;
    if (!m.handler(event)) {
        evlog_record(CANSVC_EVLOG_UNTAKEN, SYS_HERE(), m.state, event);
    }
}

void on_answer_forward(const SignallingMessage *msg) {
    if (msg == nullptr) {
        return;
    }
    post_to_cp(on_answer_task, *msg);
}

void on_listener_result(const TrunkResult *result) {
    post_to_cp(
        [](void *payload) {
            TrunkResult r;
            std::memcpy(&r, payload, sizeof r);
            cansvc_on_event(r.kind == 0 ? CANSVC_EV_ON_CONTROL : CANSVC_EV_RETURN_FAILED);
        },
        *result);
}

void on_traffic_left(const u8 *requested) {
    post_to_cp(
        [](void *payload) {
            if (*static_cast<const u8 *>(payload) != 0) {
                m.active.mode = CANSVC_RETURN_ONLY;
            }
            cansvc_on_event(CANSVC_EV_TRAFFIC_LEFT);
        },
        *requested);
}

void on_request_task(void *payload) {
    std::memcpy(&m.posted, payload, sizeof m.posted);
    const bool on_traffic =
        network_trunked() && trunk_change_in_progress() == 0 && trunk_on_shared_channel() != 0;
    if (m.handler == nullptr) {
        go(startup, CANSVC_STARTUP);
    }
    if (!m.handler(on_traffic ? CANSVC_EV_START_TRAFFIC : CANSVC_EV_START)) {
        report(m.posted, CANSVC_BUSY);
    }
}

// ---- the emergency cancel ------------------------------------------------------------------------

void emergency_send(u32 service_type, TreqCallback callback) {
    const TreqCancelInfo info{1, 0x80, treq_app_ops().working_talkgroup(), P25Address{}};
    treq_send_cancel(0, &info, static_cast<u8>(service_type), 0, callback, kEmergencyPriority);
}

void emergency_finish(void) {
    const u32 result = g_emergency.worst;
    if (g_emergency.done != nullptr) {
        g_emergency.done(&result);
    }
}

// The queue's outcome of each request counts: a request the queue gave up, or that the access
// arbitration refused, did not cancel anything on the air.
void emergency_note(u32 result) {
    if (result != TREQ_RESULT_TRANSMITTED) {
        g_emergency.worst = CANSVC_FAILED;
    }
}

void post_result(MsgCallFn fn, const RequestResult *r) { post_to_cp(fn, *r); }

void on_alarm_cancelled(const RequestResult *r) {
    post_result(
        [](void *payload) {
            RequestResult v;
            std::memcpy(&v, payload, sizeof v);
            emergency_note(v.result);
            emergency_finish();
        },
        r);
}

void on_call_cancelled(const RequestResult *r) {
    post_result(
        [](void *payload) {
            RequestResult v;
            std::memcpy(&v, payload, sizeof v);
            emergency_note(v.result);
            if (g_emergency.alarm_left != 0) {
                emergency_send(0x27, on_alarm_cancelled);
            } else {
                emergency_finish();
            }
        },
        r);
}

}  // namespace

void cansvc_post_request(const CancelServiceRequest *request) {
    post_to_cp(on_request_task, *request);
}

void cansvc_post_abort(const u32 *service_type) {
    post_to_cp(
        [](void *payload) {
            u32 st;
            std::memcpy(&st, payload, sizeof st);
            if (m.handler != nullptr && st == m.active.service_type) {
                cansvc_on_event(CANSVC_EV_ABORT);
            }
        },
        *service_type);
}

void cansvc_cancel_emergency(u8 cancel_alarm, u8 cancel_call, CancelDone done) {
    if (cancel_alarm == 0 && cancel_call == 0) {
        return;
    }
    g_emergency.done = done;
    g_emergency.worst = CANSVC_DONE;
    if (cancel_call != 0) {
        g_emergency.alarm_left = cancel_alarm;
        emergency_send(0x00, on_call_cancelled);
    } else {
        g_emergency.alarm_left = 0;
        emergency_send(0x27, on_alarm_cancelled);
    }
}

void cansvc_on_event(u32 event) {
    if (m.handler == nullptr) {
        go(startup, CANSVC_STARTUP);
    }
    if (!m.handler(event)) {
        evlog_record(CANSVC_EVLOG_UNTAKEN, SYS_HERE(), m.state, event);
    }
}

void cansvc_on_queue_result(u32 sequence, u32 result) {
    if (sequence != m.pending || m.pending == 0) {
        // Another request's outcome: the pending one is still awaited.
        evlog_record(CANSVC_EVLOG_OTHER_SEQ, SYS_HERE(), sequence, m.pending);
        return;
    }
    m.pending = 0;
    cansvc_on_event(result == TREQ_RESULT_TRANSMITTED ? CANSVC_EV_ACK : CANSVC_EV_TIMEOUT);
}

u32 cansvc_state(void) { return m.state; }
u32 cansvc_pending_sequence(void) { return m.pending; }

void cansvc_reset_for_tests(void) {
    if (m.timer != nullptr) {
        tmr_delete(&m.timer);
    }
    if (m.listener_slot != 0 || m.handler != nullptr) {
        trunk_remove_listener(m.listener_slot);
    }
    m.handler = nullptr;
    m.state = CANSVC_STARTUP;
    m.pending = 0;
    m.user = 0;
    m.listener_slot = 0;
    m.timeout_ms = kDefaultTimeoutMs;
    m.network = 0xFFFF;
    ++m.timer_gen;
    g_emergency = Emergency{};
}
