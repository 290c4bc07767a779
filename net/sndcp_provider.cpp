// net/sndcp_provider.cpp: the SNDCP service provider: the client table and its registration, the
// posting of every request into the PERS task, the delivery of indications, the opening and
// release of SNDCP's SAPs and channel-access registration, and SNDCP's start-up.
//
// ConReq and DisReq run in the client's task under the registration lock; whatever they change
// of SNDCP's own state (its traces, the client's context, queued datagrams and received PDUs, the
// release) they post to the PERS task, which owns it. A DisReq empties the client's slot at once
// (no indication reaches the client after it returns); its clean-up follows in the PERS task
// ahead of anything a later client posts.
#include "net/sndcp_provider.h"

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/pdnet_sap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_dispatch.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_post.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_rx.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "net/sndcp_tx.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

constexpr u32 kControlSap = 6;
constexpr u32 kDataSap = 0;

struct Provider {
    const SndcpClientOps *clients[SNDCP_CLIENTS];
    bool started;
    bool open;  // the SAPs and the channel-access registration
    KMutex lock;
};
Provider g{};

bool registered(u8 cl_id) { return cl_id < SNDCP_CLIENTS && g.clients[cl_id] != nullptr; }

bool any_client(void) {
    for (const SndcpClientOps *c : g.clients) {
        if (c != nullptr) {
            return true;
        }
    }
    return false;
}

// Under the lock: both SAPs and the channel access, or nothing.
bool open_services(void) {
    if (pdnet_sap_open(kControlSap, 0, TASK_PERS, sndcp_llc_event, sndcp_pdu_receive) == 0) {
        return false;
    }
    if (pdnet_sap_open(kDataSap, 0, TASK_PERS, sndcp_llc_event, sndcp_pdu_receive) == 0) {
        pdnet_sap_close(kControlSap, 0);
        return false;
    }
    if (sndcp_chan_register() == 0) {
        pdnet_sap_close(kDataSap, 0);
        pdnet_sap_close(kControlSap, 0);
        return false;
    }
    return true;
}

// Every SNDCP part's records freed (PERS task).
void free_all(void) {
    sndcp_sched_reset();
    sndcp_pending_free_all();
    sndcp_context_table_free();
    sndcp_chan_cancel_all();
    sndcp_llc_free();
    sndcp_rx_release();
    sndcp_tx_release();
    sndcp_req_free_all();
}

struct DisWork {
    u8 cl_id;
    bool was_registered;
};

struct ConTrace {
    u32 registered;
    u8 cl_id;
    const SndcpClientOps *ops;
};

// An indication's late answer finds its client gone: the release is looked at once the current
// work of the PERS task has finished (never from inside the part that answered).
void post_release_check(void) {
    msg_post_call(TASK_PERS, [](void *) { sndcp_release_if_idle(); });
}

}  // namespace

void sndcp_start(void) {
    if (g.started) {
        if (g.open) {
            pdnet_sap_close(kControlSap, 0);
            pdnet_sap_close(kDataSap, 0);
            sndcp_chan_deregister();
        }
        sndcp_mm_shutdown();
        free_all();
    }
    for (const SndcpClientOps *&c : g.clients) {
        c = nullptr;
    }
    g.open = false;
    kmutex_init(&g.lock);
    sndcp_mm_init();
    sndcp_sched_reset();
    sndcp_pending_reset();
    sndcp_context_table_free();
    sndcp_chan_reset();
    sndcp_llc_init();
    sndcp_tx_init();
    sndcp_rx_init();
    sndcp_req_reset();
    sndcp_trace_reset();
    g.started = true;
}

u32 sndcp_client_valid(u8 cl_id) { return registered(cl_id) ? 1 : 0; }

u32 sndcp_s1_con_req(const SndcpClientOps *ops, u8 *cl_id) {
    u32 result = 0;
    if (g.started && ops != nullptr) {
        if (!kmutex_lock(&g.lock)) {
            evlog_record(SNDCP_S1_EVLOG_CON_LOCK, SYS_HERE(), 0, 0);
        } else {
            for (u8 id = 0; id < SNDCP_CLIENTS; ++id) {
                if (g.clients[id] != nullptr) {
                    continue;
                }
                g.clients[id] = ops;
                if (!g.open) {
                    g.open = open_services();
                }
                if (g.open) {
                    *cl_id = id;
                    result = 1;
                } else {
                    g.clients[id] = nullptr;
                }
                break;
            }
            kmutex_unlock(&g.lock);
        }
    }
    if (g.started) {
        sndcp_post_pers(ConTrace{result, result != 0 ? *cl_id : u8{0}, ops}, [](void *p) {
            const auto t = sndcp_posted<ConTrace>(p);
            sndcp_trace_con_req(t.registered, t.cl_id, t.ops);
        });
    }
    return result;
}

void sndcp_s1_dis_req(u8 cl_id) {
    if (!g.started) {
        return;
    }
    bool was_registered = false;
    if (!kmutex_lock(&g.lock)) {
        evlog_record(SNDCP_S1_EVLOG_DIS_LOCK, SYS_HERE(), cl_id, 0);
    } else {
        was_registered = registered(cl_id);
        if (was_registered) {
            g.clients[cl_id] = nullptr;
        }
        kmutex_unlock(&g.lock);
    }
    // Clean-up in the PERS task: the client's datagrams, context and received PDUs, then the
    // release when it was the last.
    sndcp_post_pers(DisWork{cl_id, was_registered}, [](void *p) {
        const auto w = sndcp_posted<DisWork>(p);
        sndcp_trace_dis_req(w.cl_id);
        if (!w.was_registered) {
            return;
        }
        sndcp_tx_remove_client(w.cl_id);
        sndcp_context_remove_client(w.cl_id, 0);
        sndcp_rx_remove_client(w.cl_id);
        sndcp_release_if_idle();
    });
}

void sndcp_release_if_idle(void) {
    if (!g.started || !kmutex_lock(&g.lock)) {
        return;
    }
    if (g.open && !any_client() && !sndcp_context_any() && !sndcp_tx_busy()) {
        pdnet_sap_close(kControlSap, 0);
        pdnet_sap_close(kDataSap, 0);
        sndcp_chan_deregister();
        g.open = false;
        sndcp_mm_shutdown();
        free_all();
    }
    kmutex_unlock(&g.lock);
}

// ---- Requests: posted to the PERS task, traced there and handed on for a registered client.

void sndcp_s1_est_req(const SndcpEstReq *req) {
    sndcp_post_pers(*req, [](void *p) {
        const auto r = sndcp_posted<SndcpEstReq>(p);
        sndcp_trace_est_req(&r);
        if (registered(r.cl_id)) {
            sndcp_est_req_handle(&r);
        }
    });
}

void sndcp_s1_rel_req(const SndcpRelReq *req) {
    sndcp_post_pers(*req, [](void *p) {
        const auto r = sndcp_posted<SndcpRelReq>(p);
        sndcp_trace_rel_req(&r);
        if (registered(r.cl_id)) {
            sndcp_rel_req_handle(&r);
        }
    });
}

void sndcp_s1_con_rsp(const SndcpConRsp *rsp) {
    sndcp_post_pers(*rsp, [](void *p) {
        const auto r = sndcp_posted<SndcpConRsp>(p);
        sndcp_trace_con_rsp(&r);
        if (registered(r.cl_id)) {
            sndcp_con_rsp_handle(&r);
        }
    });
}

void sndcp_s1_tx_data_req(const SndcpTxDataReq *req) {
    sndcp_post_pers(*req, [](void *p) {
        const auto r = sndcp_posted<SndcpTxDataReq>(p);
        sndcp_trace_tx_data_req(r.cl_id, r.data);
        if (registered(r.cl_id)) {
            sndcp_tx_request(&r);
        } else {
            bbuf_free(r.data);  // the client has gone: nobody takes the datagram back
        }
    });
}

void sndcp_s1_rx_data_rsp(const SndcpRxDataRsp *rsp) {
    sndcp_post_pers(*rsp, [](void *p) {
        const auto r = sndcp_posted<SndcpRxDataRsp>(p);
        sndcp_trace_rx_data_rsp(r.cl_id, r.data);
        if (registered(r.cl_id)) {
            sndcp_rx_response(&r);
        }
    });
}

// ---- Indications (PERS task).

void sndcp_s1_est_cnf(u8 cl_id, const SndcpEstCnf *cnf) {
    if (registered(cl_id)) {
        sndcp_trace_est_cnf(cl_id, cnf);
        g.clients[cl_id]->est_cnf(cnf);
    }
}

void sndcp_s1_rel_cnf(u8 cl_id, const u8 *cl_hdl) {
    if (!registered(cl_id)) {
        post_release_check();
        return;
    }
    sndcp_trace_rel_cnf(cl_id, *cl_hdl);
    const u8 copy = *cl_hdl;
    g.clients[cl_id]->rel_cnf(&copy);
}

void sndcp_s1_con_ind(u8 cl_id, const SndcpConInd *ind) {
    if (registered(cl_id)) {
        sndcp_trace_con_ind(cl_id, ind);
        g.clients[cl_id]->con_ind(ind);
    }
}

void sndcp_s1_tx_data_cnf(u8 cl_id, const SndcpTxDataCnf *cnf) {
    if (!registered(cl_id)) {
        bbuf_free(cnf->data);  // the client has gone: nobody takes the datagram back
        post_release_check();
        return;
    }
    sndcp_trace_tx_data_cnf(cl_id, cnf);
    g.clients[cl_id]->tx_data_cnf(cnf);
}

void sndcp_s1_rx_data_ind(u8 cl_id, ByteBuffer *const *data) {
    if (registered(cl_id)) {
        sndcp_trace_rx_data_ind(cl_id, *data);
        ByteBuffer *const copy = *data;
        g.clients[cl_id]->rx_data_ind(&copy);
    }
}
