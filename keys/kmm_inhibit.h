// keys/kmm_inhibit.h: radio inhibit and uninhibit carried in a key-management message. Message
// 160 holds a 12-byte extended-function block; the radio answers message 161 at once (accepted
// when the current network allows the function by key management) and, when the exchange ends,
// hands the block to the extended-function service as a command in the key-management form. An
// accepted uninhibit is handed over a second time through a deferred call of the PERS task.
//
// Block: bytes 0..2 echoed in the answer, 3 the operand (0x7F inhibit, 0x7E uninhibit), 4..6 the
// argument, 7..9 the target unit, 10..11 unused. Accepted answer (13 bytes): 00, block 0..2, FF or
// FE, own unit id (3), argument (3), 00 00. Refused answer: the single byte 01 (a short block, an
// unknown operand, a function the network does not allow, or a command the extended-function
// service would refuse: another unit's target, an unauthorised commander, the end of a permanent
// inhibit outside the test personality); a refusal hands nothing over.
//
// The extended-function service and the channel state sit beside key management; they reach it
// through the operations their owner installs (kmm_inhibit_set_ops).
//
// Calls: the PERS task (the settings loader wherever the extended-function service reloads).
#pragma once
#include "platform/types.h"

constexpr u32 KMM_INHIBIT_BLOCK_BYTES = 12;
constexpr u32 KMM_INHIBIT_ANSWER_BYTES = 13;
constexpr u8 KMM_INHIBIT_OPERAND = 0x7F;
constexpr u8 KMM_UNINHIBIT_OPERAND = 0x7E;
constexpr u32 KMM_INHIBIT_FIELD_ALLOWED = 0x1C830;    // per network: inhibit by key management
constexpr u32 KMM_UNINHIBIT_FIELD_ALLOWED = 0x1C831;  // per network: uninhibit by key management

struct KmmInhibitOps {
    u32 (*own_unit_id)(void);    // the unit id the answer carries (24 bits used)
    u16 (*network_index)(void);  // the current channel's network
    // Gives the extended-function service one command in the key-management form.
    void (*hand_over)(u32 target, u8 operand, u32 argument);
    // True when the service would refuse that command now (null: not asked).
    bool (*refuses)(u32 target, u8 operand, u32 argument);
};
void kmm_inhibit_set_ops(const KmmInhibitOps *ops);  // null: none (nothing handed over)

// Responder of message 160 (after the header of message 161 was written) and its refusal.
void kmm_respond_inhibit(void);
void kmm_refuse_inhibit(void);
// Session end: hands the block over when an accepted message 160 left it pending.
void kmm_inhibit_handover(void);
// Posts kmm_inhibit_repeat_handover to the PERS task, unless the transport is the KMF's IP
// session (3): there a pending repeat is dropped.
void kmm_post_inhibit_repeat(void);
void kmm_inhibit_repeat_handover(void);
// Reads the two allowed flags of the current network (configuration database open).
void kmm_inhibit_load_settings(void);
void kmm_inhibit_to_signalling(void);

// Tests: the flags, the marks and the block back to their start.
void kmm_inhibit_reset_for_tests(void);
void kmm_inhibit_set_allowed_for_tests(bool inhibit, bool uninhibit);

enum : s32 {
    KMM_INHIBIT_EVLOG_SHORT = 8110,     // a block read short: refused (bytes read, 0)
    KMM_INHIBIT_EVLOG_ACCEPTED = 8111,  // an accepted inhibit or uninhibit (operand, argument)
    KMM_INHIBIT_EVLOG_REFUSED = 8112,   // refused (operand; 0 the flags or operand, 1 the service)
    KMM_INHIBIT_EVLOG_WRITE = 8113,     // the answer written short (bytes, 0)
    KMM_INHIBIT_EVLOG_NO_OPS = 8114,    // a hand-over with no extended-function service (operand, 0)
};
