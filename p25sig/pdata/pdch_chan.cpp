// p25sig/pdata/pdch_chan.cpp: the trunked data channel machine, the site's data-service state and
// their signalling subscriptions (see p25sig/pdata/pdch_conn.h), the data page responder and the
// registration listener's identity.
//
// The machine: 0 idle; 1 returning to the control channel; 2 requested (the request is on its
// way or queued at the network); 3 grant check (client slot 0 is asked to accept the grant);
// 4 moving to the data channel. It runs in the PERS task; the registry's and trunking's
// callbacks (CP task) only post copies.
#include <cstring>

#include "callctl/chan_ctx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/pdata/pdch.h"
#include "p25sig/pdata/pdch_conn.h"
#include "p25sig/requests/treq.h"
#include "p25sig/requests/treq_build.h"
#include "p25sig/trunking/trunk_site.h"
#include "runtime/message.h"
#include "runtime/svcfw.h"
#include "runtime/task.h"

namespace {

constexpr u32 kNoSlot = 0xFF;
constexpr u8 kDenyReasonsOut[] = {0x10, 0x11, 0x12, 0xFF};

struct Announcement {
    u8 held;
    u8 requested_access;
    u8 autonomous_access;
    P25Channel channel_r;
    u8 explicit_flag;
    P25Channel channel_t;
};

struct Site {
    u32 supported;
    u32 available;
    u8 system_services_seen;
    u8 service_class;
    u8 rfss_status_seen;
    u8 net_status_seen;
    u16 data_access_mask;
    Announcement announcement;
};

struct Machine {
    u32 state;
    PdchDataChannelRequest request;
    PdchDataChannelGrant grant;
    u8 pending;
    u32 sequence;
    SvcfwTimerHandle timer;
    u8 timer_ready;
};

// The page responder: one page at a time; a page that arrives while one is answered is not taken.
struct Page {
    u32 state;
    u8 service_options;
    u16 access_control;
    u8 page_protected;
    u16 accepted_mask;
    u8 protected_flag;
    u8 answer;
    u8 pending;
    u32 sequence;
};

Site g_site;
Machine g_m;
Page g_page;
PdchRegistration g_registration;
u16 g_user;
u32 g_listener = kNoSlot;

void unexpected(u32 what) {
    evlog_record(PDCH_EVLOG_CHAN_UNEXPECTED, SYS_HERE(), g_m.state, what << 8 | g_m.pending);
}

void timer_expired(SvcfwTimerHandle *) { pdch_chan_on_timer(); }
void timer_start(void) {
    if (g_m.timer_ready == 0) {
        svcfw_timer_init(&g_m.timer, timer_expired);
        g_m.timer_ready = 1;
    }
    svcfw_timer_cancel(&g_m.timer);
    svcfw_timer_start(&g_m.timer, PDCH_CHAN_RETRY_MS);
}
void timer_delete(void) {
    if (g_m.timer_ready != 0) {
        svcfw_timer_cancel(&g_m.timer);
    }
}

const TrunkListenerOps *listener_ops(void);

// The trunking listener is taken at the first trunked request and held until the connection
// closes: trunking's listener table exists only once trunked operation started.
void listen(void) {
    if (g_listener == kNoSlot) {
        g_listener = trunk_add_listener(listener_ops());
    }
}
void unlisten(void) {
    if (g_listener != kNoSlot) {
        trunk_remove_listener(g_listener);
        g_listener = kNoSlot;
    }
}

void forget_pending(void) {
    if (g_m.pending != 0) {
        const u32 seq = g_m.sequence;
        mfr_post_request_done(&seq);
        g_m.pending = 0;
    }
}

u8 data_channel_request_flag(void) {
    switch (g_m.request.kind) {
    case 0:
    case 1: return 1;
    case 2: return 0;
    default: fatal(PDCH_FATAL_STATE, g_m.request.kind, SYS_HERE());
    }
}

void finish(bool success, u32 code) {
    g_m.state = PDCH_CHAN_IDLE;
    forget_pending();
    timer_delete();
    if (success) {
        pdch_conn_channel_up();
        return;
    }
    const u8 cancel_needed = code == 2 || code == 4 || code == 6 ? 1 : 0;
    pdch_conn_channel_failed(code, cancel_needed, data_channel_request_flag());
}

void queue_result_posted(void *payload) {
    RequestResult r;
    std::memcpy(&r, payload, sizeof r);
    pdch_chan_on_queue_result(&r);
}
// The queue's answer arrives in the CP task: posted to this task.
void queue_result(const RequestResult *result) {
    void *p = msg_alloc_call(TASK_PERS, queue_result_posted, sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(TASK_PERS);
}

void page_unexpected(u32 what) {
    evlog_record(PDCH_EVLOG_PAGE_UNEXPECTED, SYS_HERE(), g_page.state, what << 8 | g_page.pending);
}

void page_send(u8 answer) {
    g_page.answer = answer;
    g_page.state = PDCH_PAGE_SENT;
    g_page.pending = 1;
    g_page.sequence = treq_send_data_page_resp(answer, g_page.service_options, g_page.accepted_mask,
                                               g_page.protected_flag, queue_result);
}

void page_answer(u8, u32 refused, u32) {
    if (g_page.state != PDCH_PAGE_RECEIVED) {
        page_unexpected(1);
        return;
    }
    if (refused != 0) {
        page_send(PDCH_PAGE_DENY);
        return;
    }
    g_page.state = PDCH_PAGE_ACCEPTED;
    page_send(pdch_access_priority_below_8() != 0 ? PDCH_PAGE_PROCEED : PDCH_PAGE_DENY);
}

void on_page(const SigDataChannel &d) {
    if (g_page.state != PDCH_PAGE_IDLE) {
        return;
    }
    g_page = Page{};
    g_page.service_options = d.service_options;
    g_page.access_control = d.access_control;
    g_page.page_protected = d.protected_;
    g_page.answer = PDCH_PAGE_DENY;
    g_page.state = PDCH_PAGE_RECEIVED;
    const u16 accepted = static_cast<u16>(d.access_control & g_site.data_access_mask);
    if (pdch_data_service_available() != 0 && accepted != 0) {
        g_page.accepted_mask = accepted;
        const PdchConnServiceOps &ops = pdch_conn_service_ops();
        const u32 decision = ops.tx_encrypted != nullptr ? ops.tx_encrypted(d.protected_) : 0;
        if ((decision != 0) == (d.protected_ != 0)) {
            g_page.protected_flag = d.protected_;
            pdch_ask_grant_check(0, 1, d.service_options, page_answer, 0);
            return;
        }
    }
    page_send(PDCH_PAGE_DENY);
}

// The request queue's answer for the page response.
void page_queue_result(u32 result) {
    g_page.pending = 0;
    switch (result) {
    case TREQ_RESULT_TRANSMITTED:
        if (g_page.state == PDCH_PAGE_SENT) {
            g_page.state = PDCH_PAGE_IDLE;
        } else {
            page_unexpected(2);
        }
        return;
    case TREQ_RESULT_GAVE_UP:
    case TREQ_RESULT_REFUSED:
        if (result == TREQ_RESULT_GAVE_UP) {
            page_unexpected(3);
        }
        if (g_page.state == PDCH_PAGE_SENT) {
            g_page.state = PDCH_PAGE_IDLE;
        } else {
            page_unexpected(4);
        }
        return;
    default: evlog_record(PDCH_EVLOG_CHAN_RESULT, SYS_HERE(), result, 2); return;
    }
}

// The grant's protected byte for the identity services: 0 when the selected talkgroup is clear.
void tell_grant_protection(u8 protected_flag) {
    const PdchConnServiceOps &ops = pdch_conn_service_ops();
    if (ops.set_override_pending == nullptr) {
        return;
    }
    const u8 group_encrypted = ops.group_encrypted != nullptr ? ops.group_encrypted() : 0;
    ops.set_override_pending(group_encrypted == 0 && protected_flag != 0 ? 0 : protected_flag);
}

void registration_posted(void *payload) {
    PdchRegistration r;
    std::memcpy(&r, payload, sizeof r);
    pdch_chan_on_registration(&r);
}

void send(void) {
    g_m.state = PDCH_CHAN_REQUESTED;
    timer_start();
    if (g_m.pending != 0) {
        unexpected(1);
    }
    const u8 *o = g_m.request.octets;
    u32 seq = 0;
    switch (g_m.request.kind) {
    case 1: seq = treq_send_data_channel_req(o[2], g_site.data_access_mask, o[1], queue_result); break;
    case 2: seq = treq_send_data_reg_req(o[0], g_site.data_access_mask, o[2], o[1], queue_result); break;
    default: fatal(PDCH_FATAL_STATE, g_m.request.kind, SYS_HERE());
    }
    g_m.pending = 1;
    g_m.sequence = seq;
}

void return_to_control(void) {
    if (g_m.state != PDCH_CHAN_IDLE) {
        unexpected(2);
        return;
    }
    g_m.state = PDCH_CHAN_RETURNING;
    timer_delete();
    listen();
    trunk_post_traffic_release(g_listener, 0);
}

void move(void) {
    if (g_m.state != PDCH_CHAN_IDLE && g_m.state != PDCH_CHAN_GRANT_CHECK) {
        unexpected(3);
        return;
    }
    g_m.state = PDCH_CHAN_MOVING;
    timer_delete();
    listen();
    TrunkTrafficRequest t{};
    t.slot = static_cast<u8>(g_listener);
    t.with_tx = 1;
    t.tx_identifier = g_m.grant.channel_r.identifier;
    t.tx_number = g_m.grant.channel_r.number;
    t.tx_explicit = g_m.grant.explicit_flag;
    t.rx_identifier = g_m.grant.channel_t.identifier;
    t.rx_number = g_m.grant.channel_t.number;
    t.call_kind = 1;
    trunk_post_traffic_request(&t);
}

void grant_answer(u8, u32 refused, u32) {
    if (g_m.state != PDCH_CHAN_GRANT_CHECK) {
        unexpected(4);
        return;
    }
    if (refused != 0) {
        finish(false, 4);
    } else {
        move();
    }
}

void grant_check(void) {
    g_m.state = PDCH_CHAN_GRANT_CHECK;
    timer_delete();
    pdch_ask_grant_check(0, 1, g_m.grant.service_options, grant_answer, 0);
}

void on_grant(const SigDataChannel &d) {
    PdchDataChannelGrant grant{d.service_options, d.protected_, d.channel_r, d.explicit_, d.channel_t};
    if (g_m.state == PDCH_CHAN_REQUESTED) {
        forget_pending();
        g_m.grant = grant;
        grant_check();
    } else {
        // Unsolicited: a client access request of kind 2 carrying the grant. The grant is held
        // for the connection that the request starts.
        g_m.grant = grant;
        pdch_post_grant_request();
    }
    tell_grant_protection(d.protected_);
}

void on_deny(const SigResponse &r) {
    forget_pending();
    if (g_m.state == PDCH_CHAN_IDLE) {
        return;
    }
    if (g_m.state != PDCH_CHAN_REQUESTED) {
        unexpected(5);
        return;
    }
    bool out_of_service = false;
    for (u8 reason : kDenyReasonsOut) {
        out_of_service = out_of_service || r.reason == reason;
    }
    finish(false, out_of_service ? 3 : 0);
}

// ---- CP-task callbacks: copies posted to this task -------------------------------------------

void message_posted(void *payload) { pdch_chan_on_message(static_cast<const SignallingMessage *>(payload)); }
void on_signalling(const SignallingMessage *m) {
    void *p = msg_alloc_call(TASK_PERS, message_posted, sizeof *m);
    std::memcpy(p, m, sizeof *m);
    msg_post(TASK_PERS);
}

void event_posted(void *payload) {
    u32 kind;
    std::memcpy(&kind, payload, sizeof kind);
    pdch_chan_on_trunk_event(kind);
}
void result_posted(void *payload) {
    u32 kind;
    std::memcpy(&kind, payload, sizeof kind);
    pdch_chan_on_trunk_result(kind);
}
void left_posted(void *payload) {
    u8 by_network;
    std::memcpy(&by_network, payload, sizeof by_network);
    pdch_conn_on_traffic_left(by_network);
}
void post_word(void (*fn)(void *), u32 value) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_PERS);
}
void on_trunk_event(const TrunkEvent *e) { post_word(event_posted, e->kind); }
void on_trunk_result(const TrunkResult *r) { post_word(result_posted, r->kind); }
void on_traffic_left(const u8 *by_network) {
    void *p = msg_alloc_call(TASK_PERS, left_posted, 1);
    std::memcpy(p, by_network, 1);
    msg_post(TASK_PERS);
}
const TrunkListenerOps kListener{on_trunk_event, on_trunk_result, on_traffic_left};
const TrunkListenerOps *listener_ops(void) { return &kListener; }

constexpr u32 kKeys[] = {0x14, 0x15, 0x16, 0x21, 0x27, 0x38, 0x3A, 0x3B};

}  // namespace

u8 pdch_data_service_available(void) {
    if (pdch_conn_data_permitted() == 0) {
        return 0;
    }
    if (g_site.system_services_seen != 0) {
        return (g_site.supported & 0x6000) != 0 && (g_site.available & 0x6000) != 0 ? 1 : 0;
    }
    return (g_site.service_class & 0x10) != 0 &&
                   (g_site.rfss_status_seen != 0 || g_site.net_status_seen != 0)
               ? 1
               : 0;
}

u32 pdch_chan_request(const PdchDataChannelRequest *request) {
    g_m.request = *request;
    if (pdch_conn_registration_valid() == 0) {
        return 0;  // no registration held
    }
    switch (request->kind) {
    case 1: {
        const Announcement &a = g_site.announcement;
        if (request->octets[0] == 0 && a.held != 0) {
            g_m.grant = PdchDataChannelGrant{0, 0, a.channel_r, a.explicit_flag, a.channel_t};
            if (a.autonomous_access != 0) {
                move();
                return 1;
            }
            if (a.requested_access == 0) {
                return 0;
            }
        }
        return_to_control();
        return 1;
    }
    case 2: return_to_control(); return 1;
    case 0:
        if (g_m.state <= PDCH_CHAN_REQUESTED) {
            g_m.grant = request->grant;
            grant_check();
        }
        return 1;
    default: fatal(PDCH_FATAL_STATE, request->kind, SYS_HERE());
    }
}

void pdch_chan_stop(void) {
    if (g_m.state >= PDCH_CHAN_RETURNING && g_m.state <= PDCH_CHAN_MOVING) {
        finish(false, 6);
    }
}

void pdch_chan_on_trunk_result(u32 kind) {
    if (g_m.state != PDCH_CHAN_RETURNING) {
        if (g_m.state != PDCH_CHAN_IDLE) {
            unexpected(6);
        }
        return;
    }
    if (kind == 0) {
        send();
    } else {
        finish(false, 1);
    }
}

void pdch_chan_on_trunk_event(u32 kind) {
    if (g_m.state != PDCH_CHAN_MOVING) {
        if (g_m.state != PDCH_CHAN_IDLE) {
            unexpected(7);
        }
        return;
    }
    finish(kind == 0, kind == 0 ? 0 : 5);
}

void pdch_chan_on_queue_result(const RequestResult *r) {
    if (g_page.pending != 0 && r->sequence == g_page.sequence) {
        page_queue_result(r->result);
        return;
    }
    if (g_m.pending == 0 || r->sequence != g_m.sequence) {
        return;
    }
    g_m.pending = 0;
    switch (r->result) {
    case TREQ_RESULT_TRANSMITTED: unexpected(8); return;  // waits for the network's answer
    case TREQ_RESULT_GAVE_UP:
    case TREQ_RESULT_REFUSED:
        if (g_m.state == PDCH_CHAN_REQUESTED) {
            finish(false, r->result == TREQ_RESULT_GAVE_UP ? 2 : 1);
        } else {
            unexpected(9);
        }
        return;
    default: evlog_record(PDCH_EVLOG_CHAN_RESULT, SYS_HERE(), r->result, g_m.pending); return;
    }
}

void pdch_chan_on_timer(void) {
    if (g_m.state == PDCH_CHAN_REQUESTED) {
        send();
    } else {
        unexpected(10);
    }
}

void pdch_chan_on_message(const SignallingMessage *m) {
    const SigPayload &p = m->payload;
    switch (m->key) {
    case 0x14: on_grant(p.data_channel); return;
    case 0x15: on_page(p.data_channel); return;
    case 0x16:
        if ((g_site.data_access_mask & p.data_channel.access_control) != 0) {
            Announcement &a = g_site.announcement;
            a.held = 1;
            a.autonomous_access = p.data_channel.flags[0];
            a.requested_access = p.data_channel.flags[1];
            a.channel_r = p.data_channel.channel_r;
            a.explicit_flag = p.data_channel.explicit_;
            a.channel_t = p.data_channel.channel_t;
        }
        return;
    case 0x21:
        if (p.response.service_type == 0x12 || p.response.service_type == 0x14) {
            forget_pending();
            timer_start();
        }
        return;
    case 0x27:
        if (m->address == chan_get_unit_id() &&
            (p.response.service_type == 0x12 || p.response.service_type == 0x14)) {
            on_deny(p.response);
        }
        return;
    case 0x38:
        g_site.supported = p.system_service.services_supported;
        g_site.available = p.system_service.services_available;
        g_site.system_services_seen = 1;
        return;
    case 0x3A:
        g_site.service_class = p.site.service_class;
        g_site.rfss_status_seen = 1;
        return;
    case 0x3B:
        g_site.service_class = p.site.service_class;
        g_site.net_status_seen = 1;
        return;
    default: return;
    }
}

void pdch_sig_init(void) {
    g_user = sig_alloc_user();
    for (u32 key : kKeys) {
        if (sig_register_handler(on_signalling, key, g_user) == 0) {
            fatal(PDCH_FATAL_STAGE, key, SYS_HERE());
        }
    }
    if (const PdchConnServiceOps &ops = pdch_conn_service_ops(); ops.listen_registration != nullptr) {
        ops.listen_registration();
    }
}

void pdch_sig_teardown(void) {
    unlisten();
    if (g_user != 0) {
        for (u32 key : kKeys) {
            sig_unregister_handler(key, g_user);
        }
        sig_free_user(g_user);
        g_user = 0;
    }
    if (const PdchConnServiceOps &ops = pdch_conn_service_ops(); ops.unlisten_registration != nullptr) {
        ops.unlisten_registration();
    }
    timer_delete();
    g_m.state = PDCH_CHAN_IDLE;
    g_m.pending = 0;
    g_page = Page{};
}

void pdch_chan_post_registration(const PdchRegistration *registration) {
    void *p = msg_alloc_call(TASK_PERS, registration_posted, sizeof *registration);
    std::memcpy(p, registration, sizeof *registration);
    msg_post(TASK_PERS);
}

void pdch_chan_on_registration(const PdchRegistration *r) {
    if (r->status == g_registration.status && r->registration_word == g_registration.registration_word &&
        r->system_id == g_registration.system_id) {
        return;
    }
    g_registration = *r;
    g_site.announcement.held = 0;
    pdch_notify_registration_changed();
}

PdchDataChannelGrant pdch_chan_held_grant(void) { return g_m.grant; }
u32 pdch_page_state(void) { return g_page.state; }

void pdch_set_data_access_mask(u16 mask) { g_site.data_access_mask = mask; }
void pdch_site_reset(void) {
    const u16 mask = g_site.data_access_mask;
    g_site = Site{};
    g_site.data_access_mask = mask;
    g_registration = PdchRegistration{};
}
u32 pdch_chan_state(void) { return g_m.state; }
