// net/sndcp_tx.h: SNDCP user-data transmission: the clear port, whose UDP datagrams (key
// management's own, which carry their own protection) go out unencrypted.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct ByteBuffer;

constexpr u16 SNDCP_CLEAR_PORT_AT_START = 64414;
// Stores the clear port (key management's transport tells it the port it uses).
void sndcp_set_clear_port(u16 port);

// True while the data path has a transmission in progress or queued.
bool sndcp_tx_busy(void);
// True while a transmission is in progress (a job in a state other than finished).
bool sndcp_tx_job_busy(void);
// True while a send is outstanding on the LLC transmit slot.
bool sndcp_llc_outstanding(void);

// True when the unit is an IPv4 UDP datagram whose source port is the clear port (the read
// position does not move; a unit too short for these fields is not one).
bool sndcp_is_clear_port_datagram(ByteBuffer *unit);
enum : s32 {
    SNDCP_TX_EVLOG_PEEK_VERSION = 1478,  // the version octet could not be read (0, 0)
    SNDCP_TX_EVLOG_VERSION = 1481,       // not IPv4 (version, 0)
    SNDCP_TX_EVLOG_PEEK_PROTOCOL = 1487, // the protocol octet could not be read (0, 0)
    SNDCP_TX_EVLOG_PEEK_PORT = 1499,     // the source port could not be read (offset, 0)
};

struct KeyRecord;
struct SndcpTxDataReq;

// A send on the LLC transmit slot; result(error, failed) runs in the PERS task.
using SndcpLlcResult = void (*)(u32 error, u32 failed);
struct SndcpLlcSendRequest {
    u8 id;
    u32 unused;
    u32 sap;
    u32 ext_llid;
    u32 mode;  // 3 confirmed delivery
    const KeyRecord *key;
    ByteBuffer *unit;  // taken
    SndcpLlcResult result;
};
void sndcp_llc_send(const SndcpLlcSendRequest *request);
// Aborts the outstanding send (nothing when none is outstanding).
void sndcp_llc_abort(void);
// The LLC's outcome of the slot's unit (the SAP's event indication, PERS task); a unit that is
// not the slot's is freed.
void sndcp_llc_event(ByteBuffer *unit, u32 result);
void sndcp_llc_init(void);
void sndcp_llc_free(void);

// A client's datagram: queued under its context's priority, or refused at once without one.
void sndcp_tx_request(const SndcpTxDataReq *request);
// Starts the user-data send of a request taken from the queue.
void sndcp_tx_start(const SndcpTxDataReq *request);
// Drops the client's queued requests (not handed back) and cancels its running send.
void sndcp_tx_remove_client(u8 cl_id);
void sndcp_tx_cancel(void);
// TxDataCnf to the client with the unit; result 1 when failed is nonzero.
void sndcp_tx_confirm(u8 cl_id, ByteBuffer *unit, u32 failed);
void sndcp_tx_init(void);
void sndcp_tx_release(void);

// The transmit queue, highest priority first, first in first out among equals.
void sndcp_txq_insert_by_priority(u32 priority, const SndcpTxDataReq *request);
void sndcp_txq_push_front(u32 priority, const SndcpTxDataReq *request);
// 1 and the head of the queue (removed); 0 when the queue is empty.
u32 sndcp_txq_pop(SndcpTxDataReq *out);
void sndcp_txq_remove_client(u8 cl_id);
u32 sndcp_txq_is_empty(void);

// Why a send failed.
enum : u32 {
    SNDCP_TX_TOO_LONG = 0,
    SNDCP_TX_REFUSED = 1,
    SNDCP_TX_LLC_FAILED = 2,
    SNDCP_TX_RETRY = 3,
    SNDCP_TX_CANCELLED = 4,
};
enum : s32 {
    SNDCP_TX_EVLOG_RETRY_NO_CONTEXT = 650,  // a retry for a client without a context (client, 0)
    SNDCP_TX_EVLOG_STATE = 930,             // an advance in a state that cannot advance (state, 0)
    SNDCP_TX_EVLOG_TAG = 1415,              // a channel answer with another tag (tag, 0)
    SNDCP_TX_EVLOG_ID = 1448,               // an LLC result with another id (id, result)
    SNDCP_TX_EVLOG_SLOT_STATE = 517,        // an LLC event for a slot still being submitted
};
