// keys/kmm_bearer.cpp
#include "keys/kmm_bearer.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_register.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

KmmBearerOps g_ops;
Timer *g_poll_timer;
u32 g_poll_period_ms = KMM_POLL_DEFAULT_MS;

u32 field(u32 id, u16 record, u8 bits) {
    return db_read_field(nullptr, id, record, 0, bits, false, false);
}

void post_status(void) {
    if (g_ops.post_status != nullptr) {
        g_ops.post_status();
    }
}

// Nothing stays open: the session closed, the timer stopped, the transport closed.
void fail(u32 step, u16 network) {
    // A network without rekeying (step 1) is the usual case, not a fault: no record.
    if (step != 1) {
        evlog_record(KMM_BEARER_EVLOG_FAILED, SYS_HERE(), step, network);
    }
    kmm_session()->state = KMM_SESSION_CLOSED;
    kmm_poll_timer_stop();
    kmm_transport_close();
    post_status();
}

void start_call(void *payload) { kmm_otar_start(static_cast<const KmmBearerStart *>(payload)); }
void release_query_call(void *payload) {
    kmm_bearer_release_query(*static_cast<const u32 *>(payload));
}
void closed_call(void *) { kmm_bearer_closed(); }
void poll_call(void *) { kmm_poll(); }

}  // namespace

void kmm_bearer_set_ops(const KmmBearerOps *ops) { g_ops = ops != nullptr ? *ops : KmmBearerOps{}; }

// ---------------------------------------------------------------------------------------------
// The client callbacks.

void kmm_bearer_opened_cb(const KmmBearerStart *start) {
    void *p = msg_alloc_call(TASK_PERS, start_call, sizeof *start);
    *static_cast<KmmBearerStart *>(p) = *start;
    msg_post(TASK_PERS);
}

void kmm_bearer_release_query_cb(const u32 *word) {
    void *p = msg_alloc_call(TASK_PERS, release_query_call, sizeof *word);
    *static_cast<u32 *>(p) = *word;
    msg_post(TASK_PERS);
}

void kmm_bearer_closed_cb(void) { msg_post_call(TASK_PERS, closed_call); }

// ---------------------------------------------------------------------------------------------
// Start, release, close.

void kmm_otar_start(const KmmBearerStart *start) {
    KmmSession *s = kmm_session();
    if (s->state != KMM_SESSION_CLOSED) {
        evlog_record(KMM_BEARER_EVLOG_OPEN, SYS_HERE(), s->state, start->mode);
        return;
    }
    kmm_session_end();
    if (!db_is_open(1)) {
        fatal(0, start->network_index, SYS_HERE());  // a bearer comes up only once configured
    }
    const u16 network = start->network_index;
    if (field(KMM_FIELD_OTAR_ENABLED, network, 8) != 1) {
        fail(1, network);
        return;
    }
    const u16 kmf = static_cast<u16>(field(KMM_FIELD_KMF_PROFILE, network, 16));
    const u32 ip_allowed = field(KMM_FIELD_IP_ALLOWED, kmf, 8);
    kmm_load_registration_settings(kmf);
    s->answer_timeout_ms = field(KMM_FIELD_ANSWER_TIMEOUT_S, kmf, 16) * 1'000;
    s->retry_limit = static_cast<u16>(field(KMM_FIELD_RETRY_LIMIT, kmf, 16));
    u8 opened = 0;
    if (start->mode == KMM_BEARER_IP) {
        if (ip_allowed != 1) {
            fail(2, network);
            return;
        }
        opened = kmm_transport_open(KMM_TRANSPORT_KMF_NET, network);
    } else if (start->mode == KMM_BEARER_SAP) {
        opened = kmm_transport_open(KMM_TRANSPORT_SAP, network);
    } else {
        fail(3, network);
        return;
    }
    if (opened == 0) {
        fail(4, network);
        return;
    }
    kmm_poll_timer_start_hours(kmf);
}

void kmm_bearer_release_query(u32 word) {
    if (word != 0 || kmm_request_deregistration() == 0) {
        kmm_session_release_answered();
        return;
    }
    kmm_session()->release_answer_pending = 1;  // the session's end answers
}

void kmm_bearer_closed(void) {
    KmmSession *s = kmm_session();
    if (s->state == KMM_SESSION_CLOSED) {
        return;
    }
    if (s->state != KMM_SESSION_IDLE) {
        kmm_session_end();
    }
    s->state = KMM_SESSION_CLOSED;
    kmm_poll_timer_stop();
    kmm_transport_close();
    post_status();
}

// ---------------------------------------------------------------------------------------------
// The poll timer.

void kmm_poll_timer_start(u32 ms) {
    if (ms == 0) {
        // A periodic timer of 0 ms would fire on every tick: no polling instead.
        evlog_record(KMM_BEARER_EVLOG_PERIOD, SYS_HERE(), 0, 0);
        kmm_poll_timer_stop();
        return;
    }
    g_poll_period_ms = ms;
    if (g_poll_timer == nullptr) {
        g_poll_timer = tmr_create_callback2(kmm_poll_timer_expired);
    }
    tmr_start_periodic(g_poll_timer, g_poll_period_ms);
}

void kmm_poll_timer_start_hours(u16 kmf_profile) {
    const u32 hours = field(KMM_FIELD_POLL_HOURS, kmf_profile, 16);
    if (hours == 0) {
        evlog_record(KMM_BEARER_EVLOG_PERIOD, SYS_HERE(), kmf_profile, 0);
        kmm_poll_timer_stop();
        return;
    }
    // A u32 of ms holds 1,193 h: a longer period is the timer's longest.
    constexpr u64 kTimerMaxMs = 0xFFFF'FFFF;
    const u64 ms = u64{hours} * 3'600'000;
    kmm_poll_timer_start(static_cast<u32>(ms < kTimerMaxMs ? ms : kTimerMaxMs));
}

void kmm_poll_timer_restart(void) {
    if (g_poll_timer != nullptr) {
        tmr_start_periodic(g_poll_timer, g_poll_period_ms);
    }
}

void kmm_poll_timer_stop(void) {
    if (g_poll_timer != nullptr) {
        if (g_poll_timer != nullptr) {
            tmr_delete(&g_poll_timer);
        }
    }
}

void kmm_poll_timer_expired(void) { msg_post_call(TASK_PERS, poll_call); }

void kmm_poll(void) {
    switch (kmm_transport_kind()) {
    case KMM_TRANSPORT_KMF_NET: kmm_request_registration(); break;
    case KMM_TRANSPORT_KMF_LOCAL:
        if (g_ops.request_shutdown != nullptr) {
            g_ops.request_shutdown();
        }
        break;
    case KMM_TRANSPORT_SAP:
        if (g_ops.request_data_session != nullptr) {
            const u16 network = g_ops.network_index != nullptr ? g_ops.network_index() : 0;
            g_ops.request_data_session(1, network);
        }
        break;
    default: break;
    }
}

u32 kmm_poll_period_ms(void) { return g_poll_period_ms; }
bool kmm_poll_timer_running(void) { return g_poll_timer != nullptr; }

void kmm_bearer_reset_for_tests(void) {
    kmm_poll_timer_stop();
    g_poll_period_ms = KMM_POLL_DEFAULT_MS;
}

namespace {
void standby_call(void *) { kmm_send_held_back(); }
}  // namespace

void kmm_on_packet_standby(void) { msg_post_call(TASK_PERS, standby_call); }
