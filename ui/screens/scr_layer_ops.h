// ui/screens/scr_layer_ops.h: operations of the screen layer that the home screen calls: its
// handlers of UI messages the home screen hands on, the display timer, the display style, the
// pending close, the bars, the selection request 0x1C49, and the status-bar and position steps.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/screens/status_bar.h"
#include "runtime/message.h"

struct PwWindow;

// Handlers of UI messages the home screen passes on.
void scr_handle_1c3f(u8 kind, const TaskMessage *message);  // the data from offset 16
u8 scr_handle_1c40(const TaskMessage *message);  // 1: the entry screen is to be announced again
void scr_open_requested(const TaskMessage *message);  // 0x8021: screen id and argument in it
void scr_shutdown_notice(u32 flag);                   // the unit shuts down

// The two-display arrangement (a remote head shows the screens while the local panel is dark): the
// screen layer remembers it; back to one display, the whole tree is drawn again.
void scr_dual_display_begin(u32 value);
void scr_single_display_return(u32 value);
u8 scr_two_displays(void);
void scr_display_restart(void);

// The display timer: flag 0 starts it (2,100 ms), else checks it. When it ends with no call in
// progress, the home screen's call texts or call title give way to its own lines.
void scr_display_timer(u32 flag);
void scr_style_toggle(void);      // toggles the style flag and hands it to the display styles
u8 scr_style_flag_toggled(void);  // the flag the last toggle gave
void scr_close_pending_set(void);  // closes the pending window and marks the close
u8 scr_close_pending_marked(void);
// The report flag byte that some screens set and clear.
u8 scr_report_flag(void);
void scr_set_report_flag(u8 value);
void scr_bars_restore(u32 value);  // hides the title bar and shows the status bar
void scr_switch_to_title_bar(void);  // hides the status bar and shows the title bar
void scr_hide_top_bars(void);        // hides both

// The request 0x1C49 for the current head's selection: owner the low 16 bits of its selection
// word, no text, a := value, kind 0.
void scr_request_for_selection(u32 code, u32 value, u32 c, u32 d);

// The screen layer's two call mark words, cleared by the UI call state machine.
void scr_call_marks_clear(void);
// The screens' waiting for a status preview: a screen waits from its request to the completion.
// Release answers 0 for a screen that does not wait, else ends its waiting and answers 1 (the
// preview is dropped); a null screen ends every screen's waiting and answers 1. A screen that
// cannot be noted (every place taken) is recorded and does not wait.
void scr_preview_wait(PwWindow *screen);
u8 scr_preview_release(PwWindow *screen);
constexpr s32 SCR_LAYER_EVLOG_PREVIEW_FULL = 2760;

// The screens' notice flag (the notice command's sub-commands 4 and 5).
void scr_notice_flag_set(u8 flag);
u8 scr_notice_flag(void);

// ---------------------------------------------------------------------------------------------
// For tests: the style flag 0, no call marks, no screen waiting for a preview.
void scr_layer_reset_for_tests(void);
