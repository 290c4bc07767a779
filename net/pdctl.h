// net/pdctl.h: the packet-data channel access's requests of its neighbours.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

using PdctlDoneFn = void (*)(void);

// The emergency's end: sends the end request (request 0 when b is set, keeping c; request 39
// when only c is set) and calls done once it is finished (a deferred call of the PERS task).
void pdctl_emerg_end_request(u8 c, u8 b, PdctlDoneFn done);
