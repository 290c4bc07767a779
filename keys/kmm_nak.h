// keys/kmm_nak.h: the negative acknowledgement (message 22) that replaces an answer with a
// non-zero status, and the responders of the received messages that need only bookkeeping:
// a NAK (22), message 23, and the answers 36 and 38 to the radio's registration messages.
//
// NAK body: u8 refused message id, the inbound message number of the RSI the refused message
// was addressed to (sized by the outgoing format, 2 bytes when it carries none), u8 status.
//
// Calls: the PERS task, on the session's cursors.
#pragma once
#include "platform/types.h"

// The responders kmm_handle_nak, kmm_finish_procedure_ok and kmm_handle_registration_response
// are declared with the others in keys/kmm_responders.h.
void kmm_send_nak(u8 status);

enum : s32 {
    KMM_NAK_EVLOG_CURSOR = 8212,  // a missing cursor or a short read or write (which, 0)
};
