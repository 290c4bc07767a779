// ui/engine/ui_emerg.h: the engine's emergency state.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

u8 ui_emerg_active(void);  // 1 while an emergency is in progress
// The start-up report's emergency parameter (0 emergency, 1 silent, others none) presets the state.
void ui_emerg_preset_set(u32 value);
u8 ui_emerg_icon_flag_get(void);  // the emergency icon is wanted on the status bar
// The power key held during an emergency.
void ui_emerg_power_key(void);
