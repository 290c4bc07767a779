// ui/engine/ui_battery.cpp
#include "ui/engine/ui_battery.h"

// MINIMAL BODY until the battery mirror is built: no report has come.
u8 ui_bat_source(void) { return 0; }
u8 ui_bat_flag24(void) { return 0; }
u32 ui_bat_bars(void) { return 0; }
