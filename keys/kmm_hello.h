// keys/kmm_hello.h: the hello (message 12) and the rekey request it carries. The radio sends 12
// on its own to ask the key management facility for a rekey (its body says whether a
// key-encryption key of kind 2 is stored) and reports the outcome to the user interface as UI
// message 0x1CBC; a 12 from the facility is answered by 12 with a zero byte.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u16 KMM_UI_REKEY_RESULT = 0x1CBC;
constexpr u32 KMM_UI_REKEY_RESULT_BYTES = 16;
// Results of UI message 0x1CBC (u32 at byte 12, big-endian).
enum : u32 {
    KMM_REKEY_ANSWERED = 0,
    KMM_REKEY_NO_ANSWER = 1,
    KMM_REKEY_NOT_QUEUED = 2,
};

// The user's rekey request: message 12 queued, or result 2 at once (the session busy or the
// queue full) unless an earlier request is still pending.
void kmm_request_rekey(void);
// The outcome of a rekey request: 1 the key management facility answered, 0 it did not.
void kmm_rekey_request_result(u8 answered);
// Sends UI message 0x1CBC with result to the PERS task; the request is no longer pending.
void kmm_notify_rekey_request(u32 result);
// Body builder of message 12; ends with kmm_session_unsolicited_built.
void kmm_build_hello(void);
// The last outcome reported (0xFF: none since start); for tests and the console.
u8 kmm_rekey_request_outcome(void);
void kmm_rekey_request_reset(void);

enum : s32 {
    KMM_HELLO_EVLOG_WRITE = 8040,  // a missing cursor or a short write of a hello body (which, 0)
};
