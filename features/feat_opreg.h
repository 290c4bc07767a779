// features/feat_opreg.h: the operation registry and the control-head request relay.
//
// Radio features send operation requests to call control (0x1804, 0x1809, 0x180A, 0x180B, built
// by features/feat_appf.h); call control answers each later with one of five notifications. The
// registry keeps one of five slots per outstanding request with its owner and the owner's answer
// table, so that the answer reaches its owner. While the radio services arbitrate packet-data
// access the requests wait (at most five); once access is granted they go out, and when it is
// refused each waiting request's owner gets the failure notice 0x141E. A slot whose request call
// control leaves unanswered for 3,500 ms means call control went silent: fatal.
//
// Refusals, never fatal: a sixth concurrent request (feat_opreg_alloc answers FEAT_OPREG_NONE), a
// sixth waiting message and a request sent while a data-access wait is being decided (state 2
// or 3): the message is freed, and the owner's on_refused runs from a deferred call to the PERS
// task with the result word FEAT_OPREG_REFUSED, after which the slot is free.
//
// Calls: the PERS task only; the slot timers post to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 FEAT_OPREG_SLOTS = 5;
constexpr u32 FEAT_OPREG_NONE = 5;           // no slot: the list end, or a refused allocation
constexpr u32 FEAT_OPREG_ANSWER_MS = 3500;   // call control's answer time per request
constexpr u32 FEAT_OPREG_WAITING_MAX = 5;
constexpr u32 FEAT_OPREG_REFUSED = 0x100;    // the result word of a refusal by the registry

// The owner's answer table, in slot order. Each gets the slot and the owner value given to
// feat_opreg_alloc; two get the notification's result word (borrowed, may be changed).
struct CpOpOps {
    void (*on_accepted)(u32 slot, u32 owner);               // 0x0C0B: the slot stays
    void (*on_refused)(u32 slot, u32 owner, u32 *result);   // 0x0C0A: freed, see below
    void (*on_ended)(u32 slot, u32 owner);                  // 0x0C09: freed
    void (*on_stopped)(u32 slot, u32 owner, u32 *result);   // 0x0C08: freed
    void (*on_failed)(u32 slot, u32 owner);                 // 0x0C0E: freed
};
// A 0x0C0A whose byte 9 is set and whose result word has bit 0x80 keeps the slot: the operation
// may be answered again.
constexpr u32 FEAT_OPREG_RESULT_AGAIN = 0x80;

// The answer table of an owner that only needs to know when its operation is over: the acceptance
// changes nothing; the refusal, the end, the stop and the failure each call Over(slot).
template <void (*Over)(u32 slot)>
inline constexpr CpOpOps CP_OP_OPS_OVER = {
    [](u32, u32) {},
    [](u32 slot, u32, u32 *) { Over(slot); },
    [](u32 slot, u32) { Over(slot); },
    [](u32 slot, u32, u32 *) { Over(slot); },
    [](u32 slot, u32) { Over(slot); },
};

// The table given at start (features/feat_appf.h fills it). A null entry answers 0 / does nothing.
struct OpRegCallbacks {
    u32 (*access_question)(void);  // 0 send now, 1 wait for access, other: refused
    void (*idle_action)(void);     // run when the last slot is freed and idle_test answers 0
    void (*idle_notice)(void);     // feat_opreg_idle_notice (CP 0x0C06) with no slot active
    u32 (*idle_test)(void);        // nonzero: a call-processing event is pending
};

// What the radio services and call control offer the registry (system/ wires it; a null entry
// answers 0 or does nothing).
struct OpRegServiceOps {
    void (*registry_idle_a)(void);  // the radio services' two operations run when the last
    void (*registry_idle_b)(void);  // active slot is freed
    u32 (*network_type)(void);      // the current channel's network type
    u32 (*cp_event_pending)(void);  // 1 while a call-processing event is pending
};
void feat_opreg_set_service_ops(const OpRegServiceOps *ops);

// Data-access states.
enum : u32 {
    FEAT_OPREG_ACCESS_NONE = 0,
    FEAT_OPREG_ACCESS_WAITING = 1,
    FEAT_OPREG_ACCESS_GRANTED = 2,
    FEAT_OPREG_ACCESS_REFUSED = 3,
};

// Messages.
constexpr MessageId FEAT_OPREG_MSG_RELEASE = 0x1806;     // to CP: the slot's 8 header bytes
constexpr MessageId FEAT_OPREG_MSG_CLEAR = 0x1805;       // to CP: one byte 0
constexpr MessageId FEAT_OPREG_MSG_FAILURE = 0x141E;     // to PERS: 16 bytes, see below
constexpr MessageId FEAT_OPREG_MSG_HEAD_LEVEL = 0x1832;  // to CP: the relayed head request

// The failure notice 0x141E (host order; it never leaves the radio).
struct OpRegFailureNotice {
    TaskMessage head;
    u8 slot;     // 8
    u8 zero;     // 9
    u8 pad[2];
    u32 result;  // 12: FEAT_OPREG_REFUSED
};
static_assert(sizeof(OpRegFailureNotice) == 16);

// Stores the table (borrowed for the radio's life), clears the waiting messages and builds the
// lists: no slot active, slots 0 to 4 free.
void feat_opreg_init(const OpRegCallbacks *callbacks);
// Takes a free slot for owner with its answer table (kept until the slot is freed): the slot, or
// FEAT_OPREG_NONE with an event when all five are in use.
u32 feat_opreg_alloc(u32 owner, const CpOpOps *ops);
// The request's header words (bytes 8 to 15 of the message: the value, then the word whose top
// byte is the slot and whose next byte holds the flags; host order).
void feat_opreg_set_value(u32 slot, u32 value, u32 word);
// A held slot changes hands: its answers go to the new owner's table from now on.
void feat_opreg_take_over(u32 slot, u32 owner, const CpOpOps *ops);
u32 feat_opreg_busy(void);  // 1 while any slot is active
// Sends a request message for slot (taken: heap-built, kind 0x7E) to the CP task, now or after
// the data-access wait, and starts the slot's answer timer.
void feat_opreg_send(u32 slot, TaskMessage *message);
// Asks call control to end the slot's operation (0x1806) and starts its answer timer.
void feat_opreg_release(u32 slot);
// Ends any data-access wait (waiting messages freed) and sends 0x1805 (0) to the CP task.
void feat_opreg_clear_channel(void);
void feat_opreg_free(u32 slot);
void feat_opreg_idle_notice(void);  // CP 0x0C06

// Call control's answers (the notifications' slot at byte 8, result word at 12; a slot above 4,
// or a slot with no active operation, is ignored).
void feat_opreg_on_0c0b(const TaskMessage *message);
void feat_opreg_on_0c0a(const TaskMessage *message);
void feat_opreg_on_0c09(const TaskMessage *message);
void feat_opreg_on_0c08(const TaskMessage *message);
void feat_opreg_on_0c0e(const TaskMessage *message);

// The two completions of the access question.
void feat_opreg_access_granted(void);
void feat_opreg_data_access_result(void);  // refused

// The control-head relay: 0x2831 registers the requester (its sub-address, byte 9), 0x1CBF is a
// head's request (requester node and sub-address at 8 and 9, value at 17; byte 16 names the
// head's node), 0x2832 clears the registration. Each answer is 0x1CC0 to the requester.
void feat_head_register(const TaskMessage *message);
void feat_head_request(const TaskMessage *message);
void feat_head_unregister(const TaskMessage *message);

// Field 0x13B01 of the record that field 0x1190B of index names (database 1 must be open: our
// own start-up order, fatal otherwise).
u16 feat_cfg_13b01_of(u32 index);

// ---------------------------------------------------------------------------------------------
// For tests.
u32 feat_opreg_access_state(void);
u32 feat_opreg_waiting_count(void);
u32 feat_opreg_active_head(void);   // FEAT_OPREG_NONE when none
u32 feat_opreg_next_of(u32 slot);   // the slot after slot in its list
u8 feat_head_registered_sub(void);  // 0: none
