// callctl/cp_conv_sm.h: the call-control machines of the P25 conventional protocol mode (mode 1).
// Four cooperating machines, each a pointer to its current state's handler; a handler takes an
// event number and answers 1 when it handled it:
//   - the mode machine: whether the mode is active and whether a transmission runs;
//   - the transmit queue: four priority slots (A voice calls, B TSBKs, C packet data, D unused),
//     handed one at a time to the mode machine;
//   - the transmission machine: one transmission from channel access through the transmit
//     engine to its end;
//   - the channel access machine: takes and gives back the transmitter through the transmit
//     arbitration (callctl/rfctl_tx.h) and waits for the receiver afterwards.
//
// A newer request for an occupied queue slot replaces the older one; the older request's failure
// is reported first (slot A: 0x0C50 and the refusal notice 0x0C0A to the PERS task; slots B and
// C: the failure callback), then it is freed.
//
// Unhandled events: access events from the arbitration and from the receive side (3, 4, 6, 7)
// are fatal; mode, queue and transmission events are recorded and dropped.
//
// Calls: the CP task; cp_conv_access_post and the posting entries from any task.
#pragma once
#include "platform/types.h"

// Mode machine events.
enum : u32 { CONV_MODE_TX_REQUEST = 0, CONV_MODE_TX_DONE = 1, CONV_MODE_TX_FAILED = 2,
             CONV_MODE_ACTIVATE = 3, CONV_MODE_DEACTIVATE = 4 };
// Queue machine events.
enum : u32 { CONV_TXQ_ENQUEUED = 0, CONV_TXQ_RESULT_OK = 1, CONV_TXQ_TX_ENDED = 2,
             CONV_TXQ_TX_STARTED = 3, CONV_TXQ_RESULT_FAIL = 4 };
// Transmission machine events.
enum : u32 { CONV_TX_START = 0, CONV_TX_NO_CHANNEL = 1, CONV_TX_CHANNEL = 2,
             CONV_TX_ENGINE_STARTED = 3, CONV_TX_UNIT_DONE = 4, CONV_TX_ENGINE_END = 5,
             CONV_TX_RX_BACK = 6, CONV_TX_LOST = 7, CONV_TX_CONFIRMED = 8, CONV_TX_ABORT = 9 };
// Channel access machine events.
enum : u32 { CONV_ACC_REQUEST = 0, CONV_ACC_RELEASE = 1, CONV_ACC_DENIED = 2,
             CONV_ACC_RX_READY = 3, CONV_ACC_STOP = 4, CONV_ACC_RESULT = 5, CONV_ACC_APPLIED = 6,
             CONV_ACC_DSP_CONFIRM = 7, CONV_ACC_RF_RELEASED = 8 };

// States (for tests and the trace).
enum : u32 { CONV_MODE_INACTIVE = 0, CONV_MODE_IDLE, CONV_MODE_TX, CONV_MODE_TX_DONE_ST,
             CONV_MODE_STOPPING };
enum : u32 { CONV_TXQ_IDLE = 0, CONV_TXQ_BUSY, CONV_TXQ_SENDING, CONV_TXQ_SENDING_NEXT };
enum : u32 { CONV_TX_IDLE = 0, CONV_TX_WAIT_CHANNEL, CONV_TX_ABORTED, CONV_TX_ACTIVE,
             CONV_TX_CONFIRMED_ST, CONV_TX_UNIT, CONV_TX_UNIT_DONE_ST, CONV_TX_HOLD,
             CONV_TX_HOLD_NEXT, CONV_TX_ENDING, CONV_TX_ENDING_NEXT };
enum : u32 { CONV_ACC_IDLE = 0, CONV_ACC_READY, CONV_ACC_REQUESTING, CONV_ACC_GRANTED,
             CONV_ACC_GRANTED_CONFIRMED, CONV_ACC_RELEASING, CONV_ACC_LOST, CONV_ACC_RETURNING };

// Queue types.
enum : u32 { CONV_TYPE_TSBK = 1, CONV_TYPE_GROUP = 2, CONV_TYPE_UNIT = 3, CONV_TYPE_PHONE = 4,
             CONV_TYPE_PATTERN = 5, CONV_TYPE_PACKET = 6, CONV_TYPE_PACKET_B = 7 };

// The transmission request passed between the machines.
struct ConvTxRequest {
    u32 access_value;                   // the type under which the arbitration is asked
    u32 type;                           // CONV_TYPE_*
    void *payload;
    void (*release)(void *payload);     // called when the transmission is done with the payload
};

using ConvResultFn = void (*)(u32 status);

// Slot A: a voice call from the mode's transmit start (heap block; the queue frees it).
struct ConvVoiceRequest {
    u32 access_value;
    u8 flag_a;
    u8 client_kind;
    u16 call_kind;
    u32 target_unit;
};
// What the transmit engine receives as the payload of a voice call (types 2, 3, 4).
struct ConvVoicePayload {
    u8 flag_a;        // byte 0
    u8 client_kind;   // byte 1
    u16 call_kind;
    u32 target_unit;
};
// Slot B: a TSBK request (heap block; it is the payload).
struct ConvTsbkRequest {
    u8 flag_a;            // byte 0
    u16 octets[18];       // the octet words, at most 12 used
    u8 ten_octets;
    u8 long_form;
    u16 opcode;
    u16 fourth_octet;
    ConvResultFn success;
    ConvResultFn failure;
};
// Slot C: a packet request of the packet-data layer (heap block; header and blocks are heap
// blocks of their own, freed with it).
struct ConvPacketRequest {
    u16 call_kind;        // 7: sent under access value 0
    u16 packet_kind;
    u16 block_count;
    u16 block_length;
    u16 header_length;
    u8 *header;           // heap blocks, freed with the request
    u8 *blocks;
    u8 alt_timing;
    ConvResultFn success;
    ConvResultFn failure;
};

// Machine entries (CP task).
u32 cp_conv_mode_sm(u32 event);
u32 cp_conv_txq_sm(u32 event);
u32 cp_conv_tx_sm(u32 event);
u32 cp_conv_access_sm(u32 event);
// Deliveries by the direct posters: RX_READY, STOP, APPLIED, DSP_CONFIRM, RF_RELEASED (conventional
// mode control). Unhandled: fatal for events 3, 4, 6, 7.
void cp_conv_access_deliver(u32 event);
// The mode's activate and deactivate (conventional mode control): ACTIVATE, DEACTIVATE.
void cp_conv_mode_deliver(u32 event);
// The transmit engine: ENGINE_STARTED, UNIT_DONE, ENGINE_END.
void cp_conv_tx_deliver(u32 event);
// Posts an access event to the CP task (the arbitration's callbacks).
void cp_conv_access_post(u32 event);
// ABORT (flag 1) or LOST (flag 0) to the transmission machine.
void cp_conv_tx_abort(u32 flag);
void cp_conv_post_tx_abort(u32 flag);

void cp_conv_mode_run_tx(const ConvTxRequest *request);
void cp_conv_tx_begin(const ConvTxRequest *request);
void cp_conv_tx_done(u32 status);
void cp_conv_access_request(void);
void cp_conv_access_release(void);

// The queue.
u32 cp_conv_txq_can_send(void);
u32 cp_conv_txq_offer_voice(ConvVoiceRequest *request, u32 type);  // slot A
u32 cp_conv_txq_offer_tsbk(ConvTsbkRequest *request);              // slot B
u32 cp_conv_txq_offer_packet(ConvPacketRequest *request, u32 type); // slot C
void cp_conv_txq_cancel_packet(void);
// Withdraws the single block (slot B) still waiting in the queue: its failure callback is called
// now and 1 is answered. 0 when there is none (one already handed over goes on; its report
// follows as usual).
u32 cp_conv_txq_withdraw_tsbk(void);
u32 cp_conv_txq_next(void);
u8 cp_conv_txq_is_idle(void);
// The channel's hand-over to this mode has ended: requests the idle queue kept meanwhile are
// handed over (posted).
void cp_conv_txq_resume(void);

// PERS notices of the queue.
constexpr u16 CONV_NOTE_CALL_ON_AIR = 0x0C4F;
constexpr u16 CONV_NOTE_CALL_DONE = 0x0C50;
constexpr u16 CONV_NOTE_D_ON_AIR = 0x0C51;
constexpr u16 CONV_NOTE_D_DONE = 0x0C52;

enum : s32 {
    CONV_EVLOG_MODE = 5310,     // a mode event its state does not take (state, event)
    CONV_EVLOG_TXQ = 5311,      // a queue event its state does not take (state, event)
    CONV_EVLOG_TX = 5312,       // a transmission event its state does not take (state, event)
    CONV_EVLOG_TX_REQUEST = 5313, // a request the mode machine did not take (type, state)
    CONV_EVLOG_OVERWRITE = 5314,  // a request overwrote a held payload (type, 0)
    CONV_EVLOG_TYPE0 = 5315,      // a request of type 0 (0, 0)
    CONV_EVLOG_NO_HANDLE = 5316,  // the channel given back without a held handle (0, 0)
    CONV_EVLOG_NO_CANCEL = 5317,  // an abort with no DSP transmission to cancel (0, 0)
    CONV_EVLOG_REPLACED = 5318,   // a newer request replaced a queued one (slot, type)
    CONV_EVLOG_MODE_INACTIVE = 5319, // a failed transmission reported while inactive (0, 0)
    CONV_EVLOG_CONFIRM_IDLE = 5320,  // the DSP confirmed a transmission the mode does not hold
};

// For tests.
struct ConvSmView {
    u32 mode;
    u32 txq;
    u32 tx;
    u32 access;
    u32 queued;      // nodes on the arrival list
    u32 tx_status;
    u32 result_word;
};
ConvSmView cp_conv_sm_view(void);
void cp_conv_sm_reset_for_tests(void);
