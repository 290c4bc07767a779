// net/sndcp_s1.h: the SNDCP service interface ("S1"): how a local client (the IP bearer in the
// IP-stack task, the console test client in the PERS task) registers, asks for a context (an
// NSAPI with an IPv4 address and its negotiated parameters), learns that its context is gone,
// and sends and receives IP datagrams over it.
//
// Calling order: ConReq with the client's indication table (keep the id); EstReq, answered by
// exactly one EstCnf carrying the address and MTU on success; TxDataReq per datagram, each
// answered by a TxDataCnf that hands the buffer back; every RxDataInd answered by an RxDataRsp;
// every ConInd (the context is gone) answered by a ConRsp; RelReq, answered by one RelCnf;
// DisReq ends the registration. An EstReq from a client that owns a context replaces it (the old
// one goes without a ConInd).
//
// Calls: sndcp_s1_con_req and sndcp_s1_dis_req run in the caller's task; the other requests may
// be called from any task and only post a copy of their record to the PERS task. Indications run
// in the PERS task; the record they point at lives for the call only, so a client copies it.
#pragma once
#include "platform/types.h"

struct ByteBuffer;

constexpr u32 SNDCP_CLIENTS = 3;  // client ids 0-2

// EstCnf results and failure reasons (reason 0: SNDCP is closed).
enum : u32 { SNDCP_RESULT_OK = 0, SNDCP_RESULT_FAIL = 1 };
enum : u32 {
    SNDCP_REASON_CLOSED = 0,
    SNDCP_REASON_BUSY = 1,
    SNDCP_REASON_LINK_ACCESS_DENIED = 2,
    SNDCP_REASON_TX_FAILED = 3,
    SNDCP_REASON_REJECTED = 4,
    SNDCP_REASON_NO_RESPONSE = 5,
    SNDCP_REASON_ALL_CONTEXTS_IN_USE = 6,
};
// Interface types of a client.
enum : u32 {
    SNDCP_IF_UNKNOWN = 0,
    SNDCP_IF_INTERNAL = 1,
    SNDCP_IF_MDP_SLIP = 2,
    SNDCP_IF_MDP_PPP = 3,
};
// Connection of a ConInd: the system only ever sends RELEASED.
constexpr u8 SNDCP_CONNECTION_RELEASED = 0;

struct SndcpEstReq {
    u8 cl_id;
    u8 cl_hdl;             // the client's own number for the context (both clients use 0)
    u32 addr_type;         // SNDCP_NAT_*
    u32 ip_addr;           // for a static address; first octet in bits 31-24
    u32 interface_type;    // SNDCP_IF_*
    u32 version_selector;  // 0 version 1, 1 version 2
    u16 guard_s;           // the activation guard timer
};
struct SndcpEstCnf {
    u8 cl_hdl;
    u32 result;   // SNDCP_RESULT_*
    u32 reason;   // on failure: SNDCP_REASON_*
    u32 ip_addr;  // on success
    u16 mtu;      // on success, octets
};
struct SndcpRelReq {
    u8 cl_id;
    u8 cl_hdl;
};
struct SndcpConInd {
    u8 sn_hdl;      // always 0
    u8 connection;  // SNDCP_CONNECTION_RELEASED
    u32 ip_addr;    // 0
    u16 mtu;        // 0
};
struct SndcpConRsp {
    u8 cl_id;
    u8 sn_hdl;  // copied from the ConInd
};
struct SndcpTxDataReq {
    u8 cl_id;
    ByteBuffer *data;  // one IP datagram (taken; handed back with the TxDataCnf)
};
struct SndcpTxDataCnf {
    ByteBuffer *data;  // given back to the client
    u32 result;        // 0 sent; any other value not sent
};
struct SndcpRxDataRsp {
    u8 cl_id;
    ByteBuffer *data;  // the buffer of the RxDataInd, given back (SNDCP frees it)
};

// A client's indication table (kept by the provider until DisReq).
struct SndcpClientOps {
    void (*est_cnf)(const SndcpEstCnf *cnf);
    void (*rel_cnf)(const u8 *cl_hdl);
    void (*con_ind)(const SndcpConInd *ind);
    void (*tx_data_cnf)(const SndcpTxDataCnf *cnf);
    void (*rx_data_ind)(ByteBuffer *const *data);
};

// --- Requests.

// 1 when the client was registered and *cl_id written; 0 when three clients are registered,
// SNDCP's SAPs or channel-access registration could not be opened, or SNDCP has not started,
// *cl_id untouched.
u32 sndcp_s1_con_req(const SndcpClientOps *ops, u8 *cl_id);
// Ends the registration at once; the client's queued datagrams, context (no ConInd) and waiting
// received PDUs are dropped afterwards in the PERS task.
void sndcp_s1_dis_req(u8 cl_id);
void sndcp_s1_est_req(const SndcpEstReq *req);
void sndcp_s1_rel_req(const SndcpRelReq *req);
void sndcp_s1_con_rsp(const SndcpConRsp *rsp);
void sndcp_s1_tx_data_req(const SndcpTxDataReq *req);
void sndcp_s1_rx_data_rsp(const SndcpRxDataRsp *rsp);

// --- Indications (PERS task, by the provider; delivered only to a registered client).
void sndcp_s1_est_cnf(u8 cl_id, const SndcpEstCnf *cnf);
void sndcp_s1_rel_cnf(u8 cl_id, const u8 *cl_hdl);
void sndcp_s1_con_ind(u8 cl_id, const SndcpConInd *ind);
void sndcp_s1_tx_data_cnf(u8 cl_id, const SndcpTxDataCnf *cnf);
void sndcp_s1_rx_data_ind(u8 cl_id, ByteBuffer *const *data);
