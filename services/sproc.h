// services/sproc.h: the admission of service procedures (five procedure slots) and their end.
//
// A procedure comes from the network (an offer of call processing, see services/netoffer.h) or
// from a local requester (services/lreq.h). The admission classifies it by rank and class, picks
// its slot and refuses it when its slot holds a more urgent procedure, during an emergency (class
// 3 and 4) or while the radio is inhibited (class 3 offers). Slot 1 runs the local requests
// (services/slot1.h), slot 2 the call offers (services/coffer.h), slot 3 the network call types 4
// and 5, slot 4 the call types 2 and 3, slot 5 a refused offer that still needs its data access
// settled. Slots 3 and 4 keep one waiting procedure each. Every slot reports its end with message
// 0x1402 {slot type, result, code} to the PERS task, whose handler frees the procedure.
//
// Calls: the PERS task.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"
#include "services/txop.h"

// The network offer (84 bytes, host order; it never leaves the radio). The offer word's low half
// is the channel.
struct NetOffer {
    u16 offer_high;      // 0
    u16 channel;         // 2
    u16 network;         // 4
    u8 entry_key;        // 6
    u8 pad7;
    u32 origin_kind;     // 8: 0..4
    u32 call_type;       // 12: 0..6
    u32 subtype;         // 16
    u32 option_word;     // 20
    u32 service_option;  // 24
    u8 scheme_code;      // 28: 100 none
    u8 pad29[3];
    u32 call_option;     // 32: 14 none
    u8 code_form;        // 36
    u8 code[2];          // 37
    u8 calling_len;      // 39
    char calling[13];    // 40
    u8 pad53[3];
    u32 caller_id;       // 56
    u16 setting81;       // 60
    u8 called_len;       // 62
    char called[13];     // 63
    u32 value_b;         // 76
    u8 flag80;           // 80: needs the user's answer (call offers)
    u8 flag81;           // 81: a declined offer posts a call event
    u8 pad82[2];
};
static_assert(sizeof(NetOffer) == 84);
static_assert(offsetof(NetOffer, channel) == 2 && offsetof(NetOffer, network) == 4 &&
              offsetof(NetOffer, origin_kind) == 8 && offsetof(NetOffer, call_type) == 12 &&
              offsetof(NetOffer, subtype) == 16 && offsetof(NetOffer, option_word) == 20 &&
              offsetof(NetOffer, service_option) == 24 && offsetof(NetOffer, scheme_code) == 28 &&
              offsetof(NetOffer, call_option) == 32 && offsetof(NetOffer, code_form) == 36 &&
              offsetof(NetOffer, code) == 37 && offsetof(NetOffer, calling_len) == 39 &&
              offsetof(NetOffer, calling) == 40 && offsetof(NetOffer, caller_id) == 56 &&
              offsetof(NetOffer, setting81) == 60 && offsetof(NetOffer, called_len) == 62 &&
              offsetof(NetOffer, called) == 63 && offsetof(NetOffer, value_b) == 76 &&
              offsetof(NetOffer, flag80) == 80 && offsetof(NetOffer, flag81) == 81);

// A local procedure request (built by the requester, copied by the admission). Its first part is
// the transmit operation's request block; `client` is handed to the transmit operation.
using LreqProgress = void (*)(void *user, u32 value);
using LreqDone = void (*)(void *user, u32 result, u32 code);
struct LocalProcedureRequest {
    TxOpRequest block;   // block.call_type is the request class
    u32 code;            // 21..30: the service kind it runs as
    u32 mode;            // admission mode 0, 3, 4, 5, 8, 9
    u32 confirmed;       // set by call control's confirmation while it runs
    void *user;
    LreqProgress progress;
    LreqDone done;
    const TxOpClientOps *client;
};

// A procedure (checked heap; the admission allocates it, the end handler frees it).
struct ServiceProcedure {
    u32 context0;
    u32 context1;
    u32 origin;            // 0 offered by the network, 1 requested locally
    u32 rank;
    u32 cls;               // 0..4
    u32 slot;              // 1..4, 0 none
    u16 channel;
    u8 unit_is_dispatch;
    void *request;         // NetOffer or LocalProcedureRequest (heap copy)
    u32 result;            // 0 success, 1 failure, 2 ended by the other party
    u32 code;              // the slot-1 procedure's result code
};

constexpr u32 SPROC_ORIGIN_NETWORK = 0;
constexpr u32 SPROC_ORIGIN_LOCAL = 1;

// Messages to the PERS task (host order; they never leave the radio).
constexpr MessageId SPROC_MSG_ENDED = 0x1402;    // 20 bytes: slot type at 8, result 12, code 16
constexpr MessageId SPROC_MSG_NOTICE = 0x1403;   // 20 bytes: 1 at 8, result 12, code 16
constexpr MessageId SPROC_MSG_OFFER = 0x2C48;    // 420 bytes (kind 0x7E), big-endian fields
constexpr u32 SPROC_OFFER_REPORT_BYTES = 420;
struct SprocEndedMessage {
    TaskMessage head;
    u32 slot_type;
    u32 result;
    u32 code;
};
static_assert(sizeof(SprocEndedMessage) == 20);

// Offer handling (the network offer notification).
void sproc_offer(u32 context0, u32 context1, const NetOffer *offer);
bool sproc_admit(u32 context0, u32 context1, u16 channel, const void *request, u32 origin);
void sproc_free(ServiceProcedure *procedure);

// PERS handlers.
void sproc_on_ended(const TaskMessage *message);    // 0x1402
void sproc_on_notice(const TaskMessage *message);   // 0x1403
void sproc_on_dseq_result(const TaskMessage *message);  // 0x1404, 0x1405, 0x1406

// Start-up, cancel, channel load and the receive gate.
// Start-up: every slot empty (a procedure still held is freed), the machines and sequencers
// at their start.
void sproc_reset(void);
// Ends every procedure (flag 0: the call offer ends with reason 2, else 1); whether anything was
// cancelled or active.
u32 sproc_cancel_all(u32 flag);
void sproc_post_cancel_all(void);
u32 sproc_cancel_all_requests(void);
void sproc_channel_loaded(void);
// The stored receive-gate flag: 1 when the gate's last report was open.
u32 sproc_gate_open(void);

// The slot-4 data step, run by the radio features' responder while slot 4 is started.
void sproc_slot4_continue(void);

// Slot 1.
// The slot-1 procedure's progress relay: its requester's progress callback gets the priority.
void sproc_slot1_progress(void);
// The two context words of the slot-1 procedure (the UI node and sub-address its requester
// gave); false when slot 1 is empty.
bool sproc_slot1_context(u8 *node, u8 *sub);
ServiceProcedure *sproc_slot1(void);
void sproc_set_slot1(ServiceProcedure *procedure);
// The slot-1 procedure ended with (result, code) (message 0x1402 of slot type 1).
void sproc_slot1_end(u32 result, u32 code);
// Call control confirmed the slot-1 request (0x0C38).
void sproc_slot1_confirmed(void);

// Slot 2.
ServiceProcedure *sproc_slot2(void);
// The call offer machine took the procedure as its current offer.
void sproc_set_slot2(ServiceProcedure *procedure);

// Event lines.
enum : s32 {
    SPROC_EVLOG_ORIGIN = 7124,       // an impossible origin (origin, call type)
    SPROC_EVLOG_UNEXPECTED = 7125,   // an event a slot's state does not take (slot*100+state, event)
    SPROC_EVLOG_MESSAGE = 7126,      // a short or unknown procedure message (id, value)
};

// For tests (PERS task).
ServiceProcedure *sproc_slot_for_tests(u32 slot);
ServiceProcedure *sproc_waiting_for_tests(u32 slot);
u32 sproc_slot_state_for_tests(u32 slot);
u32 sproc_live_for_tests(void);  // procedures allocated and not freed
void sproc_set_gate_for_tests(u32 open);
