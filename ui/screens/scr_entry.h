// ui/screens/scr_entry.h: the digit entry screen's entry screen id, as the UI engine asks it.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

u16 scr_home_entry_id_get(void);  // the home screen's entry screen id
void scr_entry_announce(u16 screen_id);
