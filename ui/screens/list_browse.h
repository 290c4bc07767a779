// ui/screens/list_browse.h: the list browse of the user-interface screens, as other components
// read it.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// The u16 list item of the active browse; 0xFFFF when none.
u16 list_get_browsed_item(void);
