// radio_hw/squelch.cpp
#include "radio_hw/squelch.h"

// MINIMAL BODY until squelch control is built: squelch does not run (state 0, mode 0).
u32 rf_sql_get_state(void) { return 0; }
u32 rf_sql_get_mode(void) { return 0; }
