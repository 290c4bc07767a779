// ui/engine/ui_head_lamp.h: the head lamp: on while an emergency is in progress or while the
// current head's display selection is set, off otherwise.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// Sets the lamp by the emergency and the current head; answers the own node code.
u8 ui_head_lamp_refresh(void);
