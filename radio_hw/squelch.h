// radio_hw/squelch.h: squelch control as the receive-audio gate reads it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// 0 when squelch is not running; else the override state when one is set, otherwise the state
// the detector reported (1 open).
u32 rf_sql_get_state(void);
u32 rf_sql_get_mode(void);  // 3: the squelch keeps the audio closed whatever the tones say
