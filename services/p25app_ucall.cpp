// services/p25app_ucall.cpp
#include "services/p25app_ucall.h"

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
#include "services/ids_group.h"
#include "services/ids_monitor.h"
#include "services/ids_names.h"
#include "services/ind.h"
#include "services/p25app.h"
#include "services/p25app_data.h"
#include "services/p25app_emerg.h"
#include "services/p25app_reg.h"
#include "services/p25app_status.h"
#include "services/pers_timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_send.h"

namespace {

// ---- the table ---------------------------------------------------------------------------------

constexpr u8 I = 24;  // ignore
constexpr u8 L = 26;  // record and ignore
constexpr u8 F = 27;  // not reached while the producers behave: a late event, recorded and ignored

// clang-format off
constexpr u8 kTable[UCALL_STATES][UCALL_EVENTS] = {
    //  0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20
    {   I,  6,  0,  3,  I,  I,  F,  1,  1,  1,  1,  I,  I,  I,  I,  I,  0,  I,  I,  I,  F},  // 0
    {   I,  2, 20,  I,  I,  I,  F,  I,  I,  I,  I,  I,  I,  I,  I,  I, 20,  I,  I,  I, 20},  // 1
    {   8,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  I,  F},  // 2
    {   I,  4, 15,  I, 15, 15,  F,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I, 15},  // 3
    {   I,  I, 15,  4, 15, 15,  F,  I,  I,  I,  I,  I,  I,  I,  I,  5,  I,  5,  I,  I, 15},  // 4
    {   I,  F, 15,  5, 15, 15,  F,  8,  8,  8,  9,  I,  I,  I,  F,  I, 15,  I,  I,  I, 15},  // 5
    {   7,  F, 16,  I,  I,  I,  F,  I,  I,  I, 16, 16,  I,  I,  I,  7, 16,  I,  I,  I, 16},  // 6
    {   8,  F, 16,  I, 17, 17,  F,  8,  8,  8,  9,  I,  I,  9,  I,  I, 16,  I,  I,  I, 16},  // 7
    {   I,  F, 20,  I,  I,  I,  F,  8,  8,  8,  9,  9,  I,  9, 20,  I, 20,  I,  I,  I, 20},  // 8
    {   I,  F, 20,  I,  I,  I,  F,  8,  8,  8,  9,  I, 10,  I, 18, 11, 20,  I,  I,  I, 20},  // 9
    {   I,  F, 20,  I,  I,  I,  F,  8,  8,  8,  9,  9,  I,  I, 18, 11, 20,  I,  I,  I, 20},  // 10
    {   I,  F, 20,  I,  L,  L,  F,  I,  I,  I,  9,  I,  I,  9,  I,  I, 20,  I, 12,  I, 10},  // 11
    {   I,  F, 16,  I, 17, 14,  F,  8, 13,  I,  I,  I,  I,  I,  I,  I, 16,  I,  I,  I, 16},  // 12
    {   8,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F},  // 13
    {   I,  F, 16,  I, 17,  I,  F,  8,  8,  8,  I,  I,  I,  I,  I,  I, 16,  I,  I,  I, 16},  // 14
    {  21,  L,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  L,  L,  I,  I,  I,  L, 21, 21},  // 15
    {  21,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  I,  F},  // 16
    {  23,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  I,  F},  // 17
    {  20,  I, 20, 19,  I,  I, 20,  I,  8,  8,  I,  I,  I,  I,  I, 12,  I,  I, 20,  I, 20},  // 18
    {  18,  I,  I,  I,  I,  I,  I,  8,  8,  8,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I, 21},  // 19
    {  21,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  I,  F},  // 20
    {   I,  I, 23, 22,  I,  I, 23,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I, 23,  I, 23},  // 21
    {   3,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  I,  I,  F},  // 22
    {   0,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  F,  I,  I,  F},  // 23
};
// clang-format on

constexpr u32 EVENT_NONE = 22;
constexpr u8 LOCK_ID = 2;  // this machine's id at the UI call lock
constexpr u32 CLIENTS = 3;
constexpr u32 DEFERRED = 4;
constexpr u32 UNSET = 0xFFFFFFFF;
constexpr u8 LAST_DENY_NONE = 0x52;

void timer_expired(void);

struct Client {
    DsvcCompletion completion;
    u32 index;
    u32 argument;
};

struct Machine {
    u32 created;
    u32 active;
    u32 state;
    u32 previous;
    u32 event = EVENT_NONE;
    u32 pending;
    P25Address peer;
    u32 peer_signalling_id;
    u8 extended_flag;
    u8 record_posted;
    u8 answer_mode;
    u8 trunked;
    PersTimer timer{timer_expired};
    u8 listener = 0xFF;
    u32 context = UNSET;
    P25SlotOnEnd on_end;
    P25SlotOnStart on_start;
    P25SlotOnRequest on_request;
    MsgCallFn deferred[DEFERRED];
    P25Channel channel_r;
    u8 explicit_;
    P25Channel channel_t;
    u8 on_traffic;
    u32 traffic_type;
    u8 channel_requested;
    u8 emergency;
    u8 cp_call;
    u32 end_reason;
    SignallingMessage answer_request;
    u8 last_deny = LAST_DENY_NONE;
    u8 monitor_call;
    u8 network_flag;
    Client clients[CLIENTS];
    u16 user_a;  // queued and deny responses, while a call is running
    u16 user_b;  // grants, answer requests and the channel user, always
    u8 hooks_installed;
    u32 entered[UCALL_STATES];
    u32 test_answer_mode = UNSET;
    u32 test_network_flag;
    u32 test_end_flag;
    u32 test_end_ms;
};
Machine g;

void fire(u32 event) { p25app_ucall_event(event); }

// ---- configuration

u32 network_field(u32 field, u8 width) {
    const u16 network = chan_get_network_index();
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, network) ||
        db_field_element_count(nullptr, field, network) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, network, 0, width, false, false);
}
bool test_config(void) { return g.test_answer_mode != UNSET; }
u8 read_answer_mode(void) {
    return static_cast<u8>(test_config() ? g.test_answer_mode : network_field(0x1E628, 8));
}
u8 read_network_flag(void) {
    return static_cast<u8>(test_config() ? g.test_network_flag : chan_get_identity_flag_32());
}
u32 end_flag(void) { return test_config() ? g.test_end_flag : chan_get_net_flag_42(); }
u32 end_ms(void) { return test_config() ? g.test_end_ms : chan_get_net_setting_43(); }

bool is_trunked_network(void) { return cp_chanstate_snapshot()->network_type == P25_NET_TRUNKED; }
void sample_trunked(void) { g.trunked = p25app_use_assigned_id() ? 1 : 0; }

// ---- small helpers

void stop_timer(void) { pers_timer_stop(g.timer); }
void start_timer(u32 ms) { pers_timer_start(g.timer, ms); }

void abandon_pending(void) {
    if (g.pending != 0) {
        const u32 seq = g.pending;
        g.pending = 0;
        mfr_post_request_done(&seq);
    }
}

P25CallRecord call_record(void) {
    P25CallRecord r{};
    r.first = g.peer.unit_id;
    r.field = g.peer.system_id;
    r.third = g.peer.wacn;
    return r;
}

bool clients_registered(void) {
    for (const Client &c : g.clients) {
        if (c.completion != nullptr) {
            return true;
        }
    }
    return false;
}

void notify_clients(u32 code) {
    for (u32 i = 0; i < CLIENTS; ++i) {
        Client &c = g.clients[i];
        if (c.completion == nullptr) {
            continue;
        }
        const DsvcCompletion cb = c.completion;
        const DsvcServiceResult r{code, c.index};
        if (code != UCALL_CLIENT_QUEUED) {
            c.completion = nullptr;
        }
        cb(&r);
    }
}

void run_deferred(void) {
    for (MsgCallFn &fn : g.deferred) {
        if (fn != nullptr) {
            msg_post_call(TASK_PERS, fn);
            fn = nullptr;
        }
    }
}

void claim_lock(void) {
    u8 reason = 0;
    if (uimsg_call_lock_claim(LOCK_ID, &reason) == 0) {
        evlog_record(UCALL_EVLOG_LOCK, SYS_HERE(), g.state, 0);
    }
}

void ui_event(u32 kind, u32 code) {
    u8 reason = 0;
    if (uimsg_call_lock_is_owner(LOCK_ID, &reason) == 0) {
        evlog_record(UCALL_EVLOG_NOT_OWNER, SYS_HERE(), g.state, kind << 8 | code);
    }
    const UiCallEvent e{kind, code, 0};
    uimsg_report_call_event(&e, 0, 0);
}

void report_reason(u8 reason) {
    u32 code = 5;
    u32 cls = 1;
    sig_map_reason(reason, &code, &cls);
    ui_event(cls, code);
}

u8 reason_code(void) {
    switch (g.end_reason) {
    case 1: return 0x02;
    case 2: return 0x04;
    case 3: return 0x03;
    case 4: return 0x05;
    case 5: return 0x01;
    case 6: return 0x50;
    default: return 0x01;
    }
}

u8 grouped_deny(u8 r) {
    switch (r) {
    case 0x11: return 0x11;
    case 0x20: case 0x26: return 0x20;
    case 0x21: case 0x22: case 0x23: case 0x24: return 0x21;
    case 0x25: case 0x27: return 0x27;
    case 0x2F: return 0x2F;
    case 0x50: return 0x50;
    case 0x55: case 0x5F: return 0x5F;
    case 0x60: return 0x60;
    case 0xF0: return 0xF0;
    case 0xFF: return 0xFF;
    default: return 0x10;
    }
}

void put_party(u8 *r, u32 at_id, u32 at_text_len, u32 at_text, u32 unit) {
    be32_put(r + at_id, unit);
    char text[UI_CALL_ID_TEXT_MAX + 1];
    const int n = std::snprintf(text, sizeof text, "%u", unit);
    r[at_text_len] = static_cast<u8>(n);
    std::memcpy(r + at_text, text, static_cast<size_t>(n));
}

// The call record for the user interface: for an incoming call the peer first and the radio
// second, for an outgoing call the reverse.
void post_record(u8 incoming, u32 flags) {
    u8 r[UI_CALL_RECORD_BYTES] = {};
    be32_put(r + UI_CALL_AT_REG_STATUS, p25app_get_registration_status());
    be32_put(r + UI_CALL_AT_PROFILE, chan_get_profile());
    u32 word = flags;
    if (g.emergency != 0) {
        word |= UI_CALL_FLAG_EMERGENCY;
    }
    be32_put(r + UI_CALL_AT_FLAGS, word);
    be32_put(r + UI_CALL_AT_INCOMING, incoming);
    be32_put(r + UI_CALL_AT_SUB_STATE, incoming != 0 ? 0 : g.monitor_call);
    r[UI_CALL_AT_REFERENCE] = LOCK_ID;
    const u32 own = chan_get_unit_id();
    put_party(r, UI_CALL_AT_FIRST_ID, UI_CALL_AT_FIRST_ID_TEXT_LEN, UI_CALL_AT_FIRST_ID_TEXT,
              incoming != 0 ? g.peer.unit_id : own);
    put_party(r, UI_CALL_AT_SECOND_ID, UI_CALL_AT_SECOND_ID_TEXT_LEN, UI_CALL_AT_SECOND_ID_TEXT,
              incoming != 0 ? own : g.peer.unit_id);
    be16_put(r + UI_CALL_AT_CHANNEL, chan_get_network_index());
    uimsg_send_call_request(r);
    if (incoming != 0) {
        p25app_report_call_type(P25_CALL_TYPE_UNIT, g.emergency, g.peer.unit_id);
    }
}

void post_call_info(void) { p25app_report_call_type(P25_CALL_TYPE_UNIT, g.emergency, g.peer.unit_id); }

// ---- signalling, hooks and the trunking listener

void signalling_handler(const SignallingMessage *m);
void on_trunk_event(const TrunkEvent *event);
void on_trunk_result(const TrunkResult *result);
void on_traffic_left(const u8 *return_requested);
const TrunkListenerOps kTrunkOps{on_trunk_event, on_trunk_result, on_traffic_left};

void view_check(void) {
    if (ids_history_shown() != 0) {
        fire(UCALL_EV_HOOK_ON);
    } else {
        uimsg_send_1c2a();
        fire(UCALL_EV_HOOK_OFF);
    }
}
void hook_view(void) { view_check(); }
void hook_tx_start(void) {
    post_call_info();
    g.cp_call = 1;
    fire(UCALL_EV_HOOK_ON);
}
void hook_call_end(void) {
    g.cp_call = 0;
    fire(UCALL_EV_HOOK_OFF);
}

void enable_signalling(void) {
    sig_enable_user(g.user_a);
    if (g.hooks_installed == 0) {
        g.hooks_installed = 1;
        p25app_add_hook(0, hook_view);
        p25app_add_hook(1, hook_view);
        p25app_add_hook(2, hook_tx_start);
        p25app_add_hook(3, hook_call_end);
        g.listener = static_cast<u8>(trunk_add_listener(&kTrunkOps));
    }
}

void disable_signalling(void) {
    sig_disable_user(g.user_a);
    if (g.hooks_installed != 0) {
        g.hooks_installed = 0;
        p25app_remove_hook(hook_view);
        p25app_remove_hook(hook_tx_start);
        p25app_remove_hook(hook_call_end);
        if (g.listener != 0xFF) {
            trunk_remove_listener(g.listener);
            g.listener = 0xFF;
        }
    }
}

// ---- requests

void request_result(const RequestResult *result);
void cancel_done(const u32 *result);

void send_answer(u8 answer, bool with_callback) {
    const P25Address target = g.peer_signalling_id == 0 ? g.peer : P25Address{g.peer_signalling_id, g.peer.system_id, g.peer.wacn};
    const u32 seq = treq_send_unit_answer(target, answer, with_callback ? request_result : nullptr,
                                          with_callback ? 1 : 0, g.extended_flag);
    if (with_callback) {
        g.pending = seq;
    }
}

void send_voice_request(void) { g.pending = treq_send_unit_voice(g.peer, request_result); }

void post_cancel(u32 mode) {
    CancelServiceRequest c{};
    c.service_type = 0x04;
    c.reason = 0;
    c.info.form = 2;
    c.info.target = g.peer;
    if (g.peer_signalling_id != 0) {
        c.info.target.unit_id = g.peer_signalling_id;
    }
    c.mode = mode;
    c.done = cancel_done;
    cansvc_post_request(&c);
}

void abort_cancel(void) {
    const u32 type = 0x04;
    cansvc_post_abort(&type);
}

// The answer check of CANCELLING: whether the network ends the call without a cancel.
bool answer_check(void) {
    const u32 site = p25app_site_status();
    if (g.traffic_type != 1) {
        return site == 2;
    }
    return g.answer_mode != 1 && (g.answer_mode == 2 || site != 1);
}

void clear_call_fields(void) {
    g.peer = {};
    g.peer_signalling_id = 0;
    g.extended_flag = g.record_posted = 0;
    g.on_traffic = g.channel_requested = 0;
    g.traffic_type = 0;
    g.emergency = 0;
    g.cp_call = 0;
    g.monitor_call = 0;
    g.channel_t = g.channel_r = {};
    g.explicit_ = 0;
    g.last_deny = LAST_DENY_NONE;
}

void client_check(void);

// ---- entry actions

void enter(u32 s) {
    stop_timer();
    switch (s) {
    case UCALL_IDLE: {
        g.end_reason = 0;
        u8 reason = 0;
        if (uimsg_call_lock_is_owner(LOCK_ID, &reason) != 0) {
            uimsg_call_lock_release(0, 0, 0);
        }
        disable_signalling();
        clear_call_fields();
        notify_clients(UCALL_CLIENT_RELEASED);
        run_deferred();
        p25app_status_settle();
        break;
    }
    case UCALL_GRANT_RECEIVED: {
        sample_trunked();
        g.network_flag = read_network_flag();
        enable_signalling();
        claim_lock();
        if (g.on_request != nullptr) {
            const P25CallRecord r = call_record();
            g.on_request(g.context, &r);
        }
        if (g.trunked != 0) {
            g.answer_mode = read_answer_mode();
        }
        start_timer(3000);
        run_deferred();
        break;
    }
    case UCALL_JOIN_CALL: {
        ids_target_unit(g.peer, 0);
        if (g.on_start != nullptr) {
            const P25CallRecord r = call_record();
            g.on_start(g.context, &r);
        }
        post_record(1, 0x10);
        ui_event(3, 0);
        p25app_data_select(0, 1);
        post_call_info();
        fire(UCALL_EV_CONTINUE);
        break;
    }
    case UCALL_ANSWER_REQUESTED: {
        claim_lock();
        const SigUnitGrant &u = g.answer_request.payload.unit_grant;
        g.peer = u.source;
        if (g.peer.unit_id == 0) {
            g.peer.unit_id = u.source_id;
        }
        g.extended_flag = g.answer_request.extended;
        g.emergency = u.emergency;
        sample_trunked();
        g.peer_signalling_id = g.extended_flag != 0 && g.trunked != 0 ? 0 : g.peer.unit_id;
        if (g.on_request != nullptr) {
            const P25CallRecord r = call_record();
            g.on_request(g.context, &r);
        }
        enable_signalling();
        start_timer(10000);
        run_deferred();
        break;
    }
    case UCALL_ALERTING: {
        if (g.on_start != nullptr) {
            const P25CallRecord r = call_record();
            g.on_start(g.context, &r);
        }
        post_record(1, g.trunked != 0 ? 0x20 : 0x10);
        ui_event(5, 0);
        p25app_data_select(0, 1);
        if (g.trunked != 0) {
            send_answer(UCALL_ANS_WAIT, false);
        }
        post_call_info();
        break;
    }
    case UCALL_ANSWERING:
        g.record_posted = 1;
        ids_target_unit(g.peer, 0);
        if (g.trunked != 0) {
            send_answer(UCALL_ANS_PROCEED, true);
        }
        ui_event(1, 8);
        start_timer(10000);
        run_deferred();
        break;
    case UCALL_CALL_START: {
        g.trunked = is_trunked_network() && p25app_use_assigned_id() ? 1 : 0;
        g.network_flag = read_network_flag();
        claim_lock();
        if (g.on_start != nullptr) {
            const P25CallRecord r = call_record();
            g.on_start(g.context, &r);
        }
        post_record(0, 0);
        ui_event(3, g.monitor_call != 0 ? 42 : 40);
        p25app_data_select(0, 0);
        start_timer(4000);
        if (clients_registered()) {
            fire(UCALL_EV_CLIENTS);
        } else if (g.trunked != 0 && g.network_flag != 0) {
            fire(UCALL_EV_CONTINUE);
        }
        break;
    }
    case UCALL_CALL_REQUESTED:
        g.record_posted = 1;
        ui_event(3, g.monitor_call != 0 ? 42 : 41);
        enable_signalling();
        ids_target_unit(g.peer, 0);
        if (g.trunked != 0) {
            send_voice_request();
            start_timer(10000);
            run_deferred();
        } else {
            g.channel_requested = 0;
            g.on_traffic = 1;
            g.traffic_type = 1;
            fire(UCALL_EV_TRAFFIC_ENTERED);
        }
        break;
    case UCALL_CHANNEL_ASSIGNED:
        ids_target_unit(g.peer, 0);
        abandon_pending();
        if (g.trunked == 0) {
            const TrunkEvent e{0, 0, 1};
            on_trunk_event(&e);
        } else if (g.channel_requested == 0) {
            TrunkTrafficRequest r{};
            r.slot = g.listener;
            r.with_tx = 1;
            r.tx_identifier = g.channel_t.identifier;
            r.tx_number = g.channel_t.number;
            r.tx_explicit = g.explicit_;
            const bool same = g.explicit_ == 0 || (g.channel_r.identifier == 0xF && g.channel_r.number == 0xFFF) ||
                              (g.channel_r.identifier == 0 && g.channel_r.number == 0);
            r.rx_identifier = same ? g.channel_t.identifier : g.channel_r.identifier;
            r.rx_number = same ? g.channel_t.number : g.channel_r.number;
            r.call_kind = 0;
            trunk_post_traffic_request(&r);
            g.channel_requested = 1;
        }
        run_deferred();
        break;
    case UCALL_CALL_ACTIVE: {
        p25app_status_hold_end(0);
        g.on_traffic = 1;
        if (g.cp_call == 0 && !clients_registered()) {
            post_call_info();
        }
        if (g.trunked == 0) {
            const u32 ms = end_ms();
            start_timer(ms > 2000 ? ms : 2000);
        }
        notify_clients(UCALL_CLIENT_ACTIVE);
        ui_event(2, 0);
        run_deferred();
        break;
    }
    case UCALL_CHANNEL_RELEASED:
        run_deferred();
        if (g.trunked == 0) {
            const u32 ms = end_ms();
            if (ms != 0 && g.monitor_call != 1) {
                start_timer(ms);
            } else {
                fire(UCALL_EV_FAILURE);
            }
        }
        break;
    case UCALL_CANCELLING:
        p25app_status_hold_end(1);
        if (g.cp_call != 0 || (g.on_traffic != 0 && answer_check()) || g.trunked == 0) {
            fire(UCALL_EV_TRAFFIC_ENTERED);
        } else {
            post_cancel(CANSVC_RETURN_ONLY);
            start_timer(5000);
        }
        break;
    case UCALL_REQUEST_REPEAT:
        abandon_pending();
        if (g.trunked != 0 && g.on_traffic == 0) {
            send_voice_request();
            g.record_posted = 1;
        }
        start_timer(4000);
        break;
    case UCALL_REQUEST_CONFIRMED:
        abandon_pending();
        notify_clients(UCALL_CLIENT_ACKNOWLEDGED);
        fire(UCALL_EV_CONTINUE);
        break;
    case UCALL_REQUEST_REFUSED:
        abandon_pending();
        notify_clients(UCALL_CLIENT_ENDED);
        start_timer(4000);
        break;
    case UCALL_ANSWER_DENY: {
        const u8 code = reason_code();
        abandon_pending();
        notify_clients(UCALL_CLIENT_ENDED);
        if (code != 0x02 && code != 0x50) {
            report_reason(code);
            if (g.trunked != 0) {
                send_answer(UCALL_ANS_REFUSE, true);
                start_timer(4000);
                break;
            }
        }
        fire(UCALL_EV_CONTINUE);
        break;
    }
    case UCALL_FAILED:
        g.cp_call = 0;
        abandon_pending();
        notify_clients(UCALL_CLIENT_ENDED);
        report_reason(reason_code());
        fire(UCALL_EV_CONTINUE);
        break;
    case UCALL_DENIED:
        g.cp_call = 0;
        abandon_pending();
        notify_clients(UCALL_CLIENT_DENIED);
        report_reason(grouped_deny(g.last_deny));
        if (g.monitor_call != 0) {
            ids_monitor_stop(nullptr);
        }
        fire(UCALL_EV_CONTINUE);
        break;
    case UCALL_CALL_ENDING:
        post_call_info();
        p25app_status_hold();
        if (end_flag() == 0) {
            break;
        }
        if (g.trunked != 0 && end_ms() != 0) {
            start_timer(end_ms());
        } else {
            fire(UCALL_EV_CONTINUE);
        }
        break;
    case UCALL_ANSWER_AGAIN: {
        const P25Address &src = g.answer_request.payload.unit_grant.source;
        if (g.peer.unit_id != src.unit_id || g.peer.system_id != src.system_id || g.peer.wacn != src.wacn) {
            fire(UCALL_EV_CONTINUE);
            break;
        }
        if (g.trunked != 0) {
            send_answer(UCALL_ANS_PROCEED, true);
        }
        start_timer(10000);
        break;
    }
    case UCALL_ENDED:
        g.cp_call = 0;
        abandon_pending();
        fire(UCALL_EV_CONTINUE);
        break;
    case UCALL_CLEAR_DOWN:
        notify_clients(UCALL_CLIENT_RELEASED);
        post_cancel(g.trunked != 0 && g.record_posted != 0 && g.end_reason != 6 ? CANSVC_CONFIRMED
                                                                                 : CANSVC_RETURN_ONLY);
        if (g.monitor_call != 0) {
            ids_monitor_stop(nullptr);
        }
        start_timer(g.end_reason == 5 ? 4000 : 10000);
        run_deferred();
        break;
    case UCALL_REPLACE: {
        abort_cancel();
        if (g.on_end != nullptr) {
            g.on_end(g.context);
        }
        const SignallingMessage keep = g.answer_request;
        clear_call_fields();
        g.answer_request = keep;
        fire(UCALL_EV_CONTINUE);
        break;
    }
    case UCALL_RELEASE:
        abandon_pending();
        p25app_data_post_monitored(0);
        if (g.on_end != nullptr) {
            g.on_end(g.context);
        }
        abort_cancel();
        fire(UCALL_EV_CONTINUE);
        break;
    default:
        break;
    }
}

// ---- producers (posted to the PERS task)

void timer_expired(void) {
    if (g.active == 0) {
        return;
    }
    switch (g.state) {
    case UCALL_CALL_REQUESTED:
    case UCALL_CHANNEL_RELEASED:
    case UCALL_REQUEST_REPEAT:
        g.end_reason = 3;
        break;
    case UCALL_GRANT_RECEIVED:
    case UCALL_ANSWER_REQUESTED:
    case UCALL_ALERTING:
    case UCALL_ANSWERING:
    case UCALL_CHANNEL_ASSIGNED:
    case UCALL_CALL_ACTIVE:
        g.end_reason = 2;
        break;
    default:
        break;
    }
    fire(UCALL_EV_FAILURE);
}

void result_call(void *payload) {
    RequestResult r{};
    std::memcpy(&r, payload, sizeof r);
    if (g.pending == 0 || r.sequence != g.pending) {
        return;
    }
    switch (r.result) {
    case 0:
        g.pending = 0;
        fire(UCALL_EV_REQUEST_DONE);
        break;
    case 1:
        g.pending = 0;
        g.end_reason = 6;
        fire(UCALL_EV_FAILURE);
        break;
    case 2:
        break;
    default:
        evlog_record(UCALL_EVLOG_RESULT, SYS_HERE(), g.state, r.result);
        break;
    }
}
void request_result(const RequestResult *result) {
    void *p = msg_alloc_call(TASK_PERS, result_call, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void cancel_call(void *payload) {
    u32 result = 0;
    std::memcpy(&result, payload, sizeof result);
    if (result == CANSVC_BUSY) {
        evlog_record(UCALL_EVLOG_CANCEL_REFUSED, SYS_HERE(), g.state, result);
    }
    fire(UCALL_EV_CANCEL_DONE);
}
void cancel_done(const u32 *result) {
    void *p = msg_alloc_call(TASK_PERS, cancel_call, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void trunk_event_call(void *payload) {
    TrunkEvent e{};
    std::memcpy(&e, payload, sizeof e);
    g.channel_requested = 0;
    if (e.kind != 0) {
        notify_clients(UCALL_CLIENT_ENDED);
        g.end_reason = 2;
        fire(UCALL_EV_TRAFFIC_LEFT);
    } else {
        g.on_traffic = 1;
        g.traffic_type = e.value;
        fire(UCALL_EV_TRAFFIC_ENTERED);
    }
}
void on_trunk_event(const TrunkEvent *event) {
    void *p = msg_alloc_call(TASK_PERS, trunk_event_call, sizeof *event);
    std::memcpy(p, event, sizeof *event);
    msg_post(TASK_PERS);
}
void trunk_result_call(void *) { g.on_traffic = 0; }
void on_trunk_result(const TrunkResult *) { msg_post_call(TASK_PERS, trunk_result_call); }
void traffic_left_call(void *payload) {
    u8 ordered = 0;
    std::memcpy(&ordered, payload, sizeof ordered);
    g.on_traffic = 0;
    if (g.state == UCALL_CALL_ACTIVE || g.state == UCALL_CHANNEL_RELEASED) {
        if (ordered != 0) {
            g.record_posted = 0;
            g.end_reason = 0;
        } else {
            g.end_reason = 4;
        }
    }
    fire(UCALL_EV_TRAFFIC_LEFT);
}
void on_traffic_left(const u8 *return_requested) {
    void *p = msg_alloc_call(TASK_PERS, traffic_left_call, 1);
    *static_cast<u8 *>(p) = return_requested != nullptr ? *return_requested : 0;
    msg_post(TASK_PERS);
}

bool same_peer(const P25Address &a) {
    return a.unit_id == g.peer.unit_id && a.system_id == g.peer.system_id && a.wacn == g.peer.wacn;
}

P25Address own_filled(P25Address a) {
    if (a.system_id == 0) {
        a.system_id = static_cast<u16>(chan_get_system_id());
    }
    if (a.wacn == 0) {
        a.wacn = chan_get_wacn();
    }
    return a;
}

void on_grant(const SignallingMessage &m) {
    const SigUnitGrant &u = m.payload.unit_grant;
    const u32 working = p25app_get_working_unit_id();
    P25Address peer{};
    u32 peer_id = 0;
    if (m.address == working) {
        peer = own_filled(u.source);
        if (peer.unit_id == 0) {
            peer.unit_id = u.source_id;
        }
        peer_id = u.source_id;
    } else {
        peer = own_filled(u.target);
        if (peer.unit_id == 0) {
            peer.unit_id = m.address;
        }
        peer_id = m.address;
    }
    if (g.state != UCALL_IDLE && !same_peer(peer)) {
        return;
    }
    g.peer = peer;
    g.peer_signalling_id = peer_id;
    g.channel_t = u.channel_t;
    g.channel_r = u.channel_r;
    g.explicit_ = u.explicit_;
    if (m.key == 0x06) {
        fire(UCALL_EV_GRANT_UPDATE);
    } else {
        fire(u.source_id == working ? UCALL_EV_GRANT_OWN : UCALL_EV_GRANT);
    }
}

// Whether a queued or deny response concerns this radio's call.
bool concerns(const SignallingMessage &m) {
    const SigResponse &r = m.payload.response;
    const u32 working = p25app_get_working_unit_id();
    const u32 peer = g.peer.unit_id;
    const bool from_peer = m.address == peer || m.address == 0xFFFFFD || m.address == 0;
    if (m.key == 0x27) {
        if (m.address == working && (r.aiv == 0 || (r.additional_info != 0 && r.additional_info != 0xFFFFFD))) {
            return true;
        }
        return r.aiv != 0 && r.additional_info == working && from_peer;
    }
    if (m.address == working &&
        (r.aiv == 0 || r.additional_info == peer || r.additional_info == 0xFFFFFD || r.additional_info == 0)) {
        return true;
    }
    return r.aiv != 0 && r.additional_info == working && from_peer;
}

void on_deny(const SignallingMessage &m) {
    const SigResponse &r = m.payload.response;
    if ((r.service_type != 0x04 && r.service_type != 0x05) || !concerns(m)) {
        return;
    }
    g.last_deny = r.reason;
    abandon_pending();
    notify_clients(UCALL_CLIENT_ENDED);
    if (g.state >= UCALL_ANSWER_REQUESTED && g.state <= UCALL_ANSWERING) {
        g.end_reason = 1;
    }
    fire(r.reason == 0x55 || r.reason == 0x5F ? UCALL_EV_DENY_REFUSED : UCALL_EV_DENY);
}

void on_queued(const SignallingMessage &m) {
    const SigResponse &r = m.payload.response;
    if (r.service_type != 0x04 || !concerns(m)) {
        return;
    }
    abandon_pending();
    if (g.state == UCALL_CALL_REQUESTED) {
        if (r.reason == 0x40) {
            ui_event(1, 2);
        }
        start_timer(10000);
    } else if (g.state == UCALL_CANCELLING) {
        notify_clients(UCALL_CLIENT_QUEUED);
        start_timer(5000);
    } else if (g.state == UCALL_ANSWERING) {
        notify_clients(UCALL_CLIENT_QUEUED);
        start_timer(10000);
    }
}

void signalling_call(void *payload) {
    const SignallingMessage &m = *static_cast<const SignallingMessage *>(payload);
    if (g.active == 0) {
        return;
    }
    switch (m.key) {
    case 0x21:
        on_queued(m);
        break;
    case 0x27:
        on_deny(m);
        break;
    case 0x04:
    case 0x06:
        on_grant(m);
        break;
    case 0x05:
        if (g.state == UCALL_CALL_REQUESTED && m.payload.unit_grant.source.unit_id == chan_get_unit_id()) {
            abandon_pending();
        }
        if (m.address != p25app_get_working_unit_id()) {
            return;
        }
        g.answer_request = m;
        fire(UCALL_EV_ANSWER_REQUEST);
        break;
    case SIG_KEY_LC_UNIT: {
        const SigLinkControl &lc = m.payload.lc;
        g.emergency = lc.emergency;
        sample_trunked();
        if (lc.source.unit_id != 0) {
            g.peer = lc.source;
            g.peer_signalling_id = lc.source_id;
        }
        fire(UCALL_EV_CHANNEL_USER);
        break;
    }
    default:
        break;
    }
}

void signalling_handler(const SignallingMessage *m) {
    void *p = msg_alloc_call(TASK_PERS, signalling_call, sizeof *m);
    std::memcpy(p, m, sizeof *m);
    msg_post(TASK_PERS);
}

// ---- clients

void client_check_call(void *) { client_check(); }

void queue_check(void) {
    for (MsgCallFn &fn : g.deferred) {
        if (fn == client_check_call) {
            return;  // queued once
        }
    }
    for (MsgCallFn &fn : g.deferred) {
        if (fn == nullptr) {
            fn = client_check_call;
            return;
        }
    }
    evlog_record(UCALL_EVLOG_LATE, SYS_HERE(), g.state, UCALL_EVENTS);
}

void client_check(void) {
    if (!clients_registered() || g.active == 0) {
        return;
    }
    switch (g.state) {
    case UCALL_GRANT_RECEIVED:
    case UCALL_ANSWERING:
    case UCALL_CALL_REQUESTED:
    case UCALL_CHANNEL_ASSIGNED:
    case UCALL_CANCELLING:
        queue_check();
        return;
    case UCALL_IDLE:
    case UCALL_CLEAR_DOWN:
        notify_clients(UCALL_CLIENT_ENDED);
        return;
    default:
        break;
    }
    if (g.trunked == 0 || (g.traffic_type == 1 && answer_check())) {
        if (ids_history_shown() != 0) {
            notify_clients(UCALL_CLIENT_ACKNOWLEDGED);
        }
    } else {
        fire(UCALL_EV_CLIENTS);
    }
}

void end_step(void) { fire(UCALL_EV_END); }

void end_call(void *payload) {
    u32 word = 0;
    std::memcpy(&word, payload, sizeof word);
    g.end_reason = word == 1 ? 5 : 0;
    if (g.monitor_call != 0 && word == 1) {
        ids_monitor_stop(end_step);
    } else {
        end_step();
    }
}

void post_end(u32 word) {
    void *p = msg_alloc_call(TASK_PERS, end_call, sizeof word);
    std::memcpy(p, &word, sizeof word);
    msg_post(TASK_PERS);
}

constexpr u32 kKeysA[] = {0x21, 0x27};
constexpr u32 kKeysB[] = {0x04, 0x06, 0x05, SIG_KEY_LC_UNIT};

}  // namespace

void p25app_ucall_event(u32 event) {
    if (g.active == 0) {
        return;
    }
    if (g.state >= UCALL_STATES || event >= UCALL_EVENTS) {
        evlog_record(UCALL_EVLOG_LATE, SYS_HERE(), g.state, event);
        return;
    }
    g.event = event;
    const u8 next = kTable[g.state][event];
    if (next < UCALL_STATES) {
        g.previous = g.state;
        g.state = next;
        ++g.entered[next];
        enter(next);
    } else if (next == L) {
        evlog_record(UCALL_EVLOG_LOGGED, SYS_HERE(), g.state, event);
    } else if (next == F) {
        evlog_record(UCALL_EVLOG_LATE, SYS_HERE(), g.state, event);
    }
    g.event = EVENT_NONE;
}

void p25app_ucall_init(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                       u32 context) {
    sample_trunked();
    if (g.created == 0) {
        g.created = 1;
        g.state = g.previous = UCALL_IDLE;
        g.active = 1;
        g.context = context;
        g.on_end = on_end;
        g.on_start = on_start;
        g.on_request = on_request;
        g.user_a = sig_alloc_user();
        for (u32 key : kKeysA) {
            sig_register_handler(signalling_handler, key, g.user_a);
        }
        g.user_b = sig_alloc_user();
        for (u32 key : kKeysB) {
            sig_register_handler(signalling_handler, key, g.user_b);
        }
        sig_enable_user(g.user_b);
        enter(UCALL_IDLE);
    }
    notify_clients(UCALL_CLIENT_ENDED);
}

u32 p25app_ucall_set_target(const P25CallRecord *record) {
    P25Address a{record->first, record->field, record->third};
    const bool trunked = p25app_use_assigned_id();
    if (trunked) {
        a = own_filled(a);
    }
    const P25Address own = chan_get_own_address();
    const bool is_own = trunked ? a.unit_id == own.unit_id && a.system_id == own.system_id && a.wacn == own.wacn
                                : a.unit_id == own.unit_id;
    if (is_own || a.unit_id == 0 || a.unit_id >= 0xFFFFFF) {
        return 0;
    }
    if (g.state != UCALL_IDLE) {
        fire(UCALL_EV_START);
        return 0;
    }
    g.peer = a;
    if (trunked) {
        g.peer_signalling_id = 0;
        g.answer_mode = read_answer_mode();
    } else {
        g.peer_signalling_id = a.unit_id;
    }
    fire(UCALL_EV_START);
    return 1;
}

void p25app_ucall_end(u32 preempt) { post_end(preempt); }
void p25app_ucall_end_now(void) { post_end(0); }

void p25app_ucall_accept(void) {
    if (g.state == UCALL_ANSWER_REQUESTED || g.state == UCALL_ALERTING) {
        ind_stop_current();
    }
    fire(UCALL_EV_ACCEPT);
}

void p25app_ucall_priority_hook(void) { g.monitor_call = 1; }
u8 p25app_ucall_monitor_flag(void) { return g.monitor_call; }

void p25app_ucall_client(const P25SlotClient *entry, u32 flag) {
    const u32 index = entry->service_type;
    if (index >= CLIENTS) {
        return;
    }
    if (flag != 0) {
        g.clients[index] = {entry->completion, index, entry->argument};
        client_check();
        return;
    }
    if (g.state != UCALL_ANSWERING && g.state != UCALL_CANCELLING && g.clients[index].completion != nullptr) {
        const DsvcCompletion cb = g.clients[index].completion;
        g.clients[index].completion = nullptr;
        const DsvcServiceResult r{UCALL_CLIENT_RELEASED, index};
        cb(&r);
    }
}

u32 p25app_ucall_state(void) { return g.state; }
u32 p25app_ucall_end_reason(void) { return g.end_reason; }
P25Address p25app_ucall_peer(void) { return g.peer; }
u32 p25app_ucall_pending_request(void) { return g.pending; }
u32 p25app_ucall_entered(u32 state) { return state < UCALL_STATES ? g.entered[state] : 0; }

void p25app_ucall_set_config_for_tests(u32 answer_mode, u32 network_flag, u32 flag, u32 ms) {
    g.test_answer_mode = answer_mode;
    g.test_network_flag = network_flag;
    g.test_end_flag = flag;
    g.test_end_ms = ms;
}

void p25app_ucall_set_state_for_tests(u32 state) { g.state = state; }

void p25app_ucall_reset_for_tests(void) {
    pers_timer_delete(g.timer);
    disable_signalling();
    if (g.user_a != 0) {
        sig_free_user(g.user_a);
    }
    if (g.user_b != 0) {
        sig_free_user(g.user_b);
    }
    g.~Machine();
    new (&g) Machine{};
}
