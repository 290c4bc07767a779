// net/sndcp_context.cpp: SNDCP context table and client requests (PERS task).
#include "net/sndcp_context.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_trace.h"

namespace {

struct Slot {
    SndcpContext context;
    u32 in_use;  // 1 in use, 0 free
};
Slot *g_table = nullptr;  // SNDCP_CONTEXT_SLOTS slots, or null

SndcpPendingRequest *g_pending = nullptr;  // arrival order
u8 g_transaction = 0;

Slot *slot_of_nsapi(u32 nsapi) {
    if (g_table == nullptr) {
        return nullptr;
    }
    for (u32 i = 0; i < SNDCP_CONTEXT_SLOTS; ++i) {
        if (g_table[i].in_use != 0 && g_table[i].context.nsapi == nsapi) {
            return &g_table[i];
        }
    }
    return nullptr;
}

Slot *slot_of_client(u8 cl_id) {
    if (g_table == nullptr) {
        return nullptr;
    }
    for (u32 i = 0; i < SNDCP_CONTEXT_SLOTS; ++i) {
        if (g_table[i].in_use != 0 && g_table[i].context.cl_id == cl_id) {
            return &g_table[i];
        }
    }
    return nullptr;
}

void free_blocks(SndcpContext *c) {
    mem_free(c->apn);
    c->apn = nullptr;
    c->apn_len = 0;
    mem_free(c->pco);
    c->pco = nullptr;
    c->pco_len = 0;
}

SndcpPendingRequest *append_pending(u8 cl_id, u8 cl_hdl, u32 kind) {
    auto *p = static_cast<SndcpPendingRequest *>(mem_alloc(sizeof(SndcpPendingRequest)));
    *p = SndcpPendingRequest{};
    p->cl_id = cl_id;
    p->cl_hdl = cl_hdl;
    p->kind = kind;
    if (g_pending == nullptr) {
        g_pending = p;
        return p;
    }
    SndcpPendingRequest *last = g_pending;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = p;
    p->previous = last;
    return p;
}

void unlink_pending(SndcpPendingRequest *p) {
    if (p->previous != nullptr) {
        p->previous->next = p->next;
    } else if (g_pending == p) {
        g_pending = p->next;
    }
    if (p->next != nullptr) {
        p->next->previous = p->previous;
    }
    mem_free(p);
}

void send_rel_cnf(SndcpPendingRequest *p) {
    const u8 cl_id = p->cl_id;
    const u8 cl_hdl = p->cl_hdl;
    unlink_pending(p);
    sndcp_s1_rel_cnf(cl_id, &cl_hdl);
}

}  // namespace

// ---- The table ----------------------------------------------------------------------------------

void sndcp_context_add(const SndcpContext *context) {
    if (g_table == nullptr) {
        g_table = static_cast<Slot *>(mem_calloc(SNDCP_CONTEXT_SLOTS, sizeof(Slot)));
    }
    for (u32 i = 0; i < SNDCP_CONTEXT_SLOTS; ++i) {
        if (g_table[i].in_use == 0) {
            g_table[i].context = *context;
            g_table[i].in_use = 1;
            sndcp_trace_context_created(&g_table[i].context);
            return;
        }
    }
    fatal(context->nsapi, SNDCP_CONTEXT_SLOTS, SYS_HERE());
}

void sndcp_context_destroy(u32 notify, u32 nsapi) {
    Slot *s = slot_of_nsapi(nsapi);
    if (s == nullptr) {
        return;
    }
    sndcp_trace_context_destroyed(nsapi);
    free_blocks(&s->context);
    s->in_use = 0;
    if (notify != 0) {
        const SndcpConInd ind{0, SNDCP_CONNECTION_RELEASED, 0, 0};
        sndcp_s1_con_ind(s->context.cl_id, &ind);
    }
}

void sndcp_context_remove(u32 notify, u32 nsapi) {
    sndcp_context_destroy(notify, nsapi);
    sndcp_context_release_if_empty();
}

void sndcp_context_remove_all(u32 notify) {
    for (u32 i = 0; g_table != nullptr && i < SNDCP_CONTEXT_SLOTS; ++i) {
        if (g_table[i].in_use != 0) {
            sndcp_context_destroy(notify, g_table[i].context.nsapi);
        }
    }
    sndcp_context_release_if_empty();
}

void sndcp_context_remove_client(u8 cl_id, u32 notify) {
    const Slot *s = slot_of_client(cl_id);
    if (s != nullptr) {
        sndcp_context_remove(notify, s->context.nsapi);
    }
}

void sndcp_context_release_if_empty(void) {
    if (sndcp_context_any()) {
        return;
    }
    mem_free(g_table);
    g_table = nullptr;
    sndcp_mm_idle_if_standby();
}

bool sndcp_context_any(void) { return sndcp_context_count() != 0; }

u32 sndcp_context_count(void) {
    u32 n = 0;
    for (u32 i = 0; g_table != nullptr && i < SNDCP_CONTEXT_SLOTS; ++i) {
        n += g_table[i].in_use != 0 ? 1 : 0;
    }
    return n;
}

bool sndcp_context_find(u32 nsapi, u32 *slot) {
    const Slot *s = slot_of_nsapi(nsapi);
    if (s == nullptr) {
        return false;
    }
    *slot = static_cast<u32>(s - g_table);
    return true;
}

bool sndcp_context_exists(u32 nsapi) { return slot_of_nsapi(nsapi) != nullptr; }

bool sndcp_context_get(u32 nsapi, SndcpContext **context) {
    Slot *s = slot_of_nsapi(nsapi);
    if (s == nullptr) {
        return false;
    }
    *context = &s->context;
    return true;
}

bool sndcp_context_client_of_nsapi(u32 nsapi, u8 *cl_id) {
    const Slot *s = slot_of_nsapi(nsapi);
    if (s == nullptr) {
        return false;
    }
    *cl_id = s->context.cl_id;
    return true;
}

bool sndcp_context_client_has(u8 cl_id) { return slot_of_client(cl_id) != nullptr; }

bool sndcp_context_nsapi_of_client(u8 cl_id, u32 *nsapi) {
    const Slot *s = slot_of_client(cl_id);
    if (s == nullptr) {
        return false;
    }
    *nsapi = s->context.nsapi;
    return true;
}

bool sndcp_context_pdupm_of_client(u8 cl_id, u32 *pdupm) {
    const Slot *s = slot_of_client(cl_id);
    if (s == nullptr) {
        return false;
    }
    *pdupm = s->context.pdupm;
    return true;
}

bool sndcp_context_params_of_client(u8 cl_id, u32 *nsapi, u16 *mtu, u32 *pcomp, u32 *dcomp,
                                    u32 *pdupm) {
    const Slot *s = slot_of_client(cl_id);
    if (s == nullptr) {
        return false;
    }
    *nsapi = s->context.nsapi;
    *mtu = s->context.mtu;
    *pcomp = s->context.pcomp;
    *dcomp = s->context.dcomp;
    *pdupm = s->context.pdupm;
    return true;
}

void sndcp_context_table_free(void) {
    for (u32 i = 0; g_table != nullptr && i < SNDCP_CONTEXT_SLOTS; ++i) {
        if (g_table[i].in_use != 0) {
            free_blocks(&g_table[i].context);
        }
    }
    mem_free(g_table);
    g_table = nullptr;
}

void sndcp_context_trace_all(void) {
    sndcp_trace_context_count(sndcp_context_count());
    for (u32 nsapi = 0; nsapi <= SNDCP_NSAPI_MAX; ++nsapi) {
        const Slot *s = slot_of_nsapi(nsapi);
        if (s != nullptr) {
            sndcp_trace_context_active(&s->context);
        }
    }
}

// ---- Client requests ----------------------------------------------------------------------------

void sndcp_est_req_handle(const SndcpEstReq *req) {
    SndcpPendingRequest *p = append_pending(req->cl_id, req->cl_hdl, SNDCP_PENDING_ESTABLISH);
    p->addr_type = req->addr_type;
    p->ip_addr = req->ip_addr;
    p->interface_type = req->interface_type;
    if (sndcp_context_client_has(req->cl_id)) {
        sndcp_context_remove_client(req->cl_id, 0);
    }
    if (sndcp_guard_running()) {
        sndcp_est_complete(p, 1, SNDCP_REASON_BUSY, 0, 0);
        return;
    }
    const SndcpActivationBody body{0,
                                   req->cl_id,
                                   p,
                                   req->addr_type,
                                   req->ip_addr,
                                   req->interface_type,
                                   req->version_selector,
                                   req->guard_s,
                                   sndcp_est_complete};
    if (sndcp_queue_activation(&body) == 0) {
        sndcp_est_complete(p, 1, SNDCP_REASON_CLOSED, 0, 0);
    }
}

void sndcp_est_complete(SndcpPendingRequest *pending, u32 failed, u32 reason, u32 ip_addr,
                        u16 mtu) {
    if (g_pending == nullptr) {
        evlog_record(SNDCP_CTX_EVLOG_EMPTY, SYS_HERE(), 0, 0);
    }
    if (pending == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (pending->kind != SNDCP_PENDING_ESTABLISH) {
        evlog_record(SNDCP_CTX_EVLOG_KIND, SYS_HERE(), pending->kind, 0);
    }
    const u8 cl_id = pending->cl_id;
    const SndcpEstCnf cnf{pending->cl_hdl, failed != 0 ? SNDCP_RESULT_FAIL : SNDCP_RESULT_OK,
                          reason, ip_addr, mtu};
    unlink_pending(pending);
    sndcp_s1_est_cnf(cl_id, &cnf);
}

void sndcp_rel_req_handle(const SndcpRelReq *req) {
    SndcpPendingRequest *p = append_pending(req->cl_id, req->cl_hdl, SNDCP_PENDING_RELEASE);
    if (sndcp_context_client_has(req->cl_id)) {
        sndcp_context_remove_client(req->cl_id, 0);
    }
    if (sndcp_context_any()) {
        send_rel_cnf(p);
        return;
    }
    g_transaction = static_cast<u8>(g_transaction + 1);
    p->addr_type = g_transaction;
    sndcp_chan_request_release(g_transaction, [](u8 tag, u32, u32) { sndcp_rel_complete(tag); });
}

void sndcp_rel_complete(u32 transaction) {
    for (SndcpPendingRequest *p = g_pending; p != nullptr; p = p->next) {
        if (p->kind == SNDCP_PENDING_RELEASE && p->addr_type == transaction) {
            send_rel_cnf(p);
            return;
        }
    }
    evlog_record(SNDCP_CTX_EVLOG_TRANSACTION, SYS_HERE(), transaction, 0);
}

void sndcp_con_rsp_handle(const SndcpConRsp *rsp) {
    if (rsp->sn_hdl != 0) {
        evlog_record(SNDCP_CTX_EVLOG_SN_HDL, SYS_HERE(), rsp->cl_id, rsp->sn_hdl);
    }
}

void sndcp_pending_reset(void) {
    g_pending = nullptr;
    g_transaction = 0;
}

void sndcp_pending_free_all(void) {
    while (g_pending != nullptr) {
        unlink_pending(g_pending);
    }
    g_transaction = 0;
}

const SndcpPendingRequest *sndcp_pending_first(void) { return g_pending; }
