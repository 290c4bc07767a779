// radio_hw/squelch.h: squelch control, as radio channel control and the receive-audio gate use it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// Observers get the squelch control's state changes: 1 open, 2 closed.
using RfSqlObserverFn = void (*)(u32 state);
void rf_sql_observer_add(RfSqlObserverFn fn, u32 arg);
void rf_sql_observer_remove(RfSqlObserverFn fn);
void rf_sql_start(void);
void rf_sql_stop(u32 reset_level);
u32 rf_sql_is_active(void);  // 1 while running
// 0 when squelch is not running; else the override state when one is set, otherwise the state
// the detector reported (1 open).
u32 rf_sql_get_state(void);
u32 rf_sql_get_mode(void);  // 3: the squelch keeps the audio closed whatever the tones say
void rf_sql_set_mode(u32 mode);
void rf_sql_set_level(u32 level);
void rf_sql_reapply(u32 frequency, u32 value);  // the current setup on a new frequency
