// ui/engine/ui_battery.h: the engine's mirror of the radio side's battery report (UI message
// 0x1C6F) and the bar count derived from it.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"

u8 ui_bat_source(void);  // not 0: external power
u8 ui_bat_flag24(void);
u32 ui_bat_bars(void);   // 1..4 once a report came; 0 before
