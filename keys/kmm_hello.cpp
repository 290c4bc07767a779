// keys/kmm_hello.cpp
#include "keys/kmm_hello.h"

#include "keys/kmm_session.h"

namespace {
u8 g_outcome = 0xFF;
}  // namespace

// MINIMAL BODY until the rekey request is built: the outcome is kept, nobody waits for it.
void kmm_rekey_request_result(u8 answered) { g_outcome = answered; }
// MINIMAL BODY until the rekey request is built: the hello has no body.
void kmm_build_hello(void) { kmm_session_unsolicited_built(); }
u8 kmm_rekey_request_outcome(void) { return g_outcome; }
void kmm_rekey_request_reset(void) { g_outcome = 0xFF; }
