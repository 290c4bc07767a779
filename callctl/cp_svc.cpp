// callctl/cp_svc.cpp
#include "callctl/cp_svc.h"

#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_job.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

union Params {
    CpSvcSelect select;
    CpSvcLend lend;
    CpSvcClaim claim;
    CpSvcClaimRx claim_rx;
    CpSvcTxFreq tx_freq;
};

u32 params_size(u32 kind) {
    switch (kind) {
    case CP_SVC_SELECT: return sizeof(CpSvcSelect);
    case CP_SVC_LEND: return sizeof(CpSvcLend);
    case CP_SVC_CLAIM: return sizeof(CpSvcClaim);
    case CP_SVC_CLAIM_RX: return sizeof(CpSvcClaimRx);
    case CP_SVC_TX_FREQ: return sizeof(CpSvcTxFreq);
    default: fatal(kind, 0, SYS_HERE());
    }
}

struct Service {
    u32 kind;
    Params params;
};

struct Current {
    u8 attempt;  // 0: idle
    u32 kind;
    u32 last_result;
    Params params;
};

struct Claim {
    u8 active;
    u32 kind;
    CpSvcClaim request;  // kind 3 fills the receive fields only
    u32 hold;
    u16 channel;         // the channel number the last kind-2 claim stored
};

struct Lent {
    const UpperClientOps *pending;
    ChannelRequest *pending_request;
    const UpperClientOps *established;
    ChannelRequest *established_request;
    u8 release_pending;
    u8 end_pending;
};

Current g_cur{};
Service g_wait[CP_SVC_WAITING_MAX];
u32 g_wait_count;
Timer *g_retry;
u8 g_created;
Claim g_claim{};
Lent g_lent{};

void start(void);
void take_next(void);

CpSvcCompletion completion_of(u32 kind, const Params &p) {
    switch (kind) {
    case CP_SVC_SELECT: return p.select.done;
    case CP_SVC_CLAIM: return p.claim.done;
    case CP_SVC_CLAIM_RX: return p.claim_rx.done;
    case CP_SVC_TX_FREQ: return p.tx_freq.done;
    default: return nullptr;
    }
}

void complete(u32 kind, const Params &p, u32 ok, u32 detail) {
    if (kind == CP_SVC_LEND) {
        const UpperClientOps *client = ok != 0 ? g_lent.established : p.lend.client;
        ChannelRequest *request = ok != 0 ? g_lent.established_request : g_lent.pending_request;
        if (client != nullptr && client->result != nullptr) {
            client->result(ok, detail, request);
        }
        return;
    }
    const CpSvcCompletion done = completion_of(kind, p);
    if (done != nullptr) {
        done(ok, detail);
    }
}

// Notifications of the lent channel are held back while a direct claim with a hold value of 1
// or 2 has the channel.
bool held(void) {
    return g_claim.active != 0 && (g_claim.kind == CP_SVC_CLAIM || g_claim.kind == CP_SVC_CLAIM_RX) &&
           (g_claim.hold == 1 || g_claim.hold == 2);
}

// ---- kind 0: the channel manager's callback pair ------------------------------------------------

void select_loaded(void) { cp_svc_finish(1, 0); }
u8 select_may_leave(u32, u32) {
    cp_clear_chan_config_loaded();
    return 1;
}
const ChanCallbacks kSelectCallbacks{select_loaded, select_may_leave};

// ---- kind 1: the lent channel -------------------------------------------------------------------

ChannelRequest *lend_get_request(void) {
    const UpperClientOps *c = g_lent.pending;
    if (c == nullptr || c->get_request == nullptr) {
        fatal(1, 0, SYS_HERE());
    }
    g_lent.pending_request = c->get_request();
    return g_lent.pending_request;
}
void lend_about_to_activate(ChannelRequest *request) {
    if (request != g_lent.pending_request) {
        evlog_record(CP_SVC_EVLOG_NO_REQUEST, SYS_HERE(), 1, 0);
    }
    const UpperClientOps *c = g_lent.pending;
    if (c != nullptr && c->about_to_activate != nullptr) {
        c->about_to_activate(g_lent.pending_request);
    }
}
void lend_claim_done(ChannelRequest *) {
    g_lent.established = g_lent.pending;
    g_lent.established_request = g_lent.pending_request;
    g_lent.pending = nullptr;
    g_lent.pending_request = nullptr;
    cp_svc_finish(1, 0);
}
void deliver_lent_release(void) {
    g_lent.release_pending = 0;
    const UpperClientOps *c = g_lent.established;
    if (c != nullptr && c->release != nullptr) {
        c->release(g_lent.established_request);
    }
}
void deliver_lent_end(void) {
    g_lent.end_pending = 0;
    const UpperClientOps *c = g_lent.established;
    ChannelRequest *r = g_lent.established_request;
    g_lent.established = nullptr;
    g_lent.established_request = nullptr;
    if (c != nullptr && c->ended != nullptr) {
        c->ended(r);
    }
}
int lend_release_request(ChannelRequest *, void (*)(void)) {
    if (held()) {
        g_lent.release_pending = 1;
    } else {
        deliver_lent_release();
    }
    return 1;
}
void lend_claim_ended(ChannelRequest *) {
    if (held()) {
        g_lent.end_pending = 1;
    } else {
        deliver_lent_end();
    }
}
const SessionClientOps kLendOps{nullptr,         lend_get_request,     lend_about_to_activate,
                                lend_claim_done, lend_release_request, lend_claim_ended};

u32 lend_start(const CpSvcLend &p) {
    if (g_lent.pending != nullptr) {
        evlog_record(CP_SVC_EVLOG_LEND_PENDING, SYS_HERE(), 0, 0);
        return 1;
    }
    g_lent.pending = p.client;
    const u32 r = rfctl_claim(&kLendOps);
    if (r != 0) {
        g_lent.pending = nullptr;
    }
    return r;
}

// ---- kinds 2 to 4: the direct claim ---------------------------------------------------------------

ChannelRequest *claim_get_request(void) {
    if (g_claim.active == 0) {
        evlog_record(CP_SVC_EVLOG_NO_CLAIM, SYS_HERE(), 1, 0);
    }
    auto *r = static_cast<ChannelRequest *>(mem_calloc(1, sizeof(ChannelRequest)));
    const CpSvcClaim &c = g_claim.request;
    r->type = c.type;
    r->channel_mode = c.channel_mode;
    r->channel_number = g_claim.channel;
    r->rx_frequency = c.rx_frequency;
    r->rx_option1 = c.rx_option1;
    r->rx_option2 = c.rx_option2;
    switch (g_claim.kind) {
    case CP_SVC_CLAIM:
        r->tx_present = c.tx_present;
        r->tx_frequency = c.tx_frequency;
        r->tx_level = c.tx_level;
        r->tx_context = c.tx_context;
        r->tot_enable = c.tot_enable;
        r->tot_period_s = c.tot_period_s;
        r->reminder_period_s = c.reminder_period_s;
        r->penalty_period_s = c.penalty_period_s;
        r->admission = c.admission;
        r->cancel = c.cancel;
        break;
    case CP_SVC_CLAIM_RX:
        r->tx_present = 0;
        break;
    default:
        fatal(g_claim.kind, 2, SYS_HERE());
    }
    r->owner = r;
    r->state_ops = rfctl_forward_ops();
    return r;
}
void claim_about_to_activate(ChannelRequest *request) {
    if (request == nullptr) {
        evlog_record(CP_SVC_EVLOG_NO_REQUEST, SYS_HERE(), 3, 0);
    }
}
void claim_done(ChannelRequest *request) {
    if (request == nullptr) {
        evlog_record(CP_SVC_EVLOG_NO_REQUEST, SYS_HERE(), 4, 0);
    }
    if (g_claim.active == 0) {
        evlog_record(CP_SVC_EVLOG_NO_CLAIM, SYS_HERE(), 4, 0);
    }
    g_claim.active = 0;
    rfctl_set_observer(chan_hooks());
    cp_svc_finish(1, 0);
}
int claim_release_request(ChannelRequest *, void (*)(void)) {
    if (!held() && g_lent.release_pending != 0) {
        deliver_lent_release();
    }
    rfctl_clear_observer();
    return 1;
}
void claim_ended(ChannelRequest *request) {
    if (request == nullptr) {
        evlog_record(CP_SVC_EVLOG_NO_REQUEST, SYS_HERE(), 6, 0);
    } else {
        mem_free(request);
    }
    if (!held() && g_lent.end_pending != 0) {
        deliver_lent_end();
    }
}
const SessionClientOps kClaimOps{nullptr,    claim_get_request,     claim_about_to_activate,
                                 claim_done, claim_release_request, claim_ended};

void finish_ok_run(void *) { cp_svc_finish(1, 0); }

u32 claim_start(u32 kind, const Params &p) {
    if (g_claim.active != 0) {
        evlog_record(CP_SVC_EVLOG_CLAIM_ACTIVE, SYS_HERE(), kind, 0);
    }
    g_claim.active = 1;
    g_claim.kind = kind;
    switch (kind) {
    case CP_SVC_CLAIM:
        g_claim.request = p.claim;
        g_claim.hold = p.claim.hold;
        g_claim.channel = p.claim.channel;
        break;
    case CP_SVC_CLAIM_RX:
        g_claim.request = CpSvcClaim{};
        g_claim.request.type = p.claim_rx.type;
        g_claim.request.channel_mode = p.claim_rx.channel_mode;
        g_claim.request.rx_frequency = p.claim_rx.rx_frequency;
        g_claim.request.rx_option1 = static_cast<u8>(p.claim_rx.rx_options & 0xFF);
        g_claim.request.rx_option2 = static_cast<u8>((p.claim_rx.rx_options >> 8) & 0xFF);
        g_claim.hold = p.claim_rx.hold;
        break;
    default: {  // kind 4
        g_claim.request.tx_frequency = p.tx_freq.tx_frequency;
        g_claim.hold = p.tx_freq.hold;
        if (sess_mode_is_busy() != 0) {
            g_claim.active = 0;
            return 2;
        }
        sess_set_tx_frequency(p.tx_freq.tx_frequency);
        g_claim.active = 0;
        msg_post_call(TASK_CP, finish_ok_run);
        return 0;
    }
    }
    const u32 r = sess_claim(SESS_CLAIM, &kClaimOps);
    if (r != 0) {
        g_claim.active = 0;
    }
    return r;
}

// ---- running -----------------------------------------------------------------------------------

void retry_expired(void *) {
    if (g_retry != nullptr) {
        tmr_stop(g_retry);
    }
    if (g_cur.attempt == 0) {
        return;
    }
    if (g_cur.attempt >= CP_SVC_ATTEMPTS) {
        u32 aux = 0;
        if (g_cur.last_result == CP_SVC_BLOCK_SEQUENCER) {
            aux = chan_seq_state_word();
        } else if (g_cur.last_result == CP_SVC_BLOCK_JOB) {
            aux = cp_job_status_word();
        }
        fatal((g_cur.kind & 0xFF) | (g_cur.last_result & 0xFF) << 8 | (g_wait_count & 0xF) << 16,
              aux, SYS_HERE());
    }
    start();
}
void retry_alarm(void) { msg_post_call(TASK_CP, retry_expired); }

void retry(u32 result) {
    g_cur.last_result = result;
    if (g_retry == nullptr) {
        // Not started yet: the service fails at once (1: the session was not idle, 2: busy).
        const u32 detail = result == 1 ? 1 : 0;
        const u32 kind = g_cur.kind;
        const Params params = g_cur.params;
        complete(kind, params, 0, detail);
        g_cur.attempt = 0;
        take_next();
        return;
    }
    ++g_cur.attempt;
    tmr_start(g_retry, CP_SVC_RETRY_MS);
}

// Starts the current service; what the submitter is answered.
u32 start_current(void) {
    const bool sequencer = chan_is_change_active() != 0;
    const bool busy = sess_mode_is_busy() != 0;
    const bool job = cp_job_is_active() != 0;
    if (sequencer || busy || job) {
        if (busy && g_cur.attempt >= 2) {
            sess_mode_tx_abort();
            g_cur.last_result = CP_SVC_BLOCK_TX_ABORTED;
        } else if (sequencer) {
            g_cur.last_result = CP_SVC_BLOCK_SEQUENCER;
        } else if (job) {
            g_cur.last_result = CP_SVC_BLOCK_JOB;
        }
        if (g_retry != nullptr) {
            ++g_cur.attempt;
            tmr_start(g_retry, CP_SVC_RETRY_MS);
        } else {
            retry(g_cur.last_result);
        }
        return 0;
    }
    u32 r;
    switch (g_cur.kind) {
    case CP_SVC_SELECT:
        r = chan_select(g_cur.params.select.channel, g_cur.params.select.flag, &kSelectCallbacks);
        break;
    case CP_SVC_LEND:
        r = lend_start(g_cur.params.lend);
        break;
    case CP_SVC_CLAIM:
    case CP_SVC_CLAIM_RX:
    case CP_SVC_TX_FREQ:
        r = claim_start(g_cur.kind, g_cur.params);
        break;
    default:
        fatal(g_cur.kind, 0, SYS_HERE());
    }
    if (r == 0) {
        return 0;
    }
    retry(r);
    return 0;
}

void start(void) { (void)start_current(); }

void take_next(void) {
    if (g_wait_count == 0) {
        return;
    }
    g_cur.kind = g_wait[0].kind;
    g_cur.params = g_wait[0].params;
    g_cur.attempt = 1;
    g_cur.last_result = 0;
    for (u32 i = 1; i < g_wait_count; ++i) {
        g_wait[i - 1] = g_wait[i];
    }
    --g_wait_count;
    msg_post_call(TASK_CP, retry_expired);
}

void append_waiting(u32 kind, const void *params, u32 size) {
    Service &s = g_wait[g_wait_count];
    s.kind = kind;
    std::memset(&s.params, 0, sizeof s.params);
    std::memcpy(&s.params, params, size);
    ++g_wait_count;
}

}  // namespace

u32 cp_svc_submit(u32 kind, const void *params) {
    const u32 size = params_size(kind);
    if (g_cur.attempt != 0) {
        if (g_wait_count >= CP_SVC_WAITING_MAX) {
            // Selections follow the heads' and the network's requests, which may come faster
            // than the services end: the oldest waiting service gives way and hears (0, 2).
            const Service oldest = g_wait[0];
            for (u32 i = 1; i < g_wait_count; ++i) {
                g_wait[i - 1] = g_wait[i];
            }
            --g_wait_count;
            evlog_record_input(CP_SVC_EVLOG_WAIT_FULL, SYS_HERE(), oldest.kind, kind);
            append_waiting(kind, params, size);
            // Told after the new one is in place: a completion that submits waits behind it.
            if (oldest.kind == CP_SVC_LEND) {
                // A waiting lending has not asked its client for a request yet.
                const UpperClientOps *client = oldest.params.lend.client;
                if (client != nullptr && client->result != nullptr) {
                    client->result(0, 2, nullptr);
                }
            } else {
                complete(oldest.kind, oldest.params, 0, 2);
            }
            return 0;
        }
        append_waiting(kind, params, size);
        return 0;
    }
    g_cur.kind = kind;
    std::memset(&g_cur.params, 0, sizeof g_cur.params);
    std::memcpy(&g_cur.params, params, size);
    g_cur.attempt = 1;
    g_cur.last_result = 0;
    return start_current();
}

void cp_svc_init(void) {
    sess_modes_reset();
    g_cur = Current{};
    if (g_created != 0) {
        fatal(0, 0, SYS_HERE());
    }
    g_created = 1;
    g_retry = tmr_create_callback(retry_alarm);
    g_wait_count = 0;
    g_claim.active = 0;
}

u32 cp_svc_tx_matches(u32 frequency) {
    if (g_cur.attempt != 0) {
        return 2;
    }
    return sess_get_tx_frequency() == frequency ? 1 : 0;
}

u32 cp_svc_channel_differs(u32 rx, u32 flag, u32 tx, u32 type) {
    if (g_cur.attempt != 0) {
        return 2;
    }
    if (sess_get_rx_frequency() != rx || (flag != 0 && sess_get_tx_frequency() != tx)) {
        return 1;
    }
    return sess_get_request_type() != type ? 1 : 0;
}

u32 cp_svc_busy(void) {
    const bool timer = g_retry != nullptr && tmr_is_running(g_retry) != 0;
    return (g_cur.attempt != 0 || timer || g_wait_count != 0) ? 1 : 0;
}

void cp_svc_finish(u32 ok, u32 detail) {
    if (g_cur.attempt == 0) {
        evlog_record(CP_SVC_EVLOG_NOT_RUNNING, SYS_HERE(), ok, detail);
        return;
    }
    const u32 kind = g_cur.kind;
    const Params params = g_cur.params;
    if (g_retry != nullptr) {
        tmr_stop(g_retry);
    }
    // The service still counts as running while its owner hears the end: a submission from the
    // completion waits behind the services already waiting.
    if (ok == 0) {
        complete(kind, params, 0, detail);
    } else if (g_wait_count != 0 && kind >= CP_SVC_CLAIM) {
        complete(kind, params, 0, 2);  // superseded by the services that wait
    } else {
        complete(kind, params, 1, 0);
    }
    g_cur.attempt = 0;
    g_cur.last_result = 0;
    take_next();
}

CpSvcView cp_svc_view_for_tests(void) {
    return {g_cur.attempt, g_cur.kind, g_cur.last_result, g_wait_count, g_claim.active};
}

void cp_svc_reset_for_tests(void) {
    g_cur = Current{};
    g_wait_count = 0;
    g_retry = nullptr;
    g_created = 0;
    g_claim = Claim{};
    g_lent = Lent{};
}
