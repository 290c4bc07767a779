// radio_hw/active_sel.h: the active-selection register that the platform code keeps: the
// channel-list entry the radio serves, as the board's other code reads it.
//
// The selection comes from hook 1 when it is installed and answers nonzero (it fills the value),
// else from hook 2's result when installed, else from the value last stored.
//
// Calls: any task (one word, written whole); the hooks run in the caller's task (the PERS task
// installs them and is the one that reads).
#pragma once
#include "platform/types.h"

using PlatSelHook1 = u32 (*)(u16 *value);
using PlatSelHook2 = u16 (*)(void);

void plat_set_active_sel_id(u32 id);
u32 plat_get_active_sel_id(void);  // 0xFFFF until set
void plat_set_sel_hook1(PlatSelHook1 hook);
void plat_set_sel_hook2(PlatSelHook2 hook);
void plat_clear_sel_hook2(void);
