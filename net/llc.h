// net/llc.h: the logical link control of P25 packet data, sending side. It runs in the CP task:
// the queue of the clients' send requests (0x1065 from the client registry, net/pdnet_sap.h),
// the encryption of a data unit through the cipher jobs when a key record is given, the cutting
// of a unit into fragments of at most 512 octets, the ten transmit PDU slots that the PDU builder
// fills (net/llc_pdu.h), the hand-off of one slot at a time to call control's transmitter,
// confirmed delivery (response timer, retries, ACK, NACK and selective ACK with retransmission of
// the missing blocks), the scan preamble, flushing and aborting, and the channel-access
// handshake with the client that obtains data channels.
//
// Sending state: 0 idle, 1 taking the next request, 2 paused by the receiving side, 3 waiting for
// the message indicator, 4 encryption running, 5 sending fragments, 6 finishing the request,
// 7 a flush arrived while the encryption ran. One fragment, one slot on the air at a time; the
// next fragment starts when the previous one finished (was acknowledged when confirmed).
//
// Results to the client (pdnet_sap_post_event): 0 sent, 1 failed (no free slot, retries
// exhausted, NACK, transmitter or cipher failure, clear data on a channel that requires
// encryption), 4 flushed. Requests on SAPs 40, 41 and 29 (key management) always go in clear:
// those messages carry their own protection.
//
// Calls: the CP task, except the pdnet_access_* operations (any task; their callbacks run in the
// PERS task) and llc_set_monitor_callback / llc_clear_monitor_callback (any task: they post).
#pragma once
#include "callctl/cp_pdtx.h"
#include "net/llc_pdu.h"
#include "platform/types.h"
#include "runtime/message.h"

struct ByteBuffer;
struct KeyRecord;

// CP messages of the link control.
enum : MessageId {
    LLC_MSG_SLOT_READY = 0x1063,      // u8 slot index at 8
    LLC_MSG_RESPONSE_TIMER = 0x1064,  // the response timer expired
    LLC_MSG_SEND = 0x1065,            // PdnetSendMsg (net/pdnet_sap.h)
    LLC_MSG_ACCESS_OPENED = 0x1069,
    LLC_MSG_ACCESS_CLOSED = 0x106A,
    LLC_MSG_ACCESS_REQUEST = 0x106B,
    LLC_MSG_ACCESS_RELEASE = 0x106C,
    LLC_MSG_ACCESS_EVENT0 = 0x106D,   // holder events 0..3: 0x106D + event
    LLC_MSG_ACCESS_EVENT1 = 0x106E,
    LLC_MSG_ACCESS_EVENT2 = 0x106F,
    LLC_MSG_ACCESS_EVENT3 = 0x1070,
    LLC_MSG_ABORT_CONVENTIONAL = 0x1874,  // abort unless the channel is trunked
    LLC_MSG_ABORT = 0x1875,
};

constexpr u32 LLC_SLOTS = 10;
constexpr u32 LLC_FRAGMENT_OCTETS = 512;
constexpr u16 LLC_DEFAULT_ACK_TIMEOUT_MS = 3300;
constexpr u16 LLC_DEFAULT_RETRY_LIMIT = 4;
constexpr u32 LLC_SACK_FLAG_OCTETS = 24;  // one bit per block, up to 192 blocks

// Sending states.
enum : u32 {
    LLC_TX_IDLE = 0,
    LLC_TX_TAKING = 1,
    LLC_TX_PAUSED = 2,
    LLC_TX_MI_WAIT = 3,
    LLC_TX_ENCRYPTING = 4,
    LLC_TX_FRAGMENTS = 5,
    LLC_TX_FINISHING = 6,
    LLC_TX_FLUSH_IN_CRYPTO = 7,
};
// Transmitter word.
enum : u32 {
    LLC_XMIT_IDLE = 0,
    LLC_XMIT_BUSY = 1,
    LLC_XMIT_DONE = 2,
    LLC_XMIT_FAILED = 3,
    LLC_XMIT_ABORT = 5,
};
// Confirmed delivery.
enum : u32 {
    LLC_CONF_IDLE = 0,
    LLC_CONF_WAITING = 1,
    LLC_CONF_HANDLING = 2,
    LLC_CONF_GIVING_UP = 3,
    LLC_CONF_RETRANSMITTING = 4,
};
// Channel access.
enum : u32 {
    LLC_ACCESS_NONE = 0,
    LLC_ACCESS_AVAILABLE = 1,
    LLC_ACCESS_DATA_WAITING = 2,
    LLC_ACCESS_LOST = 3,
    LLC_ACCESS_CLOSING = 4,
};

// The CP task's messages 0x1062 (the receiving side's, net/llc_rx.h), 0x1063/0x1064/0x1069-0x1070/
// 0x1874/0x1875 (call control's P25 handler routes them here).
void llc_handle_message(const TaskMessage *message);
// 0x1065 from the packet-data client registry: enqueue; start the queue when idle.
void llc_on_send_request(const TaskMessage *message);

// Settings: call control stores the loaded channel's response time and retry limit.
void llc_set_ack_timeout(u16 ms);
void llc_set_retry_limit(u16 limit);
u16 llc_get_ack_timeout(void);
u16 llc_get_retry_limit(void);
// How long an answer over the link may take: the response time for each of its tries.
u32 llc_answer_ms(void);

// The receiving side pauses this side while it answers a confirmed PDU; clearing the flag while
// paused takes the next request.
void llc_tx_set_paused(u8 flag);

// What the receiving side hands over and is told (its operations are set when it is built; unset,
// each is a no-op).
void llc_tx_on_response(const u8 *header12, const u8 *data, u16 length);  // a response PDU
struct LlcRxSideOps {
    void (*response_sent)(void);     // its response PDU went out
    void (*response_aborted)(void);  // its response PDU was aborted
    void (*end_exchange)(void);      // abort everything: end the exchange in progress
};
void llc_set_rx_side_ops(const LlcRxSideOps &ops);

// The message indicator of an encrypted request: four big-endian words (MI octets 1-8), as the
// DSP answers the word request. The cipher job's completion (status 0 success).
void llc_tx_on_mi(const u16 *words4);
void llc_tx_on_crypto_done(u16 status);
// The cipher service of the link control. request_mi asks for 8 octets of message indicator and
// answers through llc_tx_on_mi; run_keystream applies the key stream of key (from the MI) to the
// range of unit in place and answers through llc_tx_on_crypto_done; key_ids reads the record's
// algorithm and key ids; secure_required tells whether the loaded channel forbids clear packet
// data. A null entry: an encrypted request fails with result 1, clear data is never refused.
//
// The DSP's (the default): the MI from the DSP's word request {u16 8, u16 0} (one request in
// flight at a time: a request made while one is outstanding takes its answer, an MI being fresh
// for whoever gets it), the key stream from the cipher jobs' keystream machine
// (keys/crypto_job.h) with the MI's octets 1-8 as its IV, the ids from the key store, the
// secure-data flag from call control.
struct LlcCipherOps {
    u32 (*request_mi)(void);  // 1 when asked
    u32 (*run_keystream)(const KeyRecord *key, ByteBuffer *unit, u16 offset, u16 length,
                         const u16 *mi_words4);  // 1 when submitted
    void (*key_ids)(const KeyRecord *key, u16 *algorithm_id, u16 *key_id);
    u8 (*secure_required)(void);  // the loaded channel forbids clear packet data
};
// Null restores the DSP's.
void llc_set_cipher_ops(const LlcCipherOps *ops);

// The transmitter of the slots: call control's (callctl/cp_pdtx.h) unless a test puts its own in
// place; null restores call control's.
struct LlcTransmitter {
    void (*submit_unconfirmed)(const CpTxPduDescriptor *descriptor);
    void (*submit_confirmed)(const CpTxPduDescriptor *descriptor);
    void (*cancel)(void);
};
void llc_set_transmitter(const LlcTransmitter *transmitter);

// The monitor callback of the serial data interface (kind, a, b): posted to the CP task.
using LlcMonitorFn = void (*)(u32 kind, u32 a, u32 b);
void llc_set_monitor_callback(LlcMonitorFn fn);
void llc_clear_monitor_callback(void);
LlcMonitorFn llc_monitor_callback(void);

// A deferred-call target in the CP task: event 12 of protocol mode 2 (argument 0) to the session.
void pdmode_report_event12(void *unused);

// The transmit slots (the builder's and the transmitter's): the lowest free index, or LLC_SLOTS.
u32 llc_slot_take(LlcTxPdu *pdu);  // stores the record in a free slot: its index
LlcTxPdu *llc_slot(u32 index);     // null when free or out of range

// ---- the PERS side of channel access (any task; callbacks run in the PERS task) -------------
using LlcAccessFn = void (*)(u32 value);
// Callback 0 values: 0 channel lost, 1 a header for this unit arrived, 2 the receiving side
// finished or a response went out, 3 data waits for a channel, 4 channel usable, 5 the peer
// answered NACK invalid user. Callback 1: 0 access taken, 1 access was already active.
// Callback 2: 0 access closed, 1 released by another user (the holding ends).
u32 pdnet_access_register(u32 user, LlcAccessFn callback0, LlcAccessFn callback1,
                          LlcAccessFn callback2);  // 1 registered, 0 refused
void pdnet_access_unregister(u32 user);
void pdnet_access_request(u32 user);
void pdnet_access_release(u32 user);
void pdnet_access_event(u32 user, u32 event);  // 0..3, the holder only
// In the CP task: posts callback n of the current holder with value to the PERS task.
void llc_access_notify(u32 callback, u32 value);

// ---- views for tests and the console ---------------------------------------------------------
struct LlcTxView {
    u32 state;
    u32 transmitter;
    u32 confirmed;
    u32 access;
    u16 queued;
    u16 attempts;
    u16 fragments;
    u16 next_fragment;
    u32 slots_in_use;
    u32 slot_on_air;
};
LlcTxView llc_tx_view(void);

enum : s32 {
    LLC_EVLOG_XMIT_OTHER_SLOT = 220,  // a transmitter callback for another slot (slot, on air)
    LLC_EVLOG_MI_STATE = 600,         // the MI outside state 3 (state, 0)
    LLC_EVLOG_CRYPTO_STATE = 652,     // a cipher completion in an unexpected state (state, status)
    LLC_EVLOG_SLOT_STATE = 702,       // 0x1063 for a slot in an impossible state (slot, state)
    LLC_EVLOG_RETRANSMIT_NO_SLOT = 1516,  // no slot for a retransmission (blocks, 0)
    LLC_EVLOG_SECURE_REQUIRED = 1530, // clear data refused on a channel that requires encryption
    LLC_EVLOG_NO_CIPHER = 1531,       // an encrypted request without cipher service (sap, 0)
};

// For tests: everything forgotten, slots freed (without reporting), settings at their defaults,
// the DSP's cipher service and call control's transmitter in place.
void llc_reset_for_tests(void);
