// ui/engine/ui_call_alert.h: call alert and reminder timing per control head.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// Re-evaluates the call reminder of head index.
void ui_reminder_restart(u8 index, u32 restart);

// The call cues and the call timer of the call state machine.
void ui_call_cues_stop(void);     // the call cue timer, a pending cue and its event backlight
void ui_call_timer_start(void);   // the call timer, every 1000 ms
void ui_call_timer_stop(void);
void ui_call_timer_reset(void);   // the count cleared, the call display mode word 5
u8 ui_call_display_ready(void);   // the call display mode word is 0, 1 or 3
void ui_call_output_update(u32 state);  // recomputes the alert hold (the state is not read)
void ui_call_alert_end(void);  // the call alert of the current call ends
