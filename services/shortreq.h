// services/shortreq.h: short call-processing requests and the network's message enables. Two
// clients post one-shot requests through the operation registry (a request block of call type 2
// for the service-request client, 10 for the feature-request client, request type 7) and hand
// call control's answers back: the service-request client serves the message and procedure
// clients (types 0 to 3, types 0 to 2 each gated by an enable of the current network), the
// feature-request client the radio features. The enables and the network's monitored group are
// loaded whenever the current network is applied.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

using ShortReqAccepted = void (*)(void *record, u32 slot);
using ShortReqDone = void (*)(void *record, u32 slot, u32 outcome, u32 code);

void shortreq_load_network(u16 network);
void shortreq_reset(void);
u8 shortreq_enabled(u32 n);  // n 0..3
u32 shortreq_blocked(void);
// 1 when posted (*slot the registry's slot), else 0 and *slot 0xFF.
u32 shortreq_submit(u32 type, void *record, ShortReqAccepted accepted, ShortReqDone done, u8 *slot);
u8 shortreq_busy(void);
// 1 when posted (*slot the registry's slot), else 0 and *slot 0.
u32 featreq_submit(u32 emergency, u32 type, u8 *slot);
// The code a progress or result value ends a short request with (6, 2 or 12).
u32 shortreq_code(u32 value);

enum : s32 {
    SHORTREQ_EVLOG_CONFIG = 7134,  // a closed configuration or a field of another shape (network, step)
};

// For tests: the enables as a network would give them.
void shortreq_set_enables_for_tests(u8 e0, u8 e1, u8 e2, u8 e3, u8 short_enable);
