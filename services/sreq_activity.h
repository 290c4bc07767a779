// services/sreq_activity.h: the radio services' transmit test of the preset busy check and the
// selection value that a preset request applies to its selection. (The busy check's call-activity
// test is the manager's call state, sreq_call_started in services/sreq.h.)
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// 1 while the radio services' transmit state word is 1 (a transmit may start directly).
u8 sreq_direct_mode(void);
// Applies a selection value (at most 98) to the selection.
void sreq_selection_value(u16 selection, u8 value);
