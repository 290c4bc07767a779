// p25sig/services/svc_alert.cpp
#include "p25sig/services/svc_alert.h"

#include <atomic>
#include <cstring>

#include "callctl/chan_ctx.h"
#include "features/feat_inhibit.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_fix.h"
#include "location/locrep.h"
#include "p25sig/requests/treq.h"
#include "p25sig/requests/treq_build.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u8 SERVICE_PAGE = 0x1F;
constexpr u8 SERVICE_ALARM = 0x27;
constexpr u8 SERVICE_ACK = 0x20;
constexpr u32 KEY_ACK = 0x0020;
constexpr u32 KEY_DENY = 0x0027;

const TreqAppOps &app(void) { return treq_app_ops(); }
u32 trunk_usable(void) { return app().trunk_link_ready(); }

u32 cfg_value(u32 field, u16 instance) { return svc_cfg_value(field, instance); }

bool suppressed(void) {
    return feat_inhibit_active() || cfg_get_suppress_flag_b() != 0;
}

bool same_address(const P25Address &a, const P25Address &b) {
    return a.unit_id == b.unit_id && a.system_id == b.system_id && a.wacn == b.wacn;
}

// A registry callback (CP task) hands the whole message to a PERS-task handler.
template <void (*Handler)(const SignallingMessage *)>
void forward(const SignallingMessage *m) {
    if (m == nullptr) {
        return;
    }
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        Handler(static_cast<const SignallingMessage *>(payload));
    }, sizeof(SignallingMessage));
    std::memcpy(p, m, sizeof(SignallingMessage));
    msg_post(TASK_PERS);
}

bool any_address(u32) { return true; }

// A one-shot PERS-task timer whose stale expiries (stopped or restarted meanwhile) are dropped.
struct GenTimer {
    Timer *timer;
    std::atomic<u32> gen;
    void (*on_expiry)(void);
};

template <GenTimer &T>
void gen_alarm(void) {
    const u32 gen = T.gen.load();
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 g;
        std::memcpy(&g, payload, sizeof g);
        if (g == T.gen.load() && T.on_expiry != nullptr) {
            T.on_expiry();
        }
    }, sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_PERS);
}

template <GenTimer &T>
void gen_start(u32 ms) {
    if (T.timer == nullptr) {
        T.timer = tmr_create_callback(gen_alarm<T>);
    }
    ++T.gen;
    tmr_start(T.timer, ms);
}

template <GenTimer &T>
void gen_stop(void) {
    ++T.gen;
    if (T.timer != nullptr) {
        tmr_stop(T.timer);
    }
}

template <GenTimer &T>
void gen_delete(void) {
    ++T.gen;
    if (T.timer != nullptr) {
        tmr_delete(&T.timer);
    }
}

// ---- call alert ---------------------------------------------------------------------------------
struct Page {
    u16 user;
    u32 sequence;
    ServiceCallback callback;
    P25Address target;
    u8 listening;
    u8 answered;  // the callback has had this request's result
};
Page g_page{};

void page_result(int result) {
    if (g_page.answered != 0) {
        return;
    }
    g_page.answered = 1;
    if (g_page.callback != nullptr) {
        g_page.callback(result);
    }
}

void page_unlisten(void) {
    if (g_page.listening != 0 && g_page.user != 0) {
        sig_unregister_handler(KEY_ACK, g_page.user);
        sig_unregister_handler(KEY_DENY, g_page.user);
    }
    g_page.listening = 0;
}

void page_declare_done(void) {
    if (g_page.sequence != 0) {
        mfr_post_request_done(&g_page.sequence);
        g_page.sequence = 0;
    }
}

void page_on_request_result(const RequestResult *r) {
    if (r == nullptr || r->sequence == 0 || r->sequence != g_page.sequence) {
        return;
    }
    if (r->result != TREQ_RESULT_TRANSMITTED) {
        page_unlisten();
        page_declare_done();
        page_result(SVC_RESULT_FAILED);
    }
}

// ---- emergency alarm ----------------------------------------------------------------------------
struct Alarm {
    u16 user;
    u32 sequence;
    ServiceCallback callback;
    u8 await;
    u8 follow_up;
    u8 pending;
    u8 polling;
    u8 service;
    u64 poll_started_ms;
};
Alarm g_alarm{};
GenTimer g_poll{};

void alarm_callback(int result) {
    if (g_alarm.callback != nullptr) {
        g_alarm.callback(result);
    }
}

void alarm_on_request_result(const RequestResult *r);

void alarm_link_result(u32 reached) {
    if (g_alarm.pending == 0) {
        return;
    }
    g_alarm.pending = 0;
    if (reached != 0) {
        g_alarm.service = SERVICE_ALARM;
        g_alarm.sequence =
            treq_send_emergency_alarm(alarm_on_request_result, g_alarm.await, SVC_ALARM_PRIORITY);
    } else {
        alarm_callback(SVC_RESULT_UNAVAILABLE);
    }
}

// Step 4: a talkgroup in use starts the wait for the control channel.
void alarm_decide(void) {
    if (svc_is_enabled(SVC_EMERGENCY_ALARM) != 0 && app().working_talkgroup() != 0) {
        g_alarm.pending = 1;
        svc_linkwait_start(0, SVC_ALARM_LINK_WAIT_MS, alarm_link_result);
        return;
    }
    alarm_callback(trunk_usable() != 0 && app().working_talkgroup() == 0 ? SVC_RESULT_FAILED
                                                                        : SVC_RESULT_UNAVAILABLE);
}

void alarm_poll_expired(void) {
    if (g_alarm.polling == 0) {
        return;
    }
    if (app().working_talkgroup() != 0 ||
        sys_time_ms() - g_alarm.poll_started_ms > SVC_ALARM_TALKGROUP_WAIT_MS) {
        g_alarm.polling = 0;
        gen_delete<g_poll>();
        alarm_decide();
        return;
    }
    gen_start<g_poll>(SVC_ALARM_POLL_MS);
}

// A conventional alarm with the follow-up asks for a location report where the network's
// location-report option record says so.
bool location_follow_up(void) {
    if (g_alarm.service != SERVICE_ALARM || g_alarm.follow_up == 0 || trunk_usable() != 0 ||
        gps_is_enabled() == 0 || locrep_service_enabled() == 0 || !db_is_open(1)) {
        return false;
    }
    const u16 option = cfg_network_option_85(chan_get_network_index());
    return option != 0xFFFF && cfg_value(SVC_FIELD_LOCATION_FOLLOW, option) != 0;
}

void alarm_on_request_result(const RequestResult *r) {
    if (r == nullptr || r->sequence == 0 || r->sequence != g_alarm.sequence) {
        return;
    }
    if (r->result != TREQ_RESULT_TRANSMITTED) {
        svc_stop_callalert();
        alarm_callback(SVC_RESULT_FAILED);
        return;
    }
    g_alarm.sequence = 0;
    if (location_follow_up()) {
        // The report's completion (also that of a refused job) gives the result.
        locrep_request_report([](u32) { alarm_callback(SVC_RESULT_SENT); }, 3, 0, 0, nullptr);
        return;
    }
    alarm_callback(SVC_RESULT_SENT);
}

// ---- link wait ----------------------------------------------------------------------------------
struct LinkWait {
    u8 active;
    u32 mode;
    SvcLinkWaitCallback callback;
};
LinkWait g_wait{};
GenTimer g_wait_timer{};

void linkwait_end(u32 reached) {
    if (g_wait.active == 0) {
        return;
    }
    g_wait.active = 0;
    gen_delete<g_wait_timer>();
    trunk_post_link_unquery(svc_linkwait_forward);
    const SvcLinkWaitCallback callback = g_wait.callback;
    g_wait.callback = nullptr;
    if (callback != nullptr) {
        callback(reached);
    }
}

void linkwait_expired(void) { linkwait_end(0); }

void linkwait_judge(const LinkReport &r) {
    if (g_wait.active == 0) {
        return;
    }
    if (r.valid == 0) {
        // The link is not known (no control channel): success would be false; the wait goes on to
        // its time-out.
        return;
    }
    if (r.channel_type != 0 && r.channel_type != 1) {
        linkwait_end(1);
        return;
    }
    switch (g_wait.mode) {
    case 0:
        if (r.link_state == TRUNK_LINK_ON_CONTROL) {
            linkwait_end(1);
        }
        return;
    case 1:
        if (r.link_state == TRUNK_LINK_ON_CONTROL ||
            (r.call_kind == 1 &&
             (r.link_state == TRUNK_LINK_GOTO_TRAFFIC || r.link_state == TRUNK_LINK_ON_TRAFFIC))) {
            linkwait_end(1);
        }
        return;
    default: linkwait_end(1); return;
    }
}

// 0x2C48 to the PERS task: the received page as a call record.
void send_page_record(void) {
    auto *m = static_cast<u8 *>(mem_alloc(SVC_PAGE_RECORD_BYTES));
    std::memset(m, 0, SVC_PAGE_RECORD_BYTES);
    const TaskMessage head{static_cast<u16>(SVC_PAGE_RECORD_BYTES), SVC_MSG_PAGE_RECEIVED, 126};
    std::memcpy(m, &head, sizeof head);
    uimsg_put32(m + 8, 4);
    uimsg_put32(m + 12, 6);
    uimsg_put16(m + SVC_PAGE_RECORD_BYTES - 2, chan_get_network_index());
    msg_send(TASK_PERS, SVC_MSG_PAGE_RECEIVED, reinterpret_cast<TaskMessage *>(m));
}

}  // namespace

// ---- call alert ---------------------------------------------------------------------------------

void svc_send_page(const P25Address &target, ServiceCallback callback) {
    if (callback != nullptr) {
        g_page.callback = callback;
    }
    g_page.answered = 0;
    if (svc_is_enabled(SVC_CALL_ALERT) == 0) {
        page_result(SVC_RESULT_UNAVAILABLE);
        return;
    }
    page_declare_done();  // a page still waiting is replaced
    P25Address t = target;
    if (t.system_id == 0 || t.wacn == 0) {
        t.system_id = static_cast<u16>(chan_get_system_id());
        t.wacn = chan_get_wacn();
    }
    g_page.target = t;
    if (g_page.listening == 0 && g_page.user != 0) {
        sig_register_handler(forward<svc_page_on_answer>, KEY_ACK, g_page.user);
        sig_register_handler(forward<svc_page_on_answer>, KEY_DENY, g_page.user);
        g_page.listening = 1;
    }
    g_page.sequence = treq_send_call_alert(t, page_on_request_result, 1, SVC_PAGE_PRIORITY);
}

void svc_page_done(void) {
    page_unlisten();
    page_declare_done();
    g_page.answered = 1;
}

void svc_page_on_answer(const SignallingMessage *m) {
    if (g_page.listening == 0 || m == nullptr) {
        return;
    }
    const SigResponse &r = m->payload.response;
    if (r.service_type != SERVICE_PAGE) {
        return;
    }
    if (m->key == KEY_ACK) {
        const bool names_no_unit = m->extended == 0 && !(r.aiv == 1 && r.ex == 0);
        if (names_no_unit || same_address(r.source, g_page.target) || r.source_id == 0) {
            // The request stays queued until the system is seen relaying the alert; its later end
            // gives no second result.
            page_unlisten();
            page_result(SVC_RESULT_OK);
        }
        return;
    }
    if (m->key == KEY_DENY && (same_address(r.source, g_page.target) || r.additional_info == 0)) {
        page_unlisten();
        page_declare_done();
        page_result(r.reason == 0x25 || r.reason == 0x27 ? SVC_RESULT_DENIED_BUSY
                                                         : SVC_RESULT_DENIED);
    }
}

void svc_page_on_message(const SignallingMessage *m) {
    if (m == nullptr || suppressed()) {
        return;
    }
    const SigUnitService &u = m->payload.unit_service;
    const u32 own = app().working_unit_id();
    if (m->address == own && svc_net_flag_enabled(SVC_FIELD_PAGE_RECEIVE) != 0) {
        svc_report_received(5, 0, u.source, 0);
        send_page_record();
        treq_send_ack_to(u.source, u.source_id, SERVICE_PAGE, page_on_request_result,
                         SVC_ACK_PRIORITY);
        return;
    }
    if (u.source_id == own && trunk_usable() != 0) {
        page_declare_done();  // the system relays the alert: the request is over
    }
}

void svc_page_register(void) {
    if (g_page.user == 0) {
        g_page.user = sig_alloc_user();
    }
    sig_register_handler(forward<svc_page_on_message>, SERVICE_PAGE, g_page.user);
}

// ---- emergency alarm ----------------------------------------------------------------------------

u32 svc_send_callalert(u32 trunked, u32 follow_up, ServiceCallback callback) {
    if (svc_is_enabled(SVC_EMERGENCY_ALARM) == 0) {
        if (callback != nullptr) {
            callback(SVC_RESULT_UNAVAILABLE);
        }
        return 0;
    }
    svc_stop_callalert();
    g_alarm.callback = callback;
    if (trunked != 0 && trunk_usable() != 0) {
        g_alarm.await = 1;
        g_alarm.follow_up = 0;
        g_alarm.polling = 1;
        g_alarm.poll_started_ms = sys_time_ms();
        g_poll.on_expiry = alarm_poll_expired;
        gen_start<g_poll>(SVC_ALARM_POLL_MS);
        return 1;
    }
    g_alarm.await = trunked != 0 ? 1 : 0;
    g_alarm.follow_up = follow_up != 0 ? 1 : 0;
    alarm_decide();
    return 1;
}

void svc_stop_callalert(void) {
    if (g_alarm.sequence != 0) {
        mfr_post_request_done(&g_alarm.sequence);
        g_alarm.sequence = 0;
    }
    g_alarm.polling = 0;
    gen_delete<g_poll>();
    if (g_alarm.pending != 0) {
        g_alarm.pending = 0;
        if (g_wait.active != 0 && g_wait.callback == alarm_link_result) {
            g_wait.callback = nullptr;
            linkwait_end(0);
        }
    }
    g_alarm.service = 0;
}

void svc_alarm_on_answer(const SignallingMessage *m) {
    if (m == nullptr || g_alarm.service == 0 || m->payload.response.service_type != g_alarm.service) {
        return;
    }
    if (m->key != KEY_ACK && m->key != KEY_DENY) {
        return;
    }
    svc_stop_callalert();
    alarm_callback(m->key == KEY_ACK ? SVC_RESULT_OK : SVC_RESULT_DENIED);
}

void svc_alarm_on_conv_alarm(const SignallingMessage *m) {
    if (m == nullptr || trunk_usable() != 0 || suppressed()) {
        return;
    }
    const SigConvDeny &d = m->payload.conv_deny;
    const u16 network = chan_get_network_index();
    if (d.info_word != app().working_talkgroup() || d.target_id == app().working_unit_id() ||
        svc_net_flag_enabled(SVC_FIELD_CONV_ALARM) == 0) {
        return;
    }
    if (cfg_value(SVC_FIELD_ALARM_POSITION, 0) != 0 ||
        cfg_value(SVC_FIELD_ALARM_POSITION_NET, network) != 0) {
        // The position service takes the alarm's source once it is built.
        return;
    }
    const P25Address source{d.target_id, static_cast<u16>(chan_get_system_id()), chan_get_wacn()};
    svc_report_received(6, 0, source, 0);
    if (svc_conv_ack_enabled() != 0 && svc_net_flag_enabled(SVC_FIELD_CONV_ALARM_ACK) != 0) {
        g_alarm.service = SERVICE_ACK;
        g_alarm.sequence = treq_send_ack_to(source, d.target_id, SERVICE_ALARM,
                                            alarm_on_request_result, SVC_ACK_PRIORITY);
    }
}

void svc_alarm_register(void) {
    if (g_alarm.user == 0) {
        g_alarm.user = sig_alloc_user();
    }
    sig_register_handler(forward<svc_alarm_on_answer>, KEY_ACK, g_alarm.user);
    sig_register_handler(forward<svc_alarm_on_answer>, KEY_DENY, g_alarm.user);
    sig_register_filtered(forward<svc_alarm_on_conv_alarm>, SIG_KEY_CONV_DENY, g_alarm.user,
                          any_address);
}

// ---- link wait ----------------------------------------------------------------------------------

void svc_linkwait_start(u32 mode, u32 timeout_ms, SvcLinkWaitCallback callback) {
    if (g_wait.active != 0 || timeout_ms == 0) {
        fatal(SVC_FATAL_LINKWAIT, timeout_ms, SYS_HERE());
    }
    if (trunk_usable() == 0) {
        if (callback != nullptr) {
            callback(1);
        }
        return;
    }
    g_wait = LinkWait{1, mode, callback};
    g_wait_timer.on_expiry = linkwait_expired;
    gen_start<g_wait_timer>(timeout_ms);
    trunk_post_link_query(1, svc_linkwait_forward);
}

void svc_linkwait_cancel(void) {
    g_wait.callback = nullptr;
    linkwait_end(0);
}

u32 svc_linkwait_active(void) { return g_wait.active; }

void svc_linkwait_forward(const LinkReport *report) {
    if (report == nullptr) {
        return;
    }
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        LinkReport r;
        std::memcpy(&r, payload, sizeof r);
        linkwait_judge(r);
    }, sizeof(LinkReport));
    std::memcpy(p, report, sizeof(LinkReport));
    msg_post(TASK_PERS);
}

// ---- tests --------------------------------------------------------------------------------------

SvcAlertView svc_alert_view(void) {
    return SvcAlertView{g_page.sequence, g_page.listening, g_alarm.sequence,
                        g_alarm.pending, g_alarm.polling,  g_alarm.service};
}

void svc_alert_reset_for_tests(void) {
    gen_delete<g_poll>();
    gen_delete<g_wait_timer>();
    g_page = Page{};
    g_alarm = Alarm{};
    g_wait = LinkWait{};
}
