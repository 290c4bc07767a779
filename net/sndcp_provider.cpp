// net/sndcp_provider.cpp: the SNDCP service provider: the client registry, the posting of every
// request into the PERS task and the delivery of indications.
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "net/sndcp_context.h"
#include "net/sndcp_post.h"
#include "net/sndcp_s1.h"
#include "net/sndcp_trace.h"
#include "net/sndcp_tx.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

const SndcpClientOps *g_clients[SNDCP_CLIENTS];

bool registered(u8 cl_id) { return cl_id < SNDCP_CLIENTS && g_clients[cl_id] != nullptr; }

}  // namespace

// MINIMAL BODY until the service provider is built: the client takes the lowest free slot; SNDCP's
// SAPs and its channel-access registration are not opened.
u32 sndcp_s1_con_req(const SndcpClientOps *ops, u8 *cl_id) {
    for (u8 id = 0; id < SNDCP_CLIENTS; ++id) {
        if (g_clients[id] == nullptr) {
            g_clients[id] = ops;
            *cl_id = id;
            sndcp_trace_con_req(1, id, ops);
            return 1;
        }
    }
    sndcp_trace_con_req(0, 0, ops);
    return 0;
}

// MINIMAL BODY until the service provider is built: the slot is freed at once, the client's
// context removed (without a ConInd) in the PERS task; SNDCP's services are never closed.
void sndcp_s1_dis_req(u8 cl_id) {
    if (!registered(cl_id)) {
        return;
    }
    g_clients[cl_id] = nullptr;
    sndcp_trace_dis_req(cl_id);
    sndcp_post_pers(cl_id, [](void *p) { sndcp_context_remove_client(sndcp_posted<u8>(p), 0); });
}

// MINIMAL BODY until the service provider is built: posted, traced and handled for a registered
// client.
void sndcp_s1_est_req(const SndcpEstReq *req) {
    sndcp_post_pers(*req, [](void *p) {
        const SndcpEstReq r = sndcp_posted<SndcpEstReq>(p);
        if (registered(r.cl_id)) {
            sndcp_trace_est_req(&r);
            sndcp_est_req_handle(&r);
        }
    });
}

// MINIMAL BODY until the service provider is built: posted, traced and handled for a registered
// client.
void sndcp_s1_rel_req(const SndcpRelReq *req) {
    sndcp_post_pers(*req, [](void *p) {
        const SndcpRelReq r = sndcp_posted<SndcpRelReq>(p);
        if (registered(r.cl_id)) {
            sndcp_trace_rel_req(&r);
            sndcp_rel_req_handle(&r);
        }
    });
}

// MINIMAL BODY until the service provider is built: posted, traced and handled for a registered
// client.
void sndcp_s1_con_rsp(const SndcpConRsp *rsp) {
    sndcp_post_pers(*rsp, [](void *p) {
        const SndcpConRsp r = sndcp_posted<SndcpConRsp>(p);
        if (registered(r.cl_id)) {
            sndcp_trace_con_rsp(&r);
            sndcp_con_rsp_handle(&r);
        }
    });
}

// MINIMAL BODY until the service provider is built: posted, traced and handed to the user-data
// path for a registered client (the datagram is freed when the client has gone).
void sndcp_s1_tx_data_req(const SndcpTxDataReq *req) {
    sndcp_post_pers(*req, [](void *p) {
        const SndcpTxDataReq r = sndcp_posted<SndcpTxDataReq>(p);
        if (!registered(r.cl_id)) {
            bbuf_free(r.data);
            return;
        }
        sndcp_trace_tx_data_req(r.cl_id, r.data);
        sndcp_tx_request(&r);
    });
}

// MINIMAL BODY until the user-data reception is built: the buffer is traced and freed.
void sndcp_s1_rx_data_rsp(const SndcpRxDataRsp *rsp) {
    sndcp_post_pers(*rsp, [](void *p) {
        const SndcpRxDataRsp r = sndcp_posted<SndcpRxDataRsp>(p);
        sndcp_trace_rx_data_rsp(r.cl_id, r.data);
        bbuf_free(r.data);
    });
}

// MINIMAL BODY until the service provider is built: traced and delivered to a registered client.
void sndcp_s1_est_cnf(u8 cl_id, const SndcpEstCnf *cnf) {
    if (registered(cl_id)) {
        sndcp_trace_est_cnf(cl_id, cnf);
        g_clients[cl_id]->est_cnf(cnf);
    }
}

// MINIMAL BODY until the service provider is built: traced and delivered to a registered client.
void sndcp_s1_rel_cnf(u8 cl_id, const u8 *cl_hdl) {
    if (registered(cl_id)) {
        sndcp_trace_rel_cnf(cl_id, *cl_hdl);
        g_clients[cl_id]->rel_cnf(cl_hdl);
    }
}

// MINIMAL BODY until the service provider is built: traced and delivered to a registered client.
void sndcp_s1_con_ind(u8 cl_id, const SndcpConInd *ind) {
    if (registered(cl_id)) {
        sndcp_trace_con_ind(cl_id, ind);
        g_clients[cl_id]->con_ind(ind);
    }
}

// MINIMAL BODY until the service provider is built: traced and delivered to a registered client
// (else the datagram is freed).
void sndcp_s1_tx_data_cnf(u8 cl_id, const SndcpTxDataCnf *cnf) {
    if (!registered(cl_id)) {
        bbuf_free(cnf->data);
        return;
    }
    sndcp_trace_tx_data_cnf(cl_id, cnf);
    g_clients[cl_id]->tx_data_cnf(cnf);
}

// MINIMAL BODY until the service provider is built: traced and delivered to a registered client
// (else the datagram is freed).
void sndcp_s1_rx_data_ind(u8 cl_id, ByteBuffer *const *data) {
    if (!registered(cl_id)) {
        bbuf_free(*data);
        return;
    }
    sndcp_trace_rx_data_ind(cl_id, *data);
    g_clients[cl_id]->rx_data_ind(data);
}
