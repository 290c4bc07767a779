// services/phone.cpp
#include "services/phone.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/requests/cansvc.h"
#include "p25sig/requests/treq.h"
#include "p25sig/requests/treq_build.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/p25app_reg.h"
#include "services/pers_timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 STATES = 9;
constexpr u32 kStateMs[STATES] = {0, 15000, 20000, 15000, 0, 0, 0, 0, 0};
constexpr u32 LISTENERS = 4;
constexpr u32 DEFERRED = 4;
constexpr u32 NO_ANSWER_MODE = 0xFFFFFFFF;
constexpr char kName[] = "Phone Call";
static_assert(sizeof kName - 1 == PHONE_NAME_TEXT_LEN);

void state_expired(void);
void retry_expired(void);

struct Listener {
    DsvcCompletion completion;
    u32 service_type;
};

struct Machine {
    u32 state;
    u8 record[sizeof(P25CallRecord)];  // count, then the digit codes
    char name[UI_CALL_NAME_MAX + 1];
    char digits[PHONE_DIGITS_MAX + 2];
    SignallingMessage offer;
    P25Channel channel_t;
    P25Channel channel_r;
    u8 explicit_;
    u32 pending;
    u32 service_type;
    u32 remembered_type;
    u8 grant_queued;
    u8 traffic_requested;
    u8 bound;
    u8 cancel_reason;
    PersTimer state_timer{state_expired};
    PersTimer retry_timer{retry_expired};
    Listener listeners[LISTENERS];
    MsgCallFn deferred[DEFERRED];
    P25SlotOnEnd on_end;
    P25SlotOnStart on_start;
    P25SlotOnRequest on_request;
    u32 context;
    u16 answer_user;  // 0x0A and 0x09, always enabled
    u16 call_user;    // 0x08, 0x21 and 0x27, while a call exists
    u8 listener_slot;
    u8 has_listener;
    u32 test_answer_mode = NO_ANSWER_MODE;
    u32 test_queue_ms;
};
Machine g;

void record_event(s32 line, u32 value) { evlog_record(line, SYS_HERE(), g.state, value); }

// ---- configuration

u32 answer_mode(void) {
    if (g.test_answer_mode != NO_ANSWER_MODE) {
        return g.test_answer_mode;
    }
    const u16 network = chan_get_network_index();
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, 0x11577, network)) {
        return 0;
    }
    return db_read_field(nullptr, 0x11577, network, 0, 8, false, false);
}
// The channel's queue time (trunked networks: 0x1E60B seconds; 1 ms on others).
u32 queue_ms(void) { return g.test_queue_ms != 0 ? g.test_queue_ms : chan_get_mfr_limit_ms(); }

// ---- digits and texts

char digit_char(u8 code) {
    if (code <= 9) {
        return static_cast<char>('0' + code);
    }
    return code == 10 ? '*' : code == 11 ? '#' : code == 14 ? 'P' : ' ';
}

// The record's digits up to the first end code; the text shows the last 14 of a long number.
void make_text(void) {
    u32 n = 0;
    while (n < g.record[0] && g.record[1 + n] != 15) {
        ++n;
    }
    const u32 first = n >= PHONE_TEXT_DIGITS + 1 ? n - PHONE_TEXT_DIGITS : 0;
    u32 k = 0;
    for (u32 i = first; i < n; ++i) {
        g.digits[k++] = digit_char(g.record[1 + i]);
    }
    g.digits[k] = '\0';
}

void set_name(const char *text) {
    std::snprintf(g.name, sizeof g.name, "%s", text);
}

// The digits as a decimal number (the UI's numeric form; digits beyond nine are left out).
u32 digits_number(void) {
    u32 v = 0;
    for (u32 i = 0, seen = 0; i < g.record[0] && seen < 9; ++i) {
        const u8 c = g.record[1 + i];
        if (c == 15) {
            break;
        }
        if (c <= 9) {
            v = v * 10 + c;
            ++seen;
        }
    }
    return v;
}

// The call record for the user interface: the name as first party with the digits, the own unit
// as second; word 4 for an outgoing call, 5 for an incoming one.
void post_call_record(u8 incoming) {
    u8 r[UI_CALL_RECORD_BYTES] = {};
    const u32 own_id = chan_get_unit_id();
    be32_put(r + UI_CALL_AT_PROFILE, chan_get_profile());
    be32_put(r + UI_CALL_AT_INCOMING, incoming);
    be32_put(r + UI_CALL_AT_WORD, incoming != 0 ? 5 : 4);
    const size_t nl = std::strlen(g.name);
    r[UI_CALL_AT_FIRST_NAME_LEN] = static_cast<u8>(nl);
    std::memcpy(r + UI_CALL_AT_FIRST_NAME, g.name, nl);
    be32_put(r + UI_CALL_AT_FIRST_ID, digits_number());
    const size_t dl = std::strlen(g.digits);
    r[UI_CALL_AT_FIRST_ID_TEXT_LEN] = static_cast<u8>(dl);
    std::memcpy(r + UI_CALL_AT_FIRST_ID_TEXT, g.digits, dl);
    be32_put(r + UI_CALL_AT_SECOND_ID, own_id);
    char own[UI_CALL_ID_TEXT_MAX + 1];
    const int ol = std::snprintf(own, sizeof own, "%u", own_id);
    r[UI_CALL_AT_SECOND_ID_TEXT_LEN] = static_cast<u8>(ol);
    std::memcpy(r + UI_CALL_AT_SECOND_ID_TEXT, own, static_cast<size_t>(ol));
    r[UI_CALL_AT_TEXT_LEN] = static_cast<u8>(dl);
    std::memcpy(r + UI_CALL_AT_TEXT, g.digits, dl);
    be16_put(r + UI_CALL_AT_CHANNEL, chan_get_network_index());
    uimsg_send_call_request(r);
}

void report_reason(u8 reason) {
    u32 code = 5;
    u32 cls = 1;
    sig_map_reason(reason, &code, &cls);
    const UiCallEvent e{cls, code, 0};
    uimsg_report_call_event(&e, 0, 0);
}

// ---- listeners

void tell(u32 code) {
    for (Listener &l : g.listeners) {
        if (l.completion != nullptr) {
            const DsvcCompletion cb = l.completion;
            const DsvcServiceResult r{code, l.service_type};
            l.completion = nullptr;
            cb(&r);
        }
    }
}

// ---- signalling registration

void signalling_handler(const SignallingMessage *m);

void register_signalling(void) {
    if (g.answer_user != 0) {
        sig_free_user(g.answer_user);
    }
    if (g.call_user != 0) {
        sig_free_user(g.call_user);
    }
    g.answer_user = sig_alloc_user();
    sig_register_handler(signalling_handler, 0x0A, g.answer_user);
    sig_register_handler(signalling_handler, 0x09, g.answer_user);
    sig_enable_user(g.answer_user);
    g.call_user = sig_alloc_user();
    sig_register_handler(signalling_handler, 0x08, g.call_user);
    sig_register_handler(signalling_handler, 0x21, g.call_user);
    sig_register_handler(signalling_handler, 0x27, g.call_user);
    sig_disable_user(g.call_user);
}

void on_trunk_event(const TrunkEvent *event);
void on_trunk_result(const TrunkResult *) {}
void on_traffic_left(const u8 *return_requested);
const TrunkListenerOps kTrunkOps{on_trunk_event, on_trunk_result, on_traffic_left};

void enable_call(void) {
    sig_enable_user(g.call_user);
    if (g.has_listener == 0) {
        g.listener_slot = static_cast<u8>(trunk_add_listener(&kTrunkOps));
        g.has_listener = 1;
    }
}

void disable_call(void) {
    sig_disable_user(g.call_user);
    if (g.has_listener != 0) {
        trunk_remove_listener(g.listener_slot);
        g.has_listener = 0;
    }
}

// ---- the machine

void rearm(void) {
    pers_timer_stop(g.state_timer);
    pers_timer_stop(g.retry_timer);
    if (kStateMs[g.state] != 0) {
        pers_timer_start(g.state_timer, kStateMs[g.state]);
    }
    for (MsgCallFn &fn : g.deferred) {
        if (fn != nullptr) {
            msg_post_call(TASK_PERS, fn);
            fn = nullptr;
        }
    }
}

void set_state(u32 s) {
    g.state = s;
    rearm();
}

void abandon_pending(void) {
    if (g.pending != 0) {
        const u32 seq = g.pending;
        g.pending = 0;
        mfr_post_request_done(&seq);
    }
}

void request_result(const RequestResult *result);
void cancel_done(const u32 *result);

void end_call(void) {
    abandon_pending();
    g.grant_queued = g.traffic_requested = g.cancel_reason = 0;
    if (g.remembered_type != PHONE_SERVICE_NONE) {
        const u32 t = g.remembered_type;
        cansvc_post_abort(&t);
        g.remembered_type = PHONE_SERVICE_NONE;
    }
    g.service_type = PHONE_SERVICE_NONE;
    tell(PHONE_TOLD_ENDED);
    register_signalling();
    disable_call();
    set_state(PHONE_IDLE);
    if (g.on_end != nullptr) {
        g.on_end(g.context);
    }
}

void release(void) {
    abandon_pending();
    g.remembered_type = g.service_type;
    CancelServiceRequest c{};
    c.service_type = g.service_type;
    c.reason = g.cancel_reason != 0 ? 0 : 2;
    c.info.form = 2;
    c.info.target.unit_id = 0xFFFFFD;
    c.mode = CANSVC_CONFIRMED;
    c.done = cancel_done;
    cansvc_post_request(&c);
    set_state(PHONE_ENDING);
}

void send_answer(u8 code) {
    g.pending = treq_send_phone_answer(code, request_result, 1);
}

void send_dial(void) {
    char codes[PHONE_DIGITS_MAX];
    const u32 n = g.record[0];
    for (u32 i = 0; i < n; ++i) {
        codes[i] = static_cast<char>(g.record[1 + i]);  // the low four bits are the code
    }
    g.pending = treq_send_phone_dial(n, codes, request_result, 1);
}

void answer(void) {
    send_answer(PHONE_ANSWER_PROCEED);
    g.service_type = PHONE_SERVICE_ANSWER;
    g.cancel_reason = 1;
    post_call_record(1);
    set_state(PHONE_ANSWERING);
}

void reject(void) {
    send_answer(PHONE_ANSWER_REJECT);
    set_state(PHONE_REJECTING);
}

void state_expired(void) {
    switch (g.state) {
    case PHONE_RINGING:
        reject();
        break;
    case PHONE_ANSWERING:
    case PHONE_DIALLING:
        report_reason(80);
        release();
        break;
    case PHONE_GRANTED:
        release();
        break;
    case PHONE_UNREQUESTED:
        end_call();
        break;
    default:
        break;
    }
}

void retry_expired(void) {
    if (g.state == PHONE_ANSWERING) {
        send_answer(PHONE_ANSWER_PROCEED);
    } else if (g.state == PHONE_DIALLING && g.grant_queued != 0) {
        if (cp_chanstate_snapshot()->network_type != P25_NET_TRUNKED || !p25app_use_assigned_id() ||
            !p25app_registration_valid()) {
            report_reason(5);
            end_call();
            return;
        }
        g.grant_queued = 0;
        send_dial();
    }
}

void result_call(void *payload) {
    RequestResult r{};
    std::memcpy(&r, payload, sizeof r);
    if (r.sequence != g.pending || g.pending == 0) {
        return;  // a request the call no longer waits for
    }
    g.pending = 0;
    if (g.state == PHONE_REJECTING) {
        end_call();
    } else if (r.result == 1) {
        report_reason(80);
        end_call();
    } else if (r.result == 2) {
        state_expired();
    }
}
void request_result(const RequestResult *result) {
    void *p = msg_alloc_call(TASK_PERS, result_call, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void cancel_done_call(void *payload) {
    u32 result = 0;
    std::memcpy(&result, payload, sizeof result);
    if (result == CANSVC_BUSY) {
        record_event(PHONE_EVLOG_CANCEL_BUSY, result);
    }
    if (g.state != PHONE_IDLE) {
        report_reason(result == CANSVC_FAILED ? 80 : 1);
        end_call();
    }
}
void cancel_done(const u32 *result) {
    void *p = msg_alloc_call(TASK_PERS, cancel_done_call, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

// ---- trunking (posted to the PERS task)

void trunk_event_call(void *payload) {
    TrunkEvent e{};
    std::memcpy(&e, payload, sizeof e);
    if (g.state != PHONE_GRANTED) {
        record_event(PHONE_EVLOG_UNEXPECTED, 0x100 | e.kind);
        return;
    }
    if (e.kind == 0) {
        set_state(PHONE_CONNECTED);
        tell(PHONE_TOLD_CONNECTED);
        const UiCallEvent ev{2, 0, 0};
        uimsg_report_call_event(&ev, 0, 0);
    } else {
        release();
    }
}
void on_trunk_event(const TrunkEvent *event) {
    void *p = msg_alloc_call(TASK_PERS, trunk_event_call, sizeof *event);
    std::memcpy(p, event, sizeof *event);
    msg_post(TASK_PERS);
}

void traffic_left_call(void *payload) {
    u8 flag = 0;
    std::memcpy(&flag, payload, sizeof flag);
    switch (g.state) {
    case PHONE_CONNECTED:
    case PHONE_UNREQUESTED:
        if (flag != 0) {
            g.cancel_reason = 0;
        }
        release();
        break;
    case PHONE_RINGING:
    case PHONE_GRANTED:
    case PHONE_REJECTING:
        record_event(PHONE_EVLOG_UNEXPECTED, 0x200);
        break;
    default:
        break;
    }
}
void on_traffic_left(const u8 *return_requested) {
    void *p = msg_alloc_call(TASK_PERS, traffic_left_call, 1);
    *static_cast<u8 *>(p) = return_requested != nullptr ? *return_requested : 0;
    msg_post(TASK_PERS);
}

void request_traffic(void) {
    if (g.traffic_requested != 0) {
        return;
    }
    g.traffic_requested = 1;
    TrunkTrafficRequest r{};
    r.slot = g.listener_slot;
    r.with_tx = 1;
    r.tx_identifier = g.channel_t.identifier;
    r.tx_number = g.channel_t.number;
    r.tx_explicit = g.explicit_;
    const bool same = g.explicit_ == 0 || (g.channel_r.identifier == 0xF && g.channel_r.number == 0xFFF);
    r.rx_identifier = same ? g.channel_t.identifier : g.channel_r.identifier;
    r.rx_number = same ? g.channel_t.number : g.channel_r.number;
    trunk_post_traffic_request(&r);
}

// ---- received signalling

void on_offer(const SignallingMessage &m) {
    if (answer_mode() == 0) {
        (void)treq_send_phone_answer(PHONE_ANSWER_REJECT, nullptr, 0);
        return;
    }
    if (g.state == PHONE_CONNECTED) {
        record_event(PHONE_EVLOG_UNEXPECTED, m.key);
        return;
    }
    if (g.state != PHONE_IDLE) {
        return;
    }
    g.offer = m;
    const SigTelephone &t = m.payload.telephone;
    u32 n = 0;
    while (n < sizeof t.digits && t.digits[n] != 15) {
        g.record[1 + n] = t.digits[n];
        ++n;
    }
    g.record[0] = static_cast<u8>(n);
    make_text();
    g.state = PHONE_RINGING;
    enable_call();
    (void)treq_send_phone_answer(PHONE_ANSWER_RINGING, nullptr, 0);
    g.service_type = PHONE_SERVICE_ANSWER;
    if (g.on_request != nullptr) {
        P25CallRecord r{};
        std::memcpy(&r, g.record, sizeof r);
        g.on_request(g.context, &r);
    }
    set_name(kName);
    rearm();
}

void on_grant(const SignallingMessage &m) {
    const SigTelephone &t = m.payload.telephone;
    if (m.key == 0x08 && g.state != PHONE_ANSWERING && g.state != PHONE_DIALLING &&
        g.state != PHONE_CONNECTED) {
        return;
    }
    abandon_pending();
    g.channel_t = t.channel_t;
    g.channel_r = t.channel_r;
    g.explicit_ = t.explicit_;
    switch (g.state) {
    case PHONE_IDLE:
        if (m.key != 0x09) {
            return;
        }
        g.service_type = PHONE_SERVICE_DIAL;
        g.record[0] = 0;
        make_text();
        enable_call();
        g.state = PHONE_UNREQUESTED;
        if (g.on_request != nullptr) {
            P25CallRecord r{};
            std::memcpy(&r, g.record, sizeof r);
            g.on_request(g.context, &r);
        }
        set_name(kName);
        g.cancel_reason = 1;
        rearm();
        break;
    case PHONE_ANSWERING:
    case PHONE_DIALLING:
    case PHONE_CONNECTED:
        g.service_type = PHONE_SERVICE_DIAL;
        g.state = PHONE_GRANTED;
        request_traffic();
        rearm();
        break;
    default:
        break;
    }
}

void on_queued(const SignallingMessage &m) {
    const SigResponse &r = m.payload.response;
    if (g.state != PHONE_ANSWERING && g.state != PHONE_DIALLING) {
        return;
    }
    abandon_pending();
    g.grant_queued = 1;
    const u32 t = r.additional_info * 1000;
    const u32 q = queue_ms();
    const u32 retry = t < q ? q : t + 5000;
    pers_timer_start(g.retry_timer, retry);
    const u32 own = kStateMs[g.state];
    pers_timer_start(g.state_timer, retry < own ? own : retry + 5000);
}

void on_denied(const SignallingMessage &m) {
    abandon_pending();
    tell(PHONE_TOLD_ENDED);
    report_reason(m.payload.response.reason);
    switch (g.state) {
    case PHONE_RINGING:
    case PHONE_ANSWERING:
    case PHONE_DIALLING:
    case PHONE_UNREQUESTED:
        end_call();
        break;
    case PHONE_GRANTED:
    case PHONE_CONNECTED:
        record_event(PHONE_EVLOG_UNEXPECTED, m.key);
        break;
    default:
        break;
    }
}

void signalling_call(void *payload) {
    const SignallingMessage &m = *static_cast<const SignallingMessage *>(payload);
    if (g.bound == 0 || g.state >= STATES) {
        return;
    }
    switch (m.key) {
    case 0x0A:
        on_offer(m);
        break;
    case 0x08:
    case 0x09:
        on_grant(m);
        break;
    case 0x21:
    case 0x27:
        if (m.payload.response.service_type != PHONE_SERVICE_DIAL &&
            m.payload.response.service_type != PHONE_SERVICE_ANSWER) {
            return;
        }
        if (m.key == 0x21) {
            on_queued(m);
        } else {
            on_denied(m);
        }
        break;
    default:
        break;
    }
}

void signalling_handler(const SignallingMessage *m) {
    void *p = msg_alloc_call(TASK_PERS, signalling_call, sizeof *m);
    std::memcpy(p, m, sizeof *m);
    msg_post(TASK_PERS);
}

// ---- the look-again action of phone_connect

void look_again(void);

void defer_look_again(void) {
    for (MsgCallFn &fn : g.deferred) {
        if (fn == nullptr) {
            fn = [](void *) { look_again(); };
            return;
        }
    }
    fatal(PHONE_FATAL_DEFERRED, g.state, SYS_HERE());
}

void look_again(void) {
    switch (g.state) {
    case PHONE_IDLE:
        tell(PHONE_TOLD_ENDED);
        break;
    case PHONE_RINGING:
        answer();
        break;
    case PHONE_CONNECTED:
        tell(PHONE_TOLD_CONNECTED);
        break;
    case PHONE_REJECTING:
        break;
    default:
        defer_look_again();
        break;
    }
}

}  // namespace

void phone_bind(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                u32 context) {
    if (g.bound == 0) {
        g.bound = 1;
        g.state = PHONE_IDLE;
        g.on_end = on_end;
        g.on_start = on_start;
        g.on_request = on_request;
        g.context = context;
        g.service_type = g.remembered_type = PHONE_SERVICE_NONE;
        register_signalling();
    }
    tell(PHONE_TOLD_BOUND);
}

u32 phone_dial(const P25CallRecord *record) {
    switch (g.state) {
    case PHONE_IDLE: {
        const u8 *b = reinterpret_cast<const u8 *>(record);
        if (b[0] == 0 || b[0] > PHONE_DIGITS_MAX) {
            record_event(PHONE_EVLOG_TOO_LONG, b[0]);
            tell(PHONE_TOLD_ENDED);
            if (g.on_end != nullptr) {
                g.on_end(g.context);
            }
            return 0;
        }
        g.state = PHONE_DIALLING;
        enable_call();
        std::memcpy(g.record, b, sizeof g.record);
        make_text();
        g.cancel_reason = 1;
        send_dial();
        g.service_type = PHONE_SERVICE_DIAL;
        set_name(g.digits);
        post_call_record(0);
        if (g.on_start != nullptr) {
            P25CallRecord r{};
            std::memcpy(&r, g.record, sizeof r);
            g.on_start(g.context, &r);
        }
        rearm();
        return 1;
    }
    case PHONE_RINGING:
        if (g.on_start != nullptr) {
            P25CallRecord r{};
            std::memcpy(&r, g.record, sizeof r);
            g.on_start(g.context, &r);
        }
        return 1;
    case PHONE_UNREQUESTED:
        g.state = PHONE_GRANTED;
        request_traffic();
        rearm();
        return 1;
    default:
        record_event(PHONE_EVLOG_DIAL_STATE, 0);
        return 0;
    }
}

void phone_answer(void) {
    if (g.state == PHONE_RINGING) {
        answer();
    }
}

void phone_end(u32) {
    switch (g.state) {
    case PHONE_IDLE:
    case PHONE_UNREQUESTED:
        end_call();
        break;
    case PHONE_RINGING:
        reject();
        break;
    case PHONE_ANSWERING:
    case PHONE_DIALLING:
    case PHONE_GRANTED:
    case PHONE_CONNECTED:
        release();
        break;
    default:
        break;
    }
}

void phone_connect(const P25SlotClient *entry, u32 flag) {
    if (flag == 0) {
        for (Listener &l : g.listeners) {
            if (l.completion == entry->completion) {
                l.completion = nullptr;
            }
        }
        return;
    }
    bool added = false;
    for (Listener &l : g.listeners) {
        if (l.completion == nullptr || l.completion == entry->completion) {
            l = {entry->completion, entry->service_type};
            added = true;
            break;
        }
    }
    if (!added) {
        record_event(PHONE_EVLOG_LISTENERS, 0);
    }
    look_again();
}

void phone_send_digits(const P25CallRecord *record) {
    if (g.state == PHONE_IDLE) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(record);
    const u32 n = b[0] <= PHONE_DIGITS_MAX ? b[0] : 0;
    if (n == 0) {
        record_event(PHONE_EVLOG_TOO_LONG, b[0]);
        return;
    }
    char codes[PHONE_DIGITS_MAX];
    for (u32 i = 0; i < n; ++i) {
        codes[i] = static_cast<char>(b[1 + i]);
    }
    (void)treq_send_phone_dial(n, codes, nullptr, 0);
}

void phone_call_status_report(u8 network_initiated) { post_call_record(network_initiated != 0 ? 1 : 0); }

u32 phone_state(void) { return g.state; }
u32 phone_service_type(void) { return g.service_type; }
const char *phone_digit_text(void) { return g.digits; }
u32 phone_digit_count(void) { return g.record[0]; }
const char *phone_name_text(void) { return g.name; }

void phone_set_config_for_tests(u32 mode, u32 queue) {
    g.test_answer_mode = mode;
    g.test_queue_ms = queue;
}

void phone_reset_for_tests(void) {
    pers_timer_delete(g.state_timer);
    pers_timer_delete(g.retry_timer);
    if (g.has_listener != 0) {
        trunk_remove_listener(g.listener_slot);
    }
    if (g.answer_user != 0) {
        sig_free_user(g.answer_user);
    }
    if (g.call_user != 0) {
        sig_free_user(g.call_user);
    }
    g.~Machine();
    new (&g) Machine{};
}
