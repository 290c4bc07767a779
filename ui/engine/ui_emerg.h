// ui/engine/ui_emerg.h: the engine's emergency state.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

u8 ui_emerg_active(void);  // 1 while an emergency is in progress
