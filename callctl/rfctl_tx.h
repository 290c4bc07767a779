// callctl/rfctl_tx.h: transmit request arbitration. Every component that wants the transmitter
// submits an RfChannelRequest; the arbitration decides whether it may go on the air now, queues
// it while an earlier one waits for its admission answer, asks the channel's owner for admission,
// places admitted requests in one of four requester slots, keys the transmitter when the first
// requester starts, runs each for its duration, keeps the transmitter for a short tail after the
// last one ends, and stops the transmission. Clients learn the outcome through an RfClientOps
// table bound to an RF client slot; the default table reports to the PERS task.
//
// Requesters (kind: conflict mask, classes): 1: 1, 11-12 (subaudible tail); 2: 2, 1-10, 14, 15
// (feature signalling); 3: 7, none (always refused); 4: 4, 13 (voice).
// Transmission states: 0 idle, 1 starting, 2 keyed, 3 running, 4 stopping, 5 stopped,
// 6 restart pending.
//
// Calls: rfctl_post_* from any task; everything else in the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct SessTxRecord;  // callctl/sess_mode.h

// Copied by value everywhere.
struct RfChannelRequest {
    u32 type;         // what the request is for; RFCTL_TYPE_NONE: none
    u8 client_slot;   // RF client slot to notify (0..9); RFCTL_SLOT_NONE: none
    u8 pad[3];
    u32 kind;         // requester kind 1..4
    u32 mode_class;   // 0..16 within the requester
    u16 duration_ms;
    u16 hold_ms;
    u8 flag_a;        // needs the transmit-inhibit token released and the power-decision hold
    u8 flag_b;        // class 5: an audio mode change at start
    u8 flag_c;        // reported back in refusals
};
constexpr u32 RFCTL_TYPE_NONE = 17;
constexpr u8 RFCTL_SLOT_NONE = 11;
constexpr u32 RFCTL_CLIENT_SLOTS = 10;
constexpr u8 RFCTL_DEFAULT_CLIENT_KIND = 6;

// The client notifications, in slot order: (request copy, slot index, client kind, status). Each
// frees the slot, except client_accepted.
struct RfClientOps {
    void (*client_refused)(const RfChannelRequest *request, u32 slot, u32 client_kind, u32 status);
    void (*client_accepted)(const RfChannelRequest *request, u32 slot, u32 client_kind, u32 status);
    void (*client_ended)(const RfChannelRequest *request, u32 slot, u32 client_kind, u32 status);
    void (*client_stopped)(const RfChannelRequest *request, u32 slot, u32 client_kind, u32 status);
};
// The table that reports to the PERS task (0x0C0A, 0x0C0B, 0x0C09, 0x0C08).
const RfClientOps *rfctl_default_client_ops(void);

// Status bits.
enum : u32 {
    RFCTL_ST_TX_UNLOCKED = 0x1,
    RFCTL_ST_SUPERVISION = 0x2,
    RFCTL_ST_NO_POWER = 0x4,
    RFCTL_ST_CP_2 = 0x8,
    RFCTL_ST_ADMIT_2 = 0x10,
    RFCTL_ST_ADMIT_1 = 0x20,
    RFCTL_ST_NO_SESSION = 0x40,
    RFCTL_ST_BUSY = 0x80,
    RFCTL_ST_INHIBITED = 0x200,
    RFCTL_ST_ADMIT_3 = 0x2000,
    RFCTL_ST_ADMIT_4 = 0x4000,
    RFCTL_ST_NO_TX_FREQ = 0x8000,
    RFCTL_ST_ADMIT_5 = 1u << 17,
};

// Messages to the PERS task.
constexpr MessageId RFCTL_NOTE_STOPPED = 0x0C08;   // 16 bytes: client kind, status
constexpr MessageId RFCTL_NOTE_ENDED = 0x0C09;     // 12 bytes: client kind
constexpr MessageId RFCTL_NOTE_REFUSED = 0x0C0A;   // 16 bytes: kind, flag C, status
constexpr MessageId RFCTL_NOTE_ACCEPTED = 0x0C0B;  // 12 bytes: client kind
constexpr MessageId RFCTL_NOTE_ABORT_NONE = 0x0C0D;

// The refusal notice 0x0C0A, in host order (it never leaves the radio).
struct RfctlRefusedNote {
    TaskMessage head;
    u8 client_kind;  // 8
    u8 flag_c;       // 9
    u8 pad[2];
    u32 status;      // 12
};
static_assert(sizeof(RfctlRefusedNote) == 16);
// The word notices 0x0C0B, 0x0C09 (client kind) and 0x0C08 (client kind, status).
struct RfctlWordNote {
    TaskMessage head;
    u32 value;  // 8
    u32 status; // 12 (0x0C08 only; the others are 12 bytes long)
};
static_assert(sizeof(RfctlWordNote) == 16);

u32 rfctl_register_client(u32 client_kind, const RfClientOps *ops);  // the slot; all taken: fatal
u32 rfctl_register_default_client(const RfClientOps *ops);
using RfTxCompletion = void (*)(u32 admitted);
void rfctl_submit_request(const RfChannelRequest &request, RfTxCompletion completion, u32 arg);
void rfctl_refuse_request(u32 client_slot, u32 type, u32 kind, u32 mode_class, u8 flag_a,
                          u8 flag_c, u32 status);
using RfRefusalHook = void (*)(const RfChannelRequest *request, u32 status);
void rfctl_set_refusal_hook(RfRefusalHook hook);
void rfctl_post_admission_answer(u32 answer);
void rfctl_end_request(u32 mode_class, u32 now);
u32 rfctl_cancel_client(u32 slot);
void rfctl_set_start_hook(u32 (*hook)(void));
// The feature actions of a class of requester 2 (1 to 10, 14, 15): start when the requester
// starts, expiry when its duration has run (at once without one), stop when it stops. The
// features above call control register them at wiring (14: the burst transmitter); null members
// and unregistered classes do nothing.
constexpr u32 RFCTL_CLASSES = 17;
struct RfClassActions {
    void (*start)(void);
    void (*expiry)(void);
    void (*stop)(void);
};
void rfctl_set_class_actions(u32 mode_class, const RfClassActions *actions);
void rfctl_set_keyed_hook(void (*hook)(void));
void rfctl_set_rf_flag_hook(void (*hook)(void));
void rfctl_post_inhibit_token(u32 op);  // 0 give back, 1 take
u8 rfctl_requester4_active(void);
void rfctl_request_subaudible_tail(void);
void rfctl_request_tone_signal(void);
void rfctl_request_burst(u16 duration_ms, u16 hold_ms, u32 type, u8 client_slot,
                         RfTxCompletion completion, u8 flag_a);

// Mode 0's transmit operations and mode 1's transmission stop.
void rfctl_mode_tx_abort(void);
u8 rfctl_mode_is_busy(u32 zero);
void rfctl_mode_notify_rf(u32 is_active, u32 kind, u32 value);
void rfctl_conv_tx_stop(const SessTxRecord *record);
// Mode 0's deactivation: every request is cancelled with client_stopped.
void rfctl_tx_cancel_all_stopped(void);
// Radio channel control's transmit result "taken away": everything stops when it runs.
void rfctl_tx_stop_if_running(void);

// Radio channel control's side: start-up reset, the transmitter keyed (state Transmitting).
void rfctl_tx_reset(void);
void rfctl_tx_on_keyed(void);
// CP messages 0x1001, 0x1003..0x1008; 1 when taken.
u32 rfctl_tx_handle_message(TaskMessage *message);
// CP 0x1804 on a channel that is not digital: a voice request {type at 8; word at 12: client
// kind in its top byte, flag A bit 22, flag C bit 23} under the default client table.
void rfctl_tx_voice_request(const TaskMessage *message);

// Called with the voice request after every CP 0x1804 on a channel that is not digital: the
// transmit requests pass the signalling class of the channel (system/wire_signalling.cpp).
using RfVoiceHook = void (*)(const RfChannelRequest &voice);
void rfctl_set_voice_hook(RfVoiceHook hook);

// The tail after the last requester (us).
u32 rfctl_tail_us(u32 mode_class);

// Event lines (aux1, aux2).
enum : s32 {
    RFCTL_EVLOG_SUBMIT_NESTED = 9010,  // a submission from inside the processing (type, slot)
    RFCTL_EVLOG_PHASE = 9020,          // processing while an admission runs (phase, 0)
    RFCTL_EVLOG_ANSWER = 9030,         // an admission answer outside 0..5 (answer, 0)
    RFCTL_EVLOG_TAIL_COUNT = 9040,     // the tail expired with a count of 0 (0, 0)
    RFCTL_EVLOG_CLIENT_KIND = 9050,    // a transmission stop from client kind 6 (0, 0)
    RFCTL_EVLOG_NOTIFY_KIND = 9060,    // an RF notification of no known kind (kind, value)
    RFCTL_EVLOG_EXPIRY_2 = 9070,       // class 2's duration expired (0, 0)
};

// For tests.
struct RfctlTxView {
    u32 tx_state;
    u32 submission;
    u32 phase;
    u32 status;
    u8 active[5];  // by requester kind 1..4
    u32 queued;
    u32 tail_count;
    u32 tail_deadline_us;
};
RfctlTxView rfctl_tx_view_for_tests(void);
void rfctl_tx_reset_for_tests(void);  // everything, timers forgotten (a new boot)
