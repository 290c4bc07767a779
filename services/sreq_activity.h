// services/sreq_activity.h: call-activity queries of the radio services and the selection value
// that a preset request applies to its selection.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// 1 while the radio services hold a call in progress.
u8 sreq_call_active(void);
// 1 while the radio services' transmit state word is 1 (a transmit may start directly).
u8 sreq_direct_mode(void);
// Applies a selection value (at most 98) to the selection.
void sreq_selection_value(u16 selection, u8 value);
