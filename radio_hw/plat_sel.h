// radio_hw/plat_sel.h: the radio's active selection, the 16-bit value that the services read.
//
// The selection comes from hook 1 when it is installed and answers nonzero (it fills the value),
// else from hook 2's result when installed, else from the value last stored.
// Calls: PERS task; plat_sel_init once at its start.
#pragma once
#include "platform/types.h"

using PlatSelHook1 = u32 (*)(u16 *value);
using PlatSelHook2 = u16 (*)(void);

u16 plat_get_active_sel_id(void);
void plat_set_active_sel_id(u16 value);
void plat_set_sel_hook1(PlatSelHook1 hook);
void plat_set_sel_hook2(PlatSelHook2 hook);
void plat_clear_sel_hook2(void);

// The PERS start: joins the PERS start-up listeners through add_listener (false: not joined,
// recorded) and clears both hooks. The PERS module owns the listener list, so system/ passes its
// registration in.
using PlatSelAddListener = bool (*)(void (*listener)(u32 value));
void plat_sel_init(PlatSelAddListener add_listener);

enum : s32 {
    PLAT_SEL_EVLOG_LISTENER = 67,  // the start-up listener could not be registered (0, 0)
};
