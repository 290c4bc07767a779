// keys/kmm_mac.h: the message authentication of key-management messages: the MAC of an
// outgoing message computed and inserted, the MAC of a received one taken out and verified.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The MAC bits (0, 0x08 or 0x0C) of an outgoing message of this id; enters the generate mode.
u8 kmm_mac_prepare_outgoing(u8 message_id);
// Takes the MAC out of the received message just parsed; false refuses it.
bool kmm_mac_strip_received(void);
// Runs the generate or verify step; callback(result) once: 0 done, 1 failed, 2 no key, 4 mismatch.
void kmm_mac_run(void (*callback)(u8 result));
// Ends the procedure without calling back.
void kmm_mac_abort(void);
