// net/llc_rx.h: the logical link control of P25 packet data, receiving side. It runs in the CP
// task. The data-unit dispatcher hands it every block of a received data PDU, header first: the
// header is filtered (CRC, address, manufacturer id, format), the blocks are collected into one of
// five receive contexts, block and packet CRCs are checked, confirmed PDUs are answered with ACK,
// NACK or selective ACK (through the response sender, pdata_send_response), retransmitted blocks
// are merged, duplicates discarded, the auxiliary headers stripped, encrypted data decrypted
// through the cipher jobs, fragments reassembled, and the user data delivered to the registered
// client (pdnet_sap_deliver). Response PDUs go to the sending side's confirmed delivery.
//
// Confirmed exchange: 0 idle, 1 checking a new confirmed PDU, 2 evaluating it, 3 merging a
// retransmission, 4 ACK sent and data handed on. Reassembly: 0 idle, 1 taking a PDU,
// 2 decrypting, 3 decrypted, 4 delivering, 5 waiting for the next fragment.
//
// Everything that arrives here is air input: nothing in it stops the radio; what the link drops
// is recorded (rate-limited) and the link goes on.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The answer to a block: next step 0 more blocks follow, 1 one more block follows, 2 the PDU is
// complete or dropped; confirmed 1 when the blocks are 18-octet confirmed blocks.
struct LlcRxStep {
    u32 next;
    u32 confirmed;
};
enum : u32 { LLC_RX_MORE = 0, LLC_RX_LAST = 1, LLC_RX_DONE = 2 };
constexpr u32 LLC_RX_BLOCK_WORDS = 18;

// A received data header (is_header 1) or data block: 18 octets, one per word (low byte).
LlcRxStep llc_rx_block(const u16 *words, u32 is_header);

// The CP message posted when a PDU's last block arrived: u8 context index at 8.
constexpr MessageId LLC_MSG_RX_COMPLETE = 0x1062;
void llc_rx_on_complete(const TaskMessage *message);

// Clears the confirmed exchange (its context freed) and the reassembly, and aborts the sending
// side's confirmed delivery and channel-access state (a site change).
void llc_reset(void);

// Connects this side to the sending side (its response notifications and the send sequence's
// restart). The wiring calls it at start; tests after llc_reset_for_tests.
void llc_rx_install(void);

// What the receiving side needs from the P25 layer's air-interface monitor (set by the wiring;
// unset, the monitor is never active). log_header writes a received header to the air-interface
// log; log_message takes a whole message and its SAP in monitor mode 9 (the buffer is the
// callee's to free).
struct ByteBuffer;
struct LlcRxMonitorOps {
    u32 (*active)(void);
    u32 (*mode)(void);
    void (*log_header)(const u8 *header12);
    void (*log_message)(ByteBuffer *message, u32 sap);
};
void llc_rx_set_monitor_ops(const LlcRxMonitorOps *ops);  // null: no monitor
// Call control's refusal flag: while it answers non-zero, a confirmed PDU is answered with NACK
// undeliverable. Null: never refused.
void llc_rx_set_refusal_query(u8 (*refused)(void));

// ---- the response state the response sender reads --------------------------------------------
constexpr u32 PDATA_RESPONSE_FLAG_ENTRIES = 16;  // one octet of block flags each: 128 blocks
struct PdataResponseState {
    u16 context;  // the receive context (0 to 4) the response answers
    u8 code;      // octet 1 of the response: class, type and status (code | N(S))
    u16 flags[PDATA_RESPONSE_FLAG_ENTRIES];
};
const PdataResponseState *pdata_response_state(void);
// The receive context's extended addressing and its source LLID (0 for a free context).
u8 pdata_rxctx_ext_flag(u16 index);
u32 pdata_rxctx_ext_llid(u16 index);
// The response sender (call control's): builds the response PDU of the state above carrying
// count flag entries and queues it for transmission.
void pdata_send_response(u16 count);
// The PDU builder found no transmit slot for a response: the exchange ends as if the response had
// been aborted (posted: the builder runs inside the answer), and the sending side runs again. The
// peer repeats its PDU, which the duplicate record answers without a second delivery.
void llc_rx_response_not_queued(void);

// ---- views for tests ---------------------------------------------------------------------------
constexpr u32 LLC_RX_CONTEXTS = 5;
constexpr u32 LLC_RX_MESSAGE_MAX = 599;  // longer parts are recorded
struct LlcRxView {
    u32 contexts_in_use;
    u32 exchange;
    u32 reassembly;
    u8 discard;
    u16 expected_fsn;
    u8 in_progress;
    u8 paused;  // the sending side is paused by this side
};
LlcRxView llc_rx_view(void);

enum : s32 {
    LLC_EVLOG_RX_FORMAT = 783,       // a complete PDU of an unknown format class (class, 0)
    LLC_EVLOG_RX_SERIAL = 1596,      // a retransmitted block beyond the PDU (serial, blocks)
    LLC_EVLOG_RX_BUSY = 982,         // a PDU while reassembly is busy (state, sap)
    LLC_EVLOG_RX_LONG = 749,         // a part longer than 599 octets (length, sap)
    LLC_EVLOG_RX_SHORT = 750,        // headers and pad longer than the PDU's data (data, cut)
    LLC_EVLOG_RX_FRAGMENT = 984,     // a fragment outside its message, dropped (sap, class)
    LLC_EVLOG_RX_NO_CONTEXT = 785,   // no free receive context (llid, blocks)
};

// For tests: contexts freed, exchange and reassembly idle, no monitor, no refusal.
void llc_rx_reset_for_tests(void);
