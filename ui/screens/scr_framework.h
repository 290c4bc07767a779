// ui/screens/scr_framework.h: what the screen framework offers the UI engine beside the screen
// manager, the screen table and the texts: the display layout.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// Reloads the display layout after a change of head layout class.
void scr_layout_reload(void);
// The screens' name-display flag: 1 while names are shown in place of unit numbers.
u32 scr_name_display(void);
