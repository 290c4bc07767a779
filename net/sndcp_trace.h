// net/sndcp_trace.h: SNDCP's one-line texts of what it does: the service-interface primitives,
// the control and user-data PDUs sent and received, the contexts created and destroyed, and the
// mobility state. The texts fall in eight classes; a class is off until a sink is installed for
// it, and nothing is formatted while it is off.
//
// A text is a sequence of items separated by one space: the leading primitive or PDU word, then
// label:value items (dd two decimal digits, dddd four, ip as 010.000.000.001, hex8 a handle's
// eight upper-case hex digits, 0xhhhh, or a value's name; a value without a name is printed
// empty, with an event).
//
// Records: a sink gets a record of one to three texts (per class, below); every text is a
// NUL-terminated checked-heap block that passes to the sink (taken: the sink frees each with
// mem_free), a missing one null.
//
// Calls: the PERS task only (where the traced events happen).
#pragma once
#include "platform/types.h"

struct ByteBuffer;
struct SndcpActivationRequest;
struct SndcpActivationAccept;
struct SndcpActivationCmd;
struct SndcpDataHeader;
struct SndcpEstReq;
struct SndcpEstCnf;
struct SndcpRelReq;
struct SndcpConInd;
struct SndcpConRsp;
struct SndcpTxDataCnf;
struct SndcpContext;

enum : u32 {
    SNDCP_TRACE_CONTROL = 0,    // ConReq .. ConRsp: 1 text
    SNDCP_TRACE_TX_DATA = 1,    // TxDataReq, TxDataCnf: line, payload text or null
    SNDCP_TRACE_RX_DATA = 2,    // RxDataInd, RxDataRsp: line, payload text or null
    SNDCP_TRACE_PDU = 3,        // control PDUs sent and received: line, APN text, PCO text
    SNDCP_TRACE_TX_HEADER = 4,  // headers of user-data PDUs sent: 1 text
    SNDCP_TRACE_RX_HEADER = 5,  // headers of user-data PDUs received: 1 text
    SNDCP_TRACE_CONTEXT = 6,    // contexts: 1 text
    SNDCP_TRACE_STATE = 7,      // mobility state: 1 text
    SNDCP_TRACE_CLASSES = 8,
};
constexpr u32 SNDCP_TRACE_TEXTS_MAX = 3;

struct SndcpTraceRecord {
    u32 count;                          // texts in the record (1 to 3)
    char *text[SNDCP_TRACE_TEXTS_MAX];  // taken by the sink; null where a text is missing
};
using SndcpTraceSink = void (*)(SndcpTraceRecord *record);

// Sets a class: mode 0 clears it; mode 1 sets it; mode 2 sets classes 1 and 2 with their
// payload flag, and for classes 6 and 7 prints every context (6) or the state (7) once and
// clears the class again. Mode 2 for classes 0, 3, 4 and 5, another mode or a class beyond 7 is
// recorded and changes nothing. Clearing the last class frees the table and both payload flags.
void sndcp_trace_set(u32 trace_class, u32 mode, SndcpTraceSink sink);
// True while a sink is installed for the class.
bool sndcp_trace_on(u32 trace_class);
// Service start and stop: every class off, the table freed, both payload flags cleared.
void sndcp_trace_reset(void);
// Hands a record to the class's sink; a class that is off records an event and frees nothing.
void sndcp_trace_emit(u32 trace_class, SndcpTraceRecord *record);

// --- Producers: each formats and emits only while its class is on.

// Class 0.
void sndcp_trace_con_req(u32 registered, u8 cl_id, const void *ops);
void sndcp_trace_dis_req(u8 cl_id);
void sndcp_trace_est_req(const SndcpEstReq *req);
void sndcp_trace_est_cnf(u8 cl_id, const SndcpEstCnf *cnf);
void sndcp_trace_rel_req(const SndcpRelReq *req);
void sndcp_trace_rel_cnf(u8 cl_id, u8 cl_hdl);
void sndcp_trace_con_ind(u8 cl_id, const SndcpConInd *ind);
void sndcp_trace_con_rsp(const SndcpConRsp *rsp);
// Classes 1 and 2: the payload octets are those from the buffer's read position to its end.
void sndcp_trace_tx_data_req(u8 cl_id, ByteBuffer *data);
void sndcp_trace_tx_data_cnf(u8 cl_id, const SndcpTxDataCnf *cnf);
void sndcp_trace_rx_data_ind(u8 cl_id, ByteBuffer *data);
void sndcp_trace_rx_data_rsp(u8 cl_id, const ByteBuffer *data);
// Class 3.
void sndcp_trace_activation_req(const SndcpActivationRequest *req);
void sndcp_trace_accept(const SndcpActivationAccept *accept);
void sndcp_trace_reject(u32 nsapi, u32 reason);
void sndcp_trace_activation_cmd(const SndcpActivationCmd *cmd);
void sndcp_trace_deactivation(u32 sent, u32 nsapi, u32 type);
// Classes 4 (sent) and 5 (received).
void sndcp_trace_data_header(u32 sent, const SndcpDataHeader *header);
// Class 6.
void sndcp_trace_context_created(const SndcpContext *context);
void sndcp_trace_context_destroyed(u32 nsapi);
void sndcp_trace_context_count(u32 count);
void sndcp_trace_context_active(const SndcpContext *context);
// Class 7.
void sndcp_trace_state(u32 state);

enum : s32 {
    // At the input rate (the console's commands set classes; values come from the network and
    // the clients' requests):
    SNDCP_TRACE_EVLOG_SET = 12230,      // a class or mode without meaning (class, mode)
    SNDCP_TRACE_EVLOG_UNNAMED = 12232,  // a value without a name (field, value)
    // Our own producer's mistake:
    SNDCP_TRACE_EVLOG_OFF = 12231,      // a record emitted to a class that is off (class, 0)
};
