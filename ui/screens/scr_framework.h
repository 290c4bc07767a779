// ui/screens/scr_framework.h: what the screen framework offers the UI engine beside the screen
// manager, the screen table and the texts: the display layout.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// Reloads the display layout after a change of head layout class.
void scr_layout_reload(void);
