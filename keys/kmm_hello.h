// keys/kmm_hello.h: the hello (message 12) and the rekey request it carries.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The outcome of a rekey request: 1 the key management facility answered, 0 it did not.
void kmm_rekey_request_result(u8 answered);
// Body builder of message 12; ends with kmm_session_unsolicited_built.
void kmm_build_hello(void);
// The last outcome reported (0xFF: none since start); for tests and the console.
u8 kmm_rekey_request_outcome(void);
void kmm_rekey_request_reset(void);
