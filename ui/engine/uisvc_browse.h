// ui/engine/uisvc_browse.h: the engine's side of the home screen's list browse: the deferral of a
// browse action while the radio is busy, the browse hold kept while a browse list is shown, the
// current head's list and dial flags, and the release of a window's pending selection.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

struct PwWindow;

// 0 while the UI radio state is idle; otherwise the browse action waits (the browse sends it when
// the radio reports its state again, 0x1C14) and the answer is 1.
u8 uisvc_browse_defer(void);

// The browse hold: bits of a mask kept while a browse list is shown. Clearing bit 1 while it is
// set starts the 1,200 ms hold timer and, when bit 0 is cleared with it, first records the
// current head's selection value.
constexpr u32 UISVC_BROWSE_HOLD_MS = 1200;
void uisvc_browse_hold_set(u32 bits);
void uisvc_browse_hold_clear(u32 bits);
u32 uisvc_browse_hold_forget(u32 value);  // forgets the recorded selection value; answers value
u32 uisvc_browse_hold_bits(void);
u8 uisvc_browse_hold_timer_running(void);
u32 uisvc_browse_hold_value(void);  // the recorded selection value, 0xFFFFFFFF when none

// The current head's channel display object: the list flag allows the telephone list (screen
// 209), the dial flag the dial screen 208.
u8 uisvc_head_list_flag(void);
u8 uisvc_head_dial_flag(void);

// Releases the window's selection ownership (null: the whole active chain's); when that
// succeeds, the engine's pending selection request is ended too.
void ui_window_release(PwWindow *window);

// Engine start: no bit held, no value recorded, the hold timer stopped.
void uisvc_browse_reset(void);
