// p25sig/services/svc_query.h: the supplementary-service status query the emergency's start asks
// call control for.
//
// Calls: PERS task; the answer arrives in the PERS task.
#pragma once
#include "platform/types.h"

using SvcQueryCallback = void (*)(u8 result);

// Starts the query of kind (1) answered within limit_ms through callback with one byte: 1 when
// the link state the kind asks for is reached in time (at once when trunked services are not
// usable), 0 otherwise or when another link wait runs. A new query replaces a running one.
void svc_status_query_start(u32 kind, u32 limit_ms, SvcQueryCallback callback);
// Withdraws callback: a later answer is not delivered.
void svc_status_query_cancel(SvcQueryCallback callback);
// For tests: forgets the query (the link wait itself is reset with the alert services).
void svc_status_query_reset_for_tests(void);
