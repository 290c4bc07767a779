// radio_hw/squelch.cpp
#include "radio_hw/squelch.h"

// MINIMAL BODY until squelch control is built: squelch does not run (state 0, mode 0), so it is
// never open and never reports a state; the setters keep nothing.
void rf_sql_observer_add(RfSqlObserverFn, u32) {}
void rf_sql_observer_remove(RfSqlObserverFn) {}
void rf_sql_start(void) {}
void rf_sql_stop(u32) {}
u32 rf_sql_is_active(void) { return 0; }
u32 rf_sql_get_state(void) { return 0; }
u32 rf_sql_get_mode(void) { return 0; }
void rf_sql_set_mode(u32) {}
void rf_sql_set_level(u32) {}
void rf_sql_reapply(u32, u32) {}
