// radio_hw/active_sel.h: the active-selection register that the platform code keeps: the
// channel-list entry the radio serves, as the board's other code reads it.
//
// Calls: any task (one word, written whole).
#pragma once
#include "platform/types.h"

void plat_set_active_sel_id(u32 id);
u32 plat_get_active_sel_id(void);  // 0xFFFF until set
