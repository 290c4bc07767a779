// services/p25app_gcall.cpp
#include "services/p25app_gcall.h"

#include <cstdio>
#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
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
#include "runtime/timer.h"
#include "ui/engine/ui_call_record.h"
#include "services/ids_group.h"
#include "services/ids_monitor.h"
#include "services/ids_secure.h"
#include "services/p25app.h"
#include "services/p25app_data.h"
#include "services/p25app_emerg.h"
#include "services/p25app_hold.h"
#include "services/p25app_ready.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "services/p25app_status.h"
#include "services/pers_timer.h"
#include "services/stat_client.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_send.h"

namespace {

// ---- the machine ------------------------------------------------------------------------------

constexpr u32 STATES = 13;
constexpr u32 CLIENT_NONE = 0, CLIENT_WAITING = 1, CLIENT_CONFIRMED = 2, CLIENT_ENDED = 3;

void timeout(void);

struct Machine {
    u32 state;
    PersTimer timer{timeout};
    u16 call_tg;
    u16 announced_tg;
    GcallGrant grant;
    u32 call_kind;
    P25Address source;
    u8 lc_emergency;
    u8 trunked;
    u8 own_call;
    u8 view;
    u8 info_posted;
    u8 request_mark;
    u8 emergency_mark;
    u8 header_seen;
    u8 last_emergency;
    u8 cancel_to_return;
    u8 hang_marker;
    u8 reeval_mark;
    u8 reeval_hint;
    u8 initialised;
    u32 pending;
    P25SlotClient clients[3];
    u32 client_state[3];
    P25SlotOnEnd on_end;
    P25SlotOnStart on_start;
    P25SlotOnRequest on_request;
    u32 context;
    u8 client_index;
    u16 user;
    u8 listener;
    u8 reg_listener;
    u32 entered[STATES];  // how often each state was entered (for tests)
};
Machine g;

bool trunked_network(void) { return cp_chanstate_snapshot()->network_type == P25_NET_TRUNKED; }

u32 network_field(u32 field, u8 width) {
    const u16 network = chan_get_network_index();
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, field, network) ||
        db_field_element_count(nullptr, field, network) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, network, 0, width, false, false);
}

void check(u32 state) {
    if (state >= STATES) {
        fatal(GCALL_FATAL_STATE, state, SYS_HERE());
    }
}

void record_event(s32 line, u32 value) { evlog_record(line, SYS_HERE(), g.state, value); }

void ui_call_event(u32 kind, u32 code) {
    const UiCallEvent e{kind, code, 0};
    uimsg_report_call_event(&e, 0, 0);
}

P25CallRecord priority_record(u32 priority) {
    P25CallRecord r{};
    r.first = priority;
    return r;
}

bool clients_waiting(void) {
    for (u32 i = 0; i < 3; ++i) {
        if (g.clients[i].completion != nullptr) {
            return true;
        }
    }
    return false;
}

bool client_still_waiting(void) {
    for (u32 s : g.client_state) {
        if (s == CLIENT_WAITING) {
            return true;
        }
    }
    return false;
}

void abandon_pending(void) {
    if (g.pending != 0) {
        const u32 seq = g.pending;
        g.pending = 0;
        mfr_post_request_done(&seq);
    }
}

void stop_timer(void) { pers_timer_stop(g.timer); }
void start_timer(u32 ms) { pers_timer_start(g.timer, ms); }
bool timer_running(void) { return pers_timer_running(g.timer); }
void post_timeout_now(void) { pers_timer_expire_now(g.timer); }

// The UI call record of a group call: the group as first party, the talking unit as second. A
// received call is already under way when its record is posted (the receiving state has told the
// panel so): it is marked as going on, so that the panel does not hold it as an offered call,
// unless the previous call was an emergency, whose successor stays offered to draw attention.
void post_call_record(u16 talkgroup, const P25Address &source, u8 emergency, u8 own) {
    u8 r[UIMSG_CALL_REQUEST_RECORD_BYTES] = {};
    u32 flags = emergency != 0 ? UI_CALL_FLAG_EMERGENCY : 0u;
    if (own == 0 && g.last_emergency == 0) {
        flags |= UI_CALL_FLAG_GOES_ON;
    }
    be32_put(r + UI_CALL_AT_FLAGS, flags);
    be32_put(r + UI_CALL_AT_TYPE, UI_CALL_TYPE_GROUP);
    be32_put(r + UI_CALL_AT_INCOMING, own != 0 ? 0 : 1);
    char text[34];
    const int n1 = std::snprintf(text, sizeof text, "%u", talkgroup);
    be32_put(r + UI_CALL_AT_FIRST_ID, talkgroup);
    r[UI_CALL_AT_FIRST_ID_TEXT_LEN] = static_cast<u8>(n1);
    std::memcpy(r + UI_CALL_AT_FIRST_ID_TEXT, text, static_cast<size_t>(n1));
    const int n2 = std::snprintf(text, sizeof text, "%u", source.unit_id);
    be32_put(r + UI_CALL_AT_SECOND_ID, source.unit_id);
    r[UI_CALL_AT_SECOND_ID_TEXT_LEN] = static_cast<u8>(n2);
    std::memcpy(r + UI_CALL_AT_SECOND_ID_TEXT, text, static_cast<size_t>(n2));
    be16_put(r + UI_CALL_AT_CHANNEL, chan_get_network_index());
    be32_put(r + UI_CALL_AT_KIND, UI_CALL_KIND_GROUP);
    uimsg_send_call_request(r);
}

void set_state(u32 s);

void request_result(const RequestResult *result);
void cancel_done(const u32 *result);

TrunkTrafficRequest traffic_request(u8 with_tx) {
    TrunkTrafficRequest r{};
    r.slot = g.listener;
    r.with_tx = with_tx;
    r.tx_identifier = g.grant.tx_identifier;
    r.tx_number = g.grant.tx_number;
    r.tx_explicit = g.grant.explicit_;
    r.rx_identifier = g.grant.rx_identifier;
    r.rx_number = g.grant.rx_number;
    r.call_kind = 0;
    return r;
}

void cancel(u32 old, u8 to_return) {
    CancelServiceRequest c{};
    c.service_type = 0x00;
    c.reason = 0;
    c.info.form = 1;
    c.info.talkgroup = g.call_tg;
    c.mode = to_return != 0 || (old != GCALL_REQUESTING && old != GCALL_QUEUED) ? CANSVC_RETURN_ONLY
                                                                                : CANSVC_UNCONFIRMED;
    c.done = cancel_done;
    cansvc_post_request(&c);
}

void end_step(void) {
    switch (g.state) {
    case GCALL_IDLE:
    case GCALL_REQUESTING:
    case GCALL_CANCELLING:
    case GCALL_CANCELLING_TO_RETURN:
        break;
    case GCALL_READY:
    case GCALL_HANG:
        set_state(GCALL_CANCELLING);
        break;
    case GCALL_RECEIVING:
    case GCALL_TRANSMITTING:
        record_event(GCALL_EVLOG_END_STEP, 0);
        set_state(GCALL_CANCELLING);
        break;
    default:
        set_state(GCALL_IDLE);
        break;
    }
}

void complete_join(void) {
    if (g.state == GCALL_JOINING) {
        set_state(GCALL_RECEIVING);
    } else if (g.state == GCALL_CHANNEL_REQUESTED) {
        set_state(GCALL_TRANSMITTING);
    } else {
        record_event(GCALL_EVLOG_JOIN, 0);
    }
}

// The talkgroup a re-evaluation compares with the affiliation: the selected one.
u16 selected_talkgroup(void) { return ids_get_pending_talkgroup(); }

// ---- state entry actions

void enter_idle(void) {
    g.last_emergency = g.own_call = g.trunked = g.reeval_mark = 0;
    g.call_kind = 0;
    if (g.on_end != nullptr) {
        g.on_end(g.context);
    }
    p25app_status_settle();
    const u32 service_type = 0;
    cansvc_post_abort(&service_type);
    if (!timer_running()) {
        g.call_tg = 0;
        g.grant = {};
        g.pending = 0;
        p25app_data_finish_selection();
    }
    if (clients_waiting()) {
        abandon_pending();
        p25app_gcall_notify_clients(P25_CLIENT_FINISHED);
    }
}

void enter_requesting(void) {
    if (!trunked_network()) {
        P25Address target{};
        g.call_tg = ids_monitor_target(&target) != 0 ? static_cast<u16>(target.unit_id) : p25app_data_effective_talkgroup();
        p25app_regroup_request_clear();
        set_state(GCALL_CHANNEL_REQUESTED);
        return;
    }
    g.call_tg = p25app_get_working_talkgroup();
    if (ids_status_not_all() == 0) {
        p25app_gcall_notify_clients(P25_CLIENT_NO_ACCESS);
        set_state(GCALL_HANG);
        return;
    }
    if (!clients_waiting()) {
        set_state(GCALL_HANG);
        return;
    }
    p25app_data_select(g.call_tg, 0);
    // A regrouped talkgroup is requested through the regroup table; its request's answer is
    // awaited as the plain one's.
    g.pending = p25app_regroup_request(request_result, g.call_tg);
    if (g.pending == 0) {
        g.pending = treq_send_group_voice(request_result, g.call_tg);
    }
}

void enter_receiving(void) {
    if (p25app_use_assigned_id()) {
        g.trunked = 1;
    }
    const P25CallRecord r = priority_record(g.grant.priority);
    if (g.on_request != nullptr) {
        g.on_request(g.context, &r);
    }
    if (g.on_start != nullptr) {
        g.on_start(g.context, &r);
    }
    if (g.announced_tg != 0) {
        p25app_data_select(g.announced_tg, 1);
    }
    ui_call_event(2, 0);
    g.call_tg = 0;
}

void enter_transmitting(void) {
    g.own_call = 1;
    g.hang_marker = 0;
    const P25CallRecord r = priority_record(g.grant.priority);
    if (g.on_start != nullptr) {
        g.on_start(g.context, &r);
    }
    g.announced_tg = 0;
    P25Address own{};
    own.unit_id = p25app_get_working_unit_id();
    own.system_id = p25app_get_unit_address_system_id();
    own.wacn = p25app_get_unit_address_wacn();
    post_call_record(g.call_tg, own, p25app_emergency_on(), 1);
    if (chan_is_net_mode_one() != 0) {
        if (stat_service_pending() == 0) {
            ui_call_event(4, 0);
        }
        p25app_data_select(g.call_tg, 0);
    }
    ui_call_event(2, 0);
    p25app_gcall_notify_clients(GCALL_CLIENT_TRANSMITTING);
}

void enter_channel_requested(void) {
    cp_post_set_talkgroup(g.call_tg);
    if (!trunked_network()) {
        complete_join();
        return;
    }
    const TrunkTrafficRequest req = traffic_request(1);
    p25app_data_post_monitored(g.call_tg);
    const P25CallRecord r = priority_record(P25_PRIO_GROUP);
    if (g.on_request != nullptr) {
        g.on_request(g.context, &r);
    }
    trunk_post_traffic_request(&req);
}

void enter_joining(void) {
    if (!trunked_network()) {
        complete_join();
        return;
    }
    const bool by_affiliation = p25app_affiliation_matches_selection();
    const bool by_registration = !by_affiliation && g.view != 0 && p25app_registration_valid() &&
                                 (g.reeval_mark != 0 || p25app_services_enabled());
    if (!by_affiliation && !by_registration) {
        set_state(GCALL_IDLE);
        return;
    }
    const TrunkTrafficRequest req = traffic_request(0);
    p25app_data_post_monitored(g.grant.talkgroup);
    const P25CallRecord r = priority_record(g.grant.priority);
    if (g.on_request != nullptr) {
        g.on_request(g.context, &r);
    }
    if (by_registration) {
        g.trunked = 1;
        g.call_kind = 0;
        complete_join();
    } else {
        trunk_post_traffic_request(&req);
    }
}

void enter_reevaluating(void) {
    if (!trunked_network()) {
        set_state(GCALL_REQUESTING);
        return;
    }
    if (!p25app_request_affiliation()) {
        if (p25app_reg_fresh()) {
            return;  // wait for the affiliation (the state's timer bounds it)
        }
        p25app_gcall_notify_clients(GCALL_CLIENT_FAILED);
        end_step();
        return;
    }
    const u16 tg = selected_talkgroup();
    if (tg == 0) {
        end_step();
        return;
    }
    if (tg != p25app_get_affiliated_talkgroup()) {
        ids_select_group_address(p25app_group_address_for(tg), 0);
        return;
    }
    set_state(GCALL_REQUESTING);
}

void set_state(u32 s) {
    const u32 remaining = timer_running() ? tmr_remaining_ms(g.timer.timer) : 0;
    stop_timer();
    const u32 old = g.state;
    g.state = s;
    ++g.entered[s < STATES ? s : 0];
    switch (s) {
    case GCALL_PREPARING:
        if (g.grant.priority == 0) {
            g.grant.priority = P25_PRIO_GROUP;
        }
        start_timer(GCALL_SETUP_MS);
        {
            const P25CallRecord r = priority_record(g.grant.priority);
            if (g.on_request != nullptr) {
                g.on_request(g.context, &r);
            }
        }
        break;
    case GCALL_READY:
        if (remaining != 0) {
            start_timer(remaining);
        }
        break;
    case GCALL_REQUESTING:
        enter_requesting();
        break;
    case GCALL_RECEIVING:
        if (p25app_get_site_word().flag == 0) {
            start_timer(g.call_kind == 2 ? u32{GCALL_RECEIVE_KIND2_MS} : u32{GCALL_RECEIVE_MS});
        }
        p25app_status_hold_end(0);
        enter_receiving();
        break;
    case GCALL_TRANSMITTING:
        p25app_status_hold_end(1);
        enter_transmitting();
        break;
    case GCALL_CHANNEL_REQUESTED:
        start_timer(GCALL_SETUP_MS);
        enter_channel_requested();
        break;
    case GCALL_JOINING:
        start_timer(GCALL_SETUP_MS);
        enter_joining();
        break;
    case GCALL_REEVALUATING:
        start_timer(GCALL_REEVALUATE_MS);
        enter_reevaluating();
        break;
    case GCALL_HANG: {
        ids_reselect_current();
        p25app_status_hold();
        g.header_seen = 0;
        if (p25app_override_set() != 0) {
            if (g.trunked == 0) {
                post_timeout_now();
            }
            break;
        }
        const u32 ms = p25app_emergency_on() != 0 ? 0 : p25app_hang_time(g.own_call != 0 ? 0x11004 : 0x11005);
        if (ms == 0) {
            post_timeout_now();
        } else {
            start_timer(ms);
        }
        break;
    }
    case GCALL_QUEUED: {
        const u32 ms = trunked_network() ? network_field(0x1E60B, 16) * 1000 : 1;
        start_timer(ms == 0 ? 1 : ms);
        break;
    }
    case GCALL_CANCELLING:
        start_timer(GCALL_SETUP_MS);
        cancel(old, 0);
        break;
    case GCALL_CANCELLING_TO_RETURN:
        start_timer(GCALL_SETUP_MS);
        g.cancel_to_return = 1;
        cancel(old, 1);
        break;
    default:
        if ((old == GCALL_REQUESTING || old == GCALL_CHANNEL_REQUESTED || old == GCALL_REEVALUATING ||
             old == GCALL_QUEUED || old == GCALL_CANCELLING_TO_RETURN) &&
            clients_waiting()) {
            const u32 h = p25app_hang_time(0x11004);
            start_timer(h > u32{GCALL_REEVALUATE_MS} ? h : u32{GCALL_REEVALUATE_MS});
        }
        g.state = GCALL_IDLE;
        enter_idle();
        break;
    }
}

// ---- the timer

// Not run for an expiry posted before a stop or restart (the timer's generation).
void timeout(void) {
    check(g.state);
    if (g.state == GCALL_RECEIVING) {
        if (g.view == 0 && cp_chanstate_snapshot()->status_flag == 0) {
            set_state(GCALL_CANCELLING);
        }
        return;
    }
    g.request_mark = 0;
    switch (g.state) {
    case GCALL_READY:
    case GCALL_CHANNEL_REQUESTED:
    case GCALL_JOINING:
        set_state(GCALL_CANCELLING);
        break;
    case GCALL_REQUESTING:
        set_state(GCALL_HANG);
        break;
    case GCALL_REEVALUATING:
        p25app_gcall_notify_clients(P25_CLIENT_NO_ACCESS);
        end_step();
        break;
    case GCALL_HANG:
        if (g.trunked == 0) {
            set_state(GCALL_IDLE);
        } else {
            p25app_data_finish_selection();
            if (p25app_data_accepts_group(g.announced_tg) == 0 && p25app_data_accepts_group(g.call_tg) == 0) {
                set_state(GCALL_CANCELLING);
            }
        }
        break;
    case GCALL_QUEUED:
        set_state(GCALL_REQUESTING);
        break;
    case GCALL_TRANSMITTING:
        break;
    default:
        set_state(GCALL_IDLE);
        break;
    }
}

// ---- results of the requests

void request_result_call(void *payload) {
    RequestResult r{};
    std::memcpy(&r, payload, sizeof r);
    if (r.sequence != g.pending || r.result == TREQ_RESULT_TRANSMITTED) {
        return;
    }
    g.pending = 0;
    const u32 code = r.result == TREQ_RESULT_GAVE_UP && g.state == GCALL_REQUESTING
                         ? u32{GCALL_CLIENT_FAILED}
                         : u32{P25_CLIENT_NO_ACCESS};
    p25app_gcall_notify_clients(code);
    set_state(g.state == GCALL_REQUESTING ? GCALL_HANG : GCALL_IDLE);
}
void request_result(const RequestResult *result) {
    void *p = msg_alloc_call(TASK_PERS, request_result_call, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void cancel_done_call(void *payload) {
    u32 result = 0;
    std::memcpy(&result, payload, sizeof result);
    if (result == CANSVC_BUSY) {
        record_event(GCALL_EVLOG_CANCEL_RESULT, result);
    }
    if (g.state == GCALL_CANCELLING_TO_RETURN && g.cancel_to_return != 0) {
        g.cancel_to_return = 0;
        set_state(GCALL_REEVALUATING);
    } else if (g.state == GCALL_CANCELLING || g.state == GCALL_CANCELLING_TO_RETURN) {
        set_state(GCALL_IDLE);
    }
}
void cancel_done(const u32 *result) {
    void *p = msg_alloc_call(TASK_PERS, cancel_done_call, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

// ---- hook points

void hook_shown(void) {
    g.view = 1;
    g.info_posted = 0;
    if (cp_chanstate_snapshot()->rx_call_kind != 1) {
        return;
    }
    switch (g.state) {
    case GCALL_IDLE:
        g.reeval_mark = p25app_use_assigned_id() ? 1 : 0;
        set_state(GCALL_PREPARING);
        break;
    case GCALL_RECEIVING: {
        const P25CallRecord r = priority_record(g.grant.priority);
        if (g.on_start != nullptr) {
            g.on_start(g.context, &r);
        }
        p25app_data_select(g.announced_tg, 1);
        break;
    }
    case GCALL_HANG:
        if (g.announced_tg != 0) {
            set_state(GCALL_RECEIVING);
        }
        break;
    case GCALL_PREPARING:
    case GCALL_READY:
    case GCALL_CANCELLING:
        break;
    default:
        record_event(GCALL_EVLOG_SHOWN, 0);
        break;
    }
}

void hook_hidden(void) {
    g.view = 0;
    g.request_mark = 0;
    switch (g.state) {
    case GCALL_RECEIVING:
        uimsg_send_1c2a();
        set_state(GCALL_HANG);
        break;
    case GCALL_TRANSMITTING:
        if (trunked_network()) {
            record_event(GCALL_EVLOG_HIDDEN_TX, 0);
        }
        break;
    case GCALL_CHANNEL_REQUESTED:
    case GCALL_REEVALUATING:
    case GCALL_QUEUED:
        record_event(GCALL_EVLOG_HIDDEN, 0);
        break;
    default:
        break;
    }
}

void hook_tx_start(void) {
    if (g.state == GCALL_TRANSMITTING) {
        g.hang_marker = 1;
    }
}

void hook_call_end(void) {
    switch (g.state) {
    case GCALL_TRANSMITTING:
        set_state(g.hang_marker != 0 ? GCALL_HANG : GCALL_CANCELLING);
        break;
    case GCALL_RECEIVING:
    case GCALL_CHANNEL_REQUESTED:
    case GCALL_JOINING:
    case GCALL_REEVALUATING:
        record_event(GCALL_EVLOG_PTT_END, 0);
        break;
    default:
        break;
    }
}

// ---- the trunking listener (posted to the PERS task)

void trunk_event_call(void *payload) {
    TrunkEvent e{};
    std::memcpy(&e, payload, sizeof e);
    if (e.kind == 0) {
        g.trunked = 1;
        g.call_kind = e.value;
        complete_join();
    } else {
        p25app_gcall_notify_clients(P25_CLIENT_NO_ACCESS);
        set_state(GCALL_IDLE);
    }
}
void on_trunk_event(const TrunkEvent *event) {
    void *p = msg_alloc_call(TASK_PERS, trunk_event_call, sizeof *event);
    std::memcpy(p, event, sizeof *event);
    msg_post(TASK_PERS);
}
void on_trunk_result(const TrunkResult *) {}
void traffic_left_call(void *) {
    g.trunked = 0;
    g.call_kind = 0;
    switch (g.state) {
    case GCALL_HANG:
        if (!timer_running()) {
            set_state(GCALL_IDLE);
        }
        break;
    case GCALL_TRANSMITTING:
        hook_call_end();
        break;
    case GCALL_RECEIVING:
        hook_hidden();
        break;
    default:
        break;
    }
}
void on_traffic_left(const u8 *) { msg_post_call(TASK_PERS, traffic_left_call); }
const TrunkListenerOps kTrunkOps{on_trunk_event, on_trunk_result, on_traffic_left};

// ---- the registration listener (PERS task)

void affiliated_step(void) {
    switch (g.state) {
    case GCALL_REEVALUATING:
        set_state(selected_talkgroup() == p25app_get_affiliated_talkgroup() ? GCALL_REQUESTING
                                                                             : GCALL_REEVALUATING);
        break;
    case GCALL_READY:
    case GCALL_HANG:
        set_state(GCALL_CANCELLING);
        break;
    case GCALL_RECEIVING:
    case GCALL_TRANSMITTING:
        record_event(GCALL_EVLOG_AFFILIATED, 0);
        set_state(GCALL_CANCELLING);
        break;
    case GCALL_IDLE:
    case GCALL_CANCELLING:
    case GCALL_CANCELLING_TO_RETURN:
        break;
    default:
        set_state(GCALL_IDLE);
        break;
    }
}
void on_affiliation(u32 event) {
    if (!p25app_use_assigned_id()) {
        return;
    }
    if (event == P25APP_AFF_AFFILIATED) {
        affiliated_step();
    } else if (event == P25APP_AFF_FAILED || g.state != GCALL_REEVALUATING) {
        end_step();
    }
}
void on_registration(u32 event, u32) {
    if (event != P25APP_REG_REGISTERED) {
        on_affiliation(P25APP_AFF_CLEARED);
    }
}
const RegistrationListener kRegListener{on_registration, on_affiliation, nullptr};

// ---- received signalling (copied into deferred calls to the PERS task)

bool is_voice_grant(u32 key) {
    return key == 0x00 || key == sig_maker_key(0x00) || key == 0x9002;
}

void take_grant(const SignallingMessage &m, bool first, u32 priority) {
    const SigGroupGrant &gg = m.payload.group_grant;
    GcallGrant r{};
    r.priority = priority;
    r.talkgroup = first ? gg.group : gg.group2;
    const P25Channel t = first ? gg.channel_t : gg.channel2_t;
    const P25Channel rx = first ? gg.channel_r : gg.channel2_r;
    r.tx_identifier = t.identifier;
    r.tx_number = t.number;
    // An explicit grant names both channels; a plain one gives the channel once.
    const bool same = gg.explicit_ == 0 || (rx.identifier == 0xF && rx.number == 0xFFF) ||
                      (rx.identifier == 0 && rx.number == 0);
    r.rx_identifier = same ? t.identifier : rx.identifier;
    r.rx_number = same ? t.number : rx.number;
    r.explicit_ = gg.explicit_;
    r.request_mark = g.request_mark;
    r.emergency_mark = g.emergency_mark;
    r.header_seen = g.header_seen;
    r.source_id = gg.source_id;
    if (p25app_use_assigned_id()) {
        r.system_id = p25app_get_reg_system_id();
        r.wacn = p25app_get_reg_wacn();
    } else {
        r.system_id = trunk_get_site_system_id();
        r.wacn = trunk_get_site_wacn();
    }
    r.emergency = gg.emergency;
    g.grant = r;
}

void on_grant(const SignallingMessage &m) {
    const SigGroupGrant &gg = m.payload.group_grant;
    u32 key = m.key;
    if (key == 0x9002 || key == 0x9003) {
        // MFID 0x90 grants count only while the regroup table holds a record.
        if (p25app_regroup_is_key(gg.group) == 0) {
            return;
        }
    }
    const bool voice = is_voice_grant(key);
    const u32 own = p25app_get_working_unit_id();
    if (voice && gg.source_id == own && gg.group != g.call_tg && g.call_tg != 0) {
        p25app_regroup_add_member(g.call_tg, gg.group, gg.protected_);
    }
    if (voice && gg.source_id == own && (g.state == GCALL_REQUESTING || g.state == GCALL_QUEUED)) {
        abandon_pending();
        g.call_tg = gg.group;
        take_grant(m, true, p25app_gcall_priority(gg.group, gg.emergency));
        set_state(GCALL_CHANNEL_REQUESTED);
        return;
    }
    u32 best = p25app_gcall_priority(gg.group, gg.emergency);
    bool first = true;
    if (gg.two_grants != 0) {
        const u32 second = p25app_gcall_priority(gg.group2, gg.emergency);
        if (second > best) {
            best = second;
            first = false;
        }
    }
    if (best == 0) {
        return;
    }
    const u16 tg = first ? gg.group : gg.group2;
    switch (g.state) {
    case GCALL_PREPARING:
    case GCALL_READY:
        if (best > g.grant.priority) {
            take_grant(m, first, best);
        }
        break;
    case GCALL_RECEIVING:
        if (best > g.grant.priority) {
            take_grant(m, first, best);
            set_state(GCALL_JOINING);
        }
        break;
    case GCALL_HANG: {
        const bool wanted = tg == g.announced_tg || tg == g.call_tg ||
                            (g.announced_tg != 0 && best > g.grant.priority);
        if (!wanted) {
            break;
        }
        const P25Channel ch = first ? gg.channel_t : gg.channel2_t;
        if (g.trunked != 0 && ch.identifier == g.grant.tx_identifier && ch.number == g.grant.tx_number) {
            break;  // the call in progress, granted again
        }
        take_grant(m, first, best);
        if (g.on_end != nullptr) {
            g.on_end(g.context);
        }
        set_state(g.trunked != 0 ? GCALL_JOINING : GCALL_PREPARING);
        break;
    }
    case GCALL_IDLE:
    case GCALL_CANCELLING:
        if (gg.source_id != own && p25app_registration_needed()) {
            take_grant(m, first, best);
            if (g.state == GCALL_IDLE) {
                set_state(GCALL_PREPARING);
            }
        }
        break;
    default:
        break;
    }
}

void on_response(const SignallingMessage &m) {
    if (g.state != GCALL_REQUESTING && g.state != GCALL_QUEUED) {
        return;
    }
    const SigResponse &r = m.payload.response;
    if (m.address != p25app_get_working_unit_id() || r.service_type != 0x00) {
        return;
    }
    abandon_pending();
    const bool queue = m.key == 0x21 || m.key == 0x9006;
    if (queue) {
        if (r.reason == 0x30) {
            p25app_gcall_notify_clients(GCALL_CLIENT_DENIED);
            set_state(GCALL_HANG);
        } else {
            set_state(GCALL_QUEUED);
            p25app_gcall_notify_clients(GCALL_CLIENT_QUEUED);
        }
        return;
    }
    if (r.reason == 0x55) {
        p25app_gcall_notify_clients(GCALL_CLIENT_REFUSED);
    } else if (r.reason == 0x60) {
        p25app_gcall_notify_clients(GCALL_CLIENT_DENIED);
        set_state(GCALL_IDLE);
        return;
    } else {
        p25app_gcall_notify_clients(GCALL_CLIENT_DENIED);
    }
    set_state(GCALL_HANG);
}

void on_registration_command(const SignallingMessage &m) {
    const u32 target = m.payload.registration.target_id;
    if ((target != p25app_get_working_unit_id() && target != 0xFFFFFF) ||
        (g.state != GCALL_REQUESTING && g.state != GCALL_QUEUED)) {
        return;
    }
    abandon_pending();
    p25app_gcall_notify_clients(GCALL_CLIENT_DENIED);
    set_state(GCALL_HANG);
}

// A talkgroup heard on the channel; false when the call is not followed (the machine ended).
bool announce(u16 tg, u8 emergency) {
    if (tg != g.announced_tg && tg != g.call_tg) {
        g.info_posted = 0;
        g.request_mark = 0;
    }
    const bool is_new = tg != g.announced_tg;
    g.announced_tg = tg;
    if (p25app_gcall_priority(tg, emergency) == 0) {
        g.announced_tg = 0;
        p25app_data_post_monitored(0);
        p25app_gcall_end(1);
        return false;
    }
    p25app_data_post_monitored(tg);
    if (g.header_seen == 0) {
        g.header_seen = 1;
    }
    (void)is_new;
    return true;
}

void go_on(bool is_new) {
    if (g.state == GCALL_IDLE) {
        set_state(GCALL_PREPARING);
    } else if (g.state == GCALL_HANG && is_new) {
        set_state(GCALL_JOINING);
    }
}

void on_voice_header(const SignallingMessage &m) {
    const u16 tg = m.payload.voice.group;
    if (tg == 0) {
        return;
    }
    const bool is_new = tg != g.announced_tg && tg != g.call_tg;
    if (announce(tg, 0)) {
        go_on(is_new);
    }
}

void on_channel_user(const SignallingMessage &m) {
    const SigLinkControl &lc = m.payload.lc;
    if (lc.group == 0 || lc.source_id == 0) {
        return;
    }
    const bool is_new = lc.group != g.announced_tg && lc.group != g.call_tg;
    if (!announce(lc.group, lc.emergency)) {
        return;
    }
    g.lc_emergency = lc.emergency;
    g.source = lc.source;
    if (g.source.unit_id == 0) {
        g.source.unit_id = lc.source_id;
    }
    if (g.view != 0) {
        if (g.state == GCALL_REQUESTING) {
            abandon_pending();
            p25app_gcall_notify_clients(GCALL_CLIENT_DENIED);
            set_state(GCALL_HANG);
        }
        p25app_gcall_post_call_info(lc.emergency);
    } else {
        go_on(is_new);
    }
}

void on_source_extension(const SignallingMessage &m) {
    g.source = m.payload.lc.source;
    if (g.view != 0) {
        p25app_gcall_post_call_info(g.lc_emergency);
    }
}

void signalling_call(void *payload) {
    const SignallingMessage &m = *static_cast<const SignallingMessage *>(payload);
    if (g.initialised == 0) {
        return;
    }
    check(g.state);
    switch (m.key) {
    case 0x21:
    case 0x27:
    case 0x9006:
    case 0x9007:
        on_response(m);
        break;
    case 0x2D:
        on_registration_command(m);
        break;
    case SIG_KEY_VOICE_HEADER:
        on_voice_header(m);
        break;
    case SIG_KEY_LC_GROUP:
    case 0x9047:
        on_channel_user(m);
        break;
    case SIG_KEY_LC_EXTENSION:
        on_source_extension(m);
        break;
    default:
        on_grant(m);
        break;
    }
}

void signalling_handler(const SignallingMessage *m) {
    void *p = msg_alloc_call(TASK_PERS, signalling_call, sizeof *m);
    std::memcpy(p, m, sizeof *m);
    msg_post(TASK_PERS);
}

constexpr u32 kKeys[] = {
    0x00, 0x02, 0x03, sig_maker_key(0x00), sig_maker_key(0x02), SIG_KEY_LC_CHANNEL, 0x9048,
    0x9002, 0x9003, 0x27, 0x21, 0x9006, 0x9007, 0x2D, SIG_KEY_LC_GROUP, 0x9047,
    SIG_KEY_LC_EXTENSION, SIG_KEY_VOICE_HEADER,
};

}  // namespace

void p25app_gcall_init(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                       u32 context, u8 client_index) {
    g.on_end = on_end;
    g.on_start = on_start;
    g.on_request = on_request;
    g.context = context;
    g.client_index = client_index;
    if (g.initialised == 0) {
        g.initialised = 1;
        g.trunked = g.own_call = g.view = g.info_posted = g.request_mark = g.emergency_mark = 0;
        g.header_seen = g.last_emergency = g.cancel_to_return = g.hang_marker = 0;
        g.reeval_mark = g.reeval_hint = 0;
        p25app_add_hook(0, hook_shown);
        p25app_add_hook(1, hook_hidden);
        p25app_add_hook(2, hook_tx_start);
        p25app_add_hook(3, hook_call_end);
        g.listener = static_cast<u8>(trunk_add_listener(&kTrunkOps));
        g.reg_listener = p25app_add_reg_listener(&kRegListener);
        g.user = sig_alloc_user();
        for (u32 key : kKeys) {
            sig_register_handler(signalling_handler, key, g.user);
        }
        sig_enable_user(g.user);
        for (u32 &s : g.client_state) {
            s = CLIENT_NONE;
        }
    }
    if (g.state == GCALL_CANCELLING_TO_RETURN) {
        g.state = GCALL_CANCELLING;
    } else if (g.state != GCALL_IDLE && g.state != GCALL_CANCELLING) {
        set_state(GCALL_CANCELLING);
    }
    // The data mode's own access user (once), with a fresh recent group table.
    p25app_recent_clear();
    p25app_data_register_access();
}

u32 p25app_gcall_start(const P25CallRecord *) {
    if (g.state >= STATES) {
        record_event(GCALL_EVLOG_START, 0);
        return 0;
    }
    switch (g.state) {
    case GCALL_PREPARING:
    case GCALL_READY:
        set_state(GCALL_JOINING);
        return 1;
    case GCALL_RECEIVING:
    case GCALL_CHANNEL_REQUESTED:
    case GCALL_JOINING:
        return 0;
    default:
        p25app_gcall_notify_clients(P25_CLIENT_ENDED);
        set_state(GCALL_IDLE);
        return 0;
    }
}

void p25app_gcall_end(u32 local) {
    g.reeval_mark = 0;
    check(g.state);
    switch (g.state) {
    case GCALL_IDLE:
        break;
    case GCALL_PREPARING:
    case GCALL_REEVALUATING:
        set_state(GCALL_IDLE);
        break;
    case GCALL_QUEUED:  // the network holds the request queued: it is cancelled
    case GCALL_REQUESTING:
        abandon_pending();
        set_state(GCALL_CANCELLING);
        break;
    case GCALL_CANCELLING:
        if (local != 0) {
            record_event(GCALL_EVLOG_END_LOCAL, 0);
        }
        break;
    case GCALL_CANCELLING_TO_RETURN:
        g.cancel_to_return = 0;
        break;
    default:
        set_state(GCALL_CANCELLING);
        break;
    }
}

void p25app_gcall_client(const P25SlotClient *entry, u32 flag) {
    const u32 t = entry->service_type;
    if (t >= 3) {
        return;
    }
    check(g.state);
    if (flag == 0) {
        if (g.client_state[t] == CLIENT_WAITING) {
            g.client_state[t] = CLIENT_ENDED;
        }
        if (g.state != GCALL_REQUESTING && g.state != GCALL_CHANNEL_REQUESTED && g.state != GCALL_QUEUED &&
            g.clients[t].completion != nullptr) {
            const DsvcCompletion cb = g.clients[t].completion;
            g.clients[t].completion = nullptr;
            const DsvcServiceResult r{P25_CLIENT_ENDED, t};
            cb(&r);
        }
        if (g.state == GCALL_TRANSMITTING && g.hang_marker == 0) {
            set_state(GCALL_HANG);
        } else if (g.state == GCALL_QUEUED && !client_still_waiting()) {
            // Nobody waits for the queued call any more: the network is told, or it would keep
            // the radio queued and the machine would ask again at the queue time.
            set_state(GCALL_CANCELLING);
        }
        return;
    }
    if (g.clients[t].completion != nullptr && g.clients[t].completion != entry->completion) {
        const DsvcCompletion cb = g.clients[t].completion;
        const DsvcServiceResult r{P25_CLIENT_ENDED, t};
        cb(&r);
    }
    g.clients[t] = *entry;
    if (g.client_state[t] != CLIENT_CONFIRMED) {
        g.client_state[t] = CLIENT_WAITING;
    }
    switch (g.state) {
    case GCALL_IDLE:
    case GCALL_PREPARING:
        g.reeval_hint = static_cast<u8>(entry->argument);
        set_state(GCALL_REEVALUATING);
        break;
    case GCALL_RECEIVING:
        if (p25app_services_enabled()) {
            p25app_gcall_notify_clients(P25_CLIENT_NO_ACCESS);
        } else {
            g.emergency_mark = 1;
            set_state(GCALL_CANCELLING_TO_RETURN);
        }
        break;
    case GCALL_TRANSMITTING: {
        bool confirmed = false;
        for (u32 s : g.client_state) {
            confirmed = confirmed || s == CLIENT_CONFIRMED;
        }
        set_state(confirmed ? GCALL_TRANSMITTING : GCALL_CANCELLING_TO_RETURN);
        break;
    }
    case GCALL_READY:
        set_state(GCALL_CANCELLING_TO_RETURN);
        break;
    case GCALL_JOINING:
    case GCALL_CANCELLING:
        p25app_gcall_notify_clients(P25_CLIENT_FINISHED);
        break;
    case GCALL_HANG:
        set_state(g.trunked == 0 && p25app_use_assigned_id() ? GCALL_REEVALUATING : GCALL_CANCELLING_TO_RETURN);
        break;
    case GCALL_QUEUED:
        set_state(GCALL_REQUESTING);
        break;
    default:
        break;
    }
}

u32 p25app_gcall_in_hang(void) { return g.state == GCALL_HANG ? 1 : 0; }

void p25app_gcall_notify_clients(u32 code) {
    for (u32 i = 0; i < 3; ++i) {
        if (code != GCALL_CLIENT_QUEUED && code != P25_CLIENT_FINISHED) {
            if (g.client_state[i] == CLIENT_ENDED) {
                g.client_state[i] = CLIENT_NONE;
            } else if (g.client_state[i] == CLIENT_WAITING) {
                g.client_state[i] = code == GCALL_CLIENT_TRANSMITTING ? CLIENT_CONFIRMED : CLIENT_NONE;
            }
        }
        const DsvcCompletion cb = g.clients[i].completion;
        if (cb == nullptr) {
            continue;
        }
        if (code != GCALL_CLIENT_QUEUED) {
            g.clients[i].completion = nullptr;
        }
        const DsvcServiceResult r{code, i};
        cb(&r);
    }
}

u32 p25app_gcall_priority(u16 talkgroup, u8 emergency) {
    if (talkgroup == 0) {
        return 0;
    }
    if (p25app_data_accepts_group(talkgroup) != 0) {
        return emergency != 0 ? u32{P25_PRIO_GROUP_EMERGENCY} : p25app_data_group_class(talkgroup);
    }
    if (p25app_use_assigned_id()) {
        return 0;
    }
    return network_field(0x1C814, 16) != 0 ? u32{P25_PRIO_GROUP} : 0u;
}

void p25app_gcall_set_state(u32 state) {
    check(state);
    set_state(state);
}

void p25app_gcall_post_call_info(u8 emergency) {
    if (g.info_posted != 0) {
        return;
    }
    g.info_posted = 1;
    const u8 em = g.grant.priority == P25_PRIO_GROUP_EMERGENCY || emergency != 0 ? 1 : 0;
    post_call_record(g.announced_tg, g.source, em, 0);
    g.last_emergency = em;
    const u32 type = p25app_regroup_is_key(g.announced_tg) != 0 ? u32{P25_CALL_TYPE_REGROUP} : u32{P25_CALL_TYPE_GROUP};
    p25app_report_call_type(type, em, g.source.unit_id);
}

u32 p25app_gcall_state(void) { return g.state; }
u16 p25app_gcall_call_talkgroup(void) { return g.call_tg; }
u16 p25app_gcall_announced_talkgroup(void) { return g.announced_tg; }
const GcallGrant &p25app_gcall_grant(void) { return g.grant; }
P25Address p25app_gcall_source(void) { return g.source; }
bool p25app_gcall_trunked_call(void) { return g.trunked != 0; }
bool p25app_gcall_own_call(void) { return g.own_call != 0; }
u32 p25app_gcall_pending_request(void) { return g.pending; }
u32 p25app_gcall_entered(u32 state) { return state < STATES ? g.entered[state] : 0; }

void p25app_gcall_reset_for_tests(void) {
    pers_timer_delete(g.timer);
    if (g.user != 0) {
        sig_free_user(g.user);
    }
    if (g.initialised != 0) {
        trunk_remove_listener(g.listener);
        p25app_remove_reg_listener(g.reg_listener);
    }
    g.state = 0;
    g.call_tg = g.announced_tg = 0;
    g.grant = {};
    g.call_kind = 0;
    g.source = {};
    g.lc_emergency = g.trunked = g.own_call = g.view = g.info_posted = g.request_mark = 0;
    g.emergency_mark = g.header_seen = g.last_emergency = g.cancel_to_return = g.hang_marker = 0;
    g.reeval_mark = g.reeval_hint = g.initialised = 0;
    g.pending = 0;
    for (u32 i = 0; i < 3; ++i) {
        g.clients[i] = {};
        g.client_state[i] = CLIENT_NONE;
    }
    g.on_end = nullptr;
    g.on_start = nullptr;
    g.on_request = nullptr;
    g.context = 0;
    g.client_index = 0;
    g.user = 0;
    g.listener = 0xFF;
    g.reg_listener = 0xFF;
    for (u32 &n : g.entered) {
        n = 0;
    }
}
