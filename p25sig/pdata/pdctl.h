// p25sig/pdata/pdctl.h: the packet-data channel access's requests of its neighbours.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

using PdctlDoneFn = void (*)(void);

// The emergency's end of packet data (c, b as the emergency's end behaviour gives them): done is
// called once it is finished, as a deferred call of the PERS task.
void pdctl_emerg_end_request(u8 c, u8 b, PdctlDoneFn done);
