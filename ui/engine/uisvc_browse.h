// ui/engine/uisvc_browse.h: what the home screen's list browse tells the radio side, and the
// deferral of a browse action while the radio is busy.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

struct PwWindow;

// A browse list view was requested (window: the screen that browses).
void uisvc_browse_started(PwWindow *window);
// The browse notification to the radio side (0 a browse runs, 1 it is released).
void uimsg_browse_notify(u32 value);
// 0 while the UI radio state is idle; else the browse action is deferred, answers 1.
u8 uisvc_browse_defer(void);
// The browse hold: bits of a mask that keep the radio's selection while a browse list is shown.
void uisvc_browse_hold_set(u32 bits);
void uisvc_browse_hold_clear(u32 bits);
u32 uisvc_browse_hold_forget(u32 value);  // forgets the recorded selection value; answers value

// The current head's channel display object: the list flag allows the telephone list (screen
// 209), the dial flag the dial screen 208.
u8 uisvc_head_list_flag(void);
u8 uisvc_head_dial_flag(void);
// Releases the pending selection the window owns (null: none is named).
void ui_window_release(struct PwWindow *window);
