// ui/engine/ui_call_alert.h: call alert and reminder timing per control head.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// Re-evaluates the call reminder of head index.
void ui_reminder_restart(u8 index, u32 restart);
