// net/sndcp_context.h: the SNDCP contexts the network has granted to the radio (one per NSAPI,
// 1-14, each owned by a client of the service interface), and the handling of the client
// requests that concern contexts (EstReq, RelReq, ConRsp) with the confirms that answer them.
//
// The table is a checked-heap block of 14 slots created by the first store and freed when the
// last context goes; a missing table and an empty one behave alike. A client owns at most one
// context (an EstReq removes the client's old one first); lookups by client give the lowest slot.
// The requests awaiting their confirm wait in a list in arrival order.
//
// Removal with notify 0 is the client's own doing (EstReq, RelReq, DisReq) and sends nothing;
// a non-zero notify (the network, the mobility state) sends the owner a ConInd.
//
// Calls: the PERS task only.
#pragma once
#include "net/sndcp_s1.h"
#include "platform/types.h"

constexpr u32 SNDCP_CONTEXT_SLOTS = 14;
constexpr u32 SNDCP_NSAPI_MAX = 14;

struct SndcpContext {
    u8 cl_id;
    u32 nsapi;
    u32 nat;
    u32 ip_addr;
    u16 mtu;
    u32 pcomp;
    u32 dcomp;
    u32 pdupm;
    u8 apn_len;
    u8 *apn;  // checked-heap block owned by the context; null when none
    u8 pco_len;
    u8 *pco;
};

// A client request awaiting its confirm.
enum : u32 { SNDCP_PENDING_ESTABLISH = 0, SNDCP_PENDING_RELEASE = 1 };
struct SndcpPendingRequest {
    SndcpPendingRequest *next;
    SndcpPendingRequest *previous;
    u8 cl_id;
    u8 cl_hdl;
    u32 kind;            // SNDCP_PENDING_*
    u32 addr_type;       // establish: the address type; release: the transaction number
    u32 ip_addr;         // establish
    u32 interface_type;  // establish
};

// --- The table.

// Stores a copy (with its APN and PCO blocks, taken) in the lowest free slot and traces it.
// A fifteenth context is our own broken invariant (the procedures never allocate one): fatal.
void sndcp_context_add(const SndcpContext *context);
void sndcp_context_destroy(u32 notify, u32 nsapi);
void sndcp_context_remove(u32 notify, u32 nsapi);
void sndcp_context_remove_all(u32 notify);
void sndcp_context_remove_client(u8 cl_id, u32 notify);
// With no context in use: frees the table and lets the mobility state drop from STANDBY.
void sndcp_context_release_if_empty(void);
bool sndcp_context_any(void);
u32 sndcp_context_count(void);
bool sndcp_context_find(u32 nsapi, u32 *slot);
bool sndcp_context_exists(u32 nsapi);
// The stored context (borrowed: valid until the next change of the table).
bool sndcp_context_get(u32 nsapi, SndcpContext **context);
bool sndcp_context_client_of_nsapi(u32 nsapi, u8 *cl_id);
bool sndcp_context_client_has(u8 cl_id);
bool sndcp_context_nsapi_of_client(u8 cl_id, u32 *nsapi);
bool sndcp_context_pdupm_of_client(u8 cl_id, u32 *pdupm);
bool sndcp_context_params_of_client(u8 cl_id, u32 *nsapi, u16 *mtu, u32 *pcomp, u32 *dcomp,
                                    u32 *pdupm);
// Shutdown: frees the table (and every context's blocks) without tracing.
void sndcp_context_table_free(void);
// The once-print of the context trace: the count, then every context by NSAPI.
void sndcp_context_trace_all(void);

// --- Client requests (after the provider's trace, for a registered client).

void sndcp_est_req_handle(const SndcpEstReq *req);
void sndcp_rel_req_handle(const SndcpRelReq *req);
void sndcp_con_rsp_handle(const SndcpConRsp *rsp);
// The activation procedure's completion: sends the EstCnf and drops the pending record.
void sndcp_est_complete(SndcpPendingRequest *pending, u32 failed, u32 reason, u32 ip_addr, u16 mtu);
// The channel access's answer to the release of the last context: sends that release's RelCnf.
void sndcp_rel_complete(u32 transaction);
// Service start (forget) and stop (free): every pending record, the transaction counter to 0.
void sndcp_pending_reset(void);
void sndcp_pending_free_all(void);
// The pending records in arrival order (tests and the console's view).
const SndcpPendingRequest *sndcp_pending_first(void);

enum : s32 {
    SNDCP_CTX_EVLOG_EMPTY = 12200,        // a completion with no request pending (0, 0)
    SNDCP_CTX_EVLOG_KIND = 12201,         // a completion for a request of another kind (kind, 0)
    SNDCP_CTX_EVLOG_TRANSACTION = 12202,  // a release answer matching no request (number, 0)
    SNDCP_CTX_EVLOG_SN_HDL = 12203,       // a ConRsp with a handle other than 0 (client, handle)
};
