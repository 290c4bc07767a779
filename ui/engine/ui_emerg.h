// ui/engine/ui_emerg.h: the engine's emergency state.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

u8 ui_emerg_active(void);  // 1 while an emergency is in progress
// The start-up report's emergency parameter (0 emergency, 1 silent, others none) presets the state.
void ui_emerg_preset_set(u32 value);
// The power key held during an emergency.
void ui_emerg_power_key(void);
