// net/sndcp_proc.cpp: SNDCP context procedures (PERS task).
#include "net/sndcp_proc.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_trace.h"
#include "net/sndcp_tx.h"
#include "runtime/timer.h"

#include "net/sndcp_mm.h"
#include "net/sndcp_s1.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

enum : u32 { KIND_ACTIVATION = 0, KIND_DEACTIVATION = 1 };
// Procedure states: created or completed; waiting for channel access; PDU handed to LLC; waiting
// for the network's answer; answer known, abort of the send asked.
enum : u32 { ST_IDLE = 0, ST_CHANNEL = 1, ST_SENT = 2, ST_AWAIT = 3, ST_ABORT = 4 };
// What an unexpected event was (the event's first word).
enum : u32 {
    EV_START = 1, EV_ACCESS = 2, EV_SENT = 3, EV_NOT_SENT = 4, EV_ACCEPT = 5, EV_REJECT = 6,
    EV_TIMEOUT = 7,
};

struct Request {
    u32 kind;
    SndcpActivationBody activation;
    SndcpDeactivationBody deactivation;
};
struct Node {
    Node *next;
    Node *previous;
    Request request;
};

struct Procedure {
    u32 state;
    Request request;
    u32 nsapi;
    u8 repeated;
    u8 scanning;
    u32 version;
    u16 guard_s;
    ByteBuffer *pdu;
    u32 failed;
    u32 reason;
    SndcpAcceptedParams accepted;
};

struct State {
    Node *head = nullptr;
    Node *tail = nullptr;
    u8 hold[2] = {0, 0};
    u32 next_nsapi = 0;
    Procedure *proc = nullptr;
    Timer *guard = nullptr;
};
State g;

void unexpected(u32 what) {
    evlog_record(SNDCP_PROC_EVLOG_UNEXPECTED, SYS_HERE(), what, g.proc != nullptr ? g.proc->state : 0);
}

Procedure *must_have_proc(void) {
    if (g.proc == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return g.proc;
}

void free_params(SndcpAcceptedParams *p) {
    if (p->apn != nullptr) {
        mem_free(p->apn);
        p->apn = nullptr;
    }
    if (p->pco != nullptr) {
        mem_free(p->pco);
        p->pco = nullptr;
    }
}

void enqueue(const Request &r) {
    auto *n = static_cast<Node *>(mem_alloc(sizeof(Node)));
    n->next = nullptr;
    n->previous = g.tail;
    n->request = r;
    if (g.tail != nullptr) {
        g.tail->next = n;
    } else {
        g.head = n;
    }
    g.tail = n;
}

bool dequeue(Request *out) {
    Node *n = g.head;
    if (n == nullptr) {
        return false;
    }
    g.head = n->next;
    if (g.head != nullptr) {
        g.head->previous = nullptr;
    } else {
        g.tail = nullptr;
    }
    *out = n->request;
    mem_free(n);
    return true;
}

void sched_run(void);
void post_sched(void) {
    msg_alloc_call(TASK_PERS, [](void *) { sched_run(); }, 1);
    msg_post(TASK_PERS);
}

void proc_access_result(u8 tag, const SndcpChanAccess *access);
void proc_send_result(u32 error, u32 failed);

void request_channel(void) {
    Procedure *p = g.proc;
    p->state = ST_CHANNEL;
    if (p->request.kind == KIND_ACTIVATION) {
        sndcp_chan_request_access(0, 1, 0, nullptr, proc_access_result);
    } else {
        sndcp_chan_request_access(0, 0, p->request.deactivation.nsapi, nullptr, proc_access_result);
    }
}

void proc_start(void) {
    if (g.proc->state != ST_IDLE) {
        unexpected(EV_START);
        return;
    }
    request_channel();
}

void guard_expired(void);
void guard_start(void) {
    if (g.guard == nullptr) {
        g.guard = tmr_create_callback(guard_expired);
    }
    tmr_start(g.guard, static_cast<u32>(g.proc->guard_s) * 1000u);
}

void complete(void) {
    Procedure *p = must_have_proc();
    p->state = ST_IDLE;
    if (p->request.kind == KIND_ACTIVATION) {
        const SndcpActivationBody &b = p->request.activation;
        if (p->failed == 0) {
            SndcpContext c{};
            c.cl_id = b.cl_id;
            c.nsapi = p->nsapi;
            c.nat = p->accepted.nat;
            c.ip_addr = p->accepted.ip_addr;
            c.mtu = p->accepted.mtu_octets;
            c.pcomp = p->accepted.header_compression;
            c.dcomp = p->accepted.data_compression;
            c.pdupm = p->accepted.pdupm;
            c.apn_len = p->accepted.apn_len;
            c.apn = p->accepted.apn;
            c.pco_len = p->accepted.pco_len;
            c.pco = p->accepted.pco;
            p->accepted.apn = nullptr;  // the blocks pass to the context
            p->accepted.pco = nullptr;
            sndcp_context_add(&c);
        }
        free_params(&p->accepted);
        b.completion(b.pending, p->failed, p->reason, p->failed == 0 ? p->accepted.ip_addr : 0,
                     p->failed == 0 ? p->accepted.mtu_octets : 0);
    } else {
        const SndcpDeactivationBody &b = p->request.deactivation;
        p->failed = 0;
        sndcp_context_remove(b.notify, b.nsapi);
        if (b.completion != nullptr) {
            b.completion(b.argument);
        }
    }
    bbuf_free(p->pdu);
    mem_free(p);
    g.proc = nullptr;
    sndcp_sched_kick_queued();
}

Procedure *new_proc(const Request &r) {
    auto *p = static_cast<Procedure *>(mem_alloc(sizeof(Procedure)));
    std::memset(p, 0, sizeof *p);
    p->state = ST_IDLE;
    p->request = r;
    g.proc = p;
    return p;
}

void start_activation(const SndcpActivationBody &body) {
    // A configured version selector other than 0 and 1 fails the request; it never stops the
    // radio.
    if (body.version_selector > 1) {
        evlog_record_input(SNDCP_PROC_EVLOG_VERSION, SYS_HERE(), body.version_selector, 0);
        body.completion(body.pending, 1, SNDCP_REASON_REJECTED, 0, 0);
        sndcp_sched_kick_queued();
        return;
    }
    u32 nsapi = 0;
    for (u32 step = 0; step < 14; ++step) {
        if (g.next_nsapi != 0 && !sndcp_context_exists(g.next_nsapi)) {
            nsapi = g.next_nsapi;
            break;
        }
        g.next_nsapi = (g.next_nsapi + 1) % 15;
    }
    if (nsapi == 0) {
        body.completion(body.pending, 1, SNDCP_REASON_ALL_CONTEXTS_IN_USE, 0, 0);
        sndcp_sched_kick_queued();
        return;
    }
    Request r{};
    r.kind = KIND_ACTIVATION;
    r.activation = body;
    Procedure *p = new_proc(r);
    p->nsapi = nsapi;
    sndcp_guard_delete();
    p->guard_s = body.guard_s;
    p->version = body.version_selector + 1;
    proc_start();
    guard_start();
}

void start_deactivation(const SndcpDeactivationBody &body) {
    Request r{};
    r.kind = KIND_DEACTIVATION;
    r.deactivation = body;
    new_proc(r);
    proc_start();
}

void sched_run(void) {
    if (g.hold[SNDCP_HOLD_GENERAL] != 0 || g.proc != nullptr) {
        return;
    }
    Request r;
    if (dequeue(&r)) {
        if (r.kind == KIND_ACTIVATION) {
            start_activation(r.activation);
        } else {
            start_deactivation(r.deactivation);
        }
        return;
    }
    if (g.hold[SNDCP_HOLD_DATA] == 0 && !sndcp_tx_job_busy()) {
        SndcpTxDataReq tx{};
        if (sndcp_txq_pop(&tx) != 0) {
            sndcp_tx_start(&tx);
        }
    }
}

void proc_access_result(u8 tag, const SndcpChanAccess *access) {
    if (tag != 0) {
        evlog_record(SNDCP_PROC_EVLOG_TAG, SYS_HERE(), tag, 0);
    }
    Procedure *p = must_have_proc();
    if (p->state != ST_CHANNEL) {
        unexpected(EV_ACCESS);
        return;
    }
    if (access->status != 0) {
        p->failed = 1;
        p->reason = p->request.kind == KIND_ACTIVATION && access->detail == 1
                        ? SNDCP_REASON_REJECTED
                        : SNDCP_REASON_LINK_ACCESS_DENIED;
        complete();
        return;
    }
    p->scanning = access->scanning;
    p->state = ST_SENT;
    bbuf_free(p->pdu);
    p->pdu = nullptr;
    ByteBuffer *pdu = nullptr;
    if (p->request.kind == KIND_ACTIVATION) {
        const SndcpActivationBody &b = p->request.activation;
        const u32 it = b.interface_type;
        SndcpActivationRequest req{};
        req.version = p->version;
        req.nsapi = p->nsapi;
        req.nat = b.addr_type;
        req.ip_addr = b.ip_addr;
        req.dsut = 1;
        req.mdpco = (it >= 1 && it <= 3 ? it : 0) + (p->scanning != 0 ? 8 : 0);
        pdu = sndcp_build_activation_request(&req);
        sndcp_trace_activation_req(&req);
    } else {
        const SndcpDeactivation req{p->request.deactivation.nsapi, SNDCP_DEACT_THIS};
        pdu = sndcp_build_deactivation_request(&req);
        sndcp_trace_deactivation(1, req.nsapi, req.type);
    }
    // The LLC slot takes the PDU; a repetition builds it again.
    const SndcpLlcSendRequest send{0, 0, 6, 0, 3, nullptr, pdu, proc_send_result};
    sndcp_llc_send(&send);
}

void proc_send_result(u32 error, u32 failed) {
    if (error != 0) {
        evlog_record(SNDCP_PROC_EVLOG_SEND_ERROR, SYS_HERE(), error, failed);
    }
    if (failed == 0) {
        Procedure *p = must_have_proc();
        if (p->state == ST_SENT) {
            p->state = ST_AWAIT;
            if (p->request.kind == KIND_DEACTIVATION) {
                complete();
            }
        } else if (p->state == ST_ABORT) {
            complete();
        } else {
            unexpected(EV_SENT);
        }
        return;
    }
    Procedure *p = g.proc;
    if (p == nullptr) {
        return;
    }
    if (p->state == ST_SENT) {
        p->failed = 1;
        p->reason = SNDCP_REASON_TX_FAILED;
        complete();
    } else if (p->state == ST_ABORT) {
        complete();
    } else {
        unexpected(EV_NOT_SENT);
    }
}

void timeout(void) {
    Procedure *p = g.proc;
    if (p == nullptr || p->request.kind == KIND_DEACTIVATION) {
        return;
    }
    if (p->repeated == 0) {
        p->repeated = 1;
        if (p->state == ST_AWAIT) {
            request_channel();
            guard_start();
        } else {
            unexpected(EV_TIMEOUT);
        }
        return;
    }
    if (p->state == ST_AWAIT) {
        p->failed = 1;
        p->reason = SNDCP_REASON_NO_RESPONSE;
        complete();
    } else {
        unexpected(EV_TIMEOUT);
    }
}

// The guard timer's expiry, in the timer's context: only posts.
void guard_expired(void) {
    msg_alloc_call(TASK_PERS, [](void *) { timeout(); }, 1);
    msg_post(TASK_PERS);
}

void free_queue(bool release) {
    while (g.head != nullptr) {
        Node *n = g.head;
        g.head = n->next;
        if (release) {
            mem_free(n);
        }
    }
    g.tail = nullptr;
}

}  // namespace

u32 sndcp_queue_activation(const SndcpActivationBody *body) {
    if (sndcp_mm_get_state() == SNDCP_MM_CLOSED) {
        return 0;
    }
    Request r{};
    r.kind = KIND_ACTIVATION;
    r.activation = *body;
    enqueue(r);
    sndcp_sched_kick();
    return 1;
}

void sndcp_queue_deactivation(const SndcpDeactivationBody *body) {
    Request r{};
    r.kind = KIND_DEACTIVATION;
    r.deactivation = *body;
    enqueue(r);
    sndcp_sched_kick();
}

void sndcp_hold(u32 which) {
    if (which > 1) {
        evlog_record(SNDCP_PROC_EVLOG_HOLD, SYS_HERE(), which, 0);
        return;
    }
    g.hold[which] = 1;
}

void sndcp_release_hold(u32 which) {
    if (which > 1) {
        evlog_record(SNDCP_PROC_EVLOG_HOLD, SYS_HERE(), which, 0);
        return;
    }
    g.hold[which] = 0;
    const bool waiting = g.head != nullptr || sndcp_txq_is_empty() == 0;
    if (!sndcp_proc_busy() && !sndcp_tx_job_busy() && waiting) {
        post_sched();
    }
}

bool sndcp_held(u32 which) { return which < 2 && g.hold[which] != 0; }

void sndcp_sched_reset(void) {
    g.hold[0] = 0;
    g.hold[1] = 0;
}

void sndcp_sched_kick(void) {
    if (!sndcp_proc_busy() && !sndcp_tx_job_busy()) {
        post_sched();
    }
}

void sndcp_sched_kick_queued(void) {
    if (g.head != nullptr || sndcp_txq_is_empty() == 0) {
        post_sched();
    }
}

bool sndcp_guard_running(void) {
    return g.guard != nullptr && tmr_is_valid(g.guard) != 0 && tmr_is_running(g.guard) != 0;
}

void sndcp_guard_delete(void) {
    if (g.guard != nullptr) {
        tmr_delete(&g.guard);
    }
}

bool sndcp_proc_busy(void) { return g.proc != nullptr && g.proc->state != ST_IDLE; }

bool sndcp_proc_or_data_busy(void) { return sndcp_proc_busy() || g.head != nullptr; }

bool sndcp_proc_awaited_version(u32 nsapi, u32 *version) {
    const Procedure *p = g.proc;
    if (p == nullptr || p->request.kind != KIND_ACTIVATION || p->nsapi != nsapi ||
        (p->state != ST_SENT && p->state != ST_AWAIT)) {
        return false;
    }
    *version = p->version;
    return true;
}

void sndcp_proc_accepted(SndcpAcceptedParams *params) {
    Procedure *p = g.proc;
    if (p == nullptr) {
        free_params(params);
        return;
    }
    if (p->state == ST_AWAIT || p->state == ST_SENT) {
        p->failed = 0;
        free_params(&p->accepted);
        p->accepted = *params;
        params->apn = nullptr;
        params->pco = nullptr;
        if (p->state == ST_AWAIT) {
            complete();
        } else {
            p->state = ST_ABORT;
            sndcp_llc_abort();
        }
        return;
    }
    unexpected(EV_ACCEPT);
    free_params(params);
}

void sndcp_proc_rejected(u32) {
    Procedure *p = must_have_proc();
    if (p->state == ST_AWAIT) {
        p->failed = 1;
        p->reason = SNDCP_REASON_REJECTED;
        complete();
    } else if (p->state == ST_SENT) {
        p->failed = 1;
        p->reason = SNDCP_REASON_REJECTED;
        p->state = ST_ABORT;
        sndcp_llc_abort();
    } else {
        unexpected(EV_REJECT);
    }
}

void sndcp_req_free_all(void) {
    if (g.proc != nullptr) {
        free_params(&g.proc->accepted);
        bbuf_free(g.proc->pdu);
        mem_free(g.proc);
        g.proc = nullptr;
    }
    free_queue(true);
    g.next_nsapi = 0;
}

void sndcp_req_reset(void) {
    g.proc = nullptr;
    free_queue(false);
    g.next_nsapi = 0;
}

