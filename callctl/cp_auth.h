// callctl/cp_auth.h: the unit authentication responder of the CP task. When a trunked network
// demands that the radio prove its identity, the registration signalling client hands the demand
// here; the responder answers with a result code at once (11: busy or started) and reports the
// network's verdict later through the callback. It also keeps the identity for which the radio
// authenticated and an authentication state other tasks can ask for.
//
// The answer: the unit's 16-byte authentication key (the key store's entry for the stored
// identity) encrypts the random seed, zero-padded to one AES block, into a session key; the
// session key encrypts the random challenge, zero-padded likewise; the first 4 bytes of that
// block are the response. Both are AES-128 cipher jobs on the DSP. The session key is wiped as
// soon as the response is built; no key byte is recorded anywhere.
//
// The network's verdict comes back through the registration client, which hears the answers
// 0x20, 0x27 and 0x2C and hands each to cp_auth_on_answer.
//
// Calls: the CP task; cp_auth_post_* from any task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

// The demand as the signalling client hands it over.
struct CpAuthDemand {
    P25Address target;   // the unit the demand is addressed to
    u8 seed[10];         // the random seed
    u8 challenge[5];     // the random challenge
};

// Result codes.
enum : u32 {
    CP_AUTH_ACCEPTED = 0,
    CP_AUTH_DENIED = 1,
    CP_AUTH_REG_REFUSED = 2,
    CP_AUTH_DENIED_OTHER = 3,
    CP_AUTH_REG_OTHER = 4,
    CP_AUTH_NO_KEY = 5,
    CP_AUTH_JOB_FAILED = 6,
    CP_AUTH_NOT_DELIVERED = 7,
    CP_AUTH_JOB_SHORT = 8,
    CP_AUTH_NO_VERDICT = 10,
    CP_AUTH_STARTED = 11,
};
using CpAuthDone = void (*)(u32 result);

// Responder states.
enum : u32 {
    CP_AUTH_ST_IDLE = 0,
    CP_AUTH_ST_FIRST_JOB = 1,
    CP_AUTH_ST_SECOND_JOB = 2,
    CP_AUTH_ST_SENT = 3,  // the response went out; waiting for the verdict
};
constexpr u32 CP_AUTH_VERDICT_MS = 15'000;

// What the responder needs of the signalling layer (the wiring sets it).
struct CpAuthOps {
    // Sends the authentication response (inbound 0x38) for unit with the demand's context flag;
    // answers the queue's sequence number (0: not sent). The outcome reaches
    // cp_auth_post_request_done.
    u32 (*send_response)(u32 unit, u32 flag, const u8 *response4);
    void (*request_done)(u32 sequence);  // the pending request leaves the queue
};
void cp_auth_set_ops(const CpAuthOps &ops);

// Starts an exchange: answers 11 (started, or busy with a cipher job: the running exchange goes
// on), 5 (no key for the identity) or 8 (the first job could not start); the verdict reaches
// callback later, once.
u32 cp_auth_respond(const CpAuthDemand &demand, u8 context, CpAuthDone callback);
// An answer of the network (0x20 / 0x27 with its service type and reason, 0x2C with its response
// value); taken only while a response waits for its verdict.
void cp_auth_on_answer(u8 opcode, u8 service_type, u8 reason, u8 response);
// The queue's outcome of the response request: 0 transmitted; CP_AUTH_QUEUE_GAVE_UP its repeats
// used up without an answer (the exchange still waits for the verdict, whose timer ends it with
// 10); another value not delivered (7 at once).
constexpr u32 CP_AUTH_QUEUE_GAVE_UP = 1;
void cp_auth_post_request_done(u32 sequence, u32 result);
// The result of the last exchange that ended (CP_AUTH_NONE_YET before the first).
constexpr u32 CP_AUTH_NONE_YET = 0xFFFFFFFF;
u32 cp_auth_last_result(void);
u32 cp_auth_responder_state(void);

// The authentication report to the PERS task (its answer to CP message 0x1858): 40 bytes, the
// task message head, this board's node bytes (source and destination), the record kind 28, the
// unit id, (WACN << 12) + system id and the authentication state.
constexpr MessageId CP_MSG_AUTH_REPORT = 0x1858;
constexpr MessageId PERS_MSG_AUTH_REPORT = 0x1CE6;
struct CpAuthReportMsg {
    TaskMessage head;
    u8 node[4];  // source platform code and sub-id, then the same as destination
    u32 kind;    // 28
    u32 unit_id;
    u32 network;  // (WACN << 12) + system id (12 bits)
    u32 state;
    u8 reserved[12];
};
static_assert(sizeof(CpAuthReportMsg) == 40);
static_assert(offsetof(CpAuthReportMsg, node) == 8 && offsetof(CpAuthReportMsg, kind) == 12 &&
              offsetof(CpAuthReportMsg, state) == 24);
void cp_auth_report(void);
// The identity the radio authenticates for: the channel's trunked network's WACN, system id and
// unit id (zeros elsewhere); a changed identity clears the authentication state.
void cp_auth_set_identity(u16 channel);
void cp_auth_post_identity(u16 channel);  // any task
bool cp_auth_identity_matches(u32 wacn, u16 system_id, u32 unit_id);
void cp_auth_set_state(u32 value);
u32 cp_auth_get_state(void);

// For tests.
void cp_auth_reset_for_tests(void);
void cp_auth_set_identity_for_tests(u32 wacn, u16 system_id, u32 unit_id);
