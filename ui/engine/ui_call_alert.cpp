// ui/engine/ui_call_alert.cpp
#include "ui/engine/ui_call_alert.h"

#include "ui/engine/uimsg_alert.h"

// MINIMAL BODY until the call alert timing is built: there is no reminder to restart.
void ui_reminder_restart(u8, u32) {}

// MINIMAL BODY until the call alert timing is built: there are no cues and no timer.
void ui_call_cues_stop(void) {}
void ui_call_timer_start(void) {}
void ui_call_timer_stop(void) {}
void ui_call_timer_reset(void) {}
u8 ui_call_display_ready(void) { return 0; }

void ui_call_output_update(u32) { ui_alert_hold_update(); }

// MINIMAL BODY until the call alert timing is built: there is no call alert to end.
void ui_call_alert_end(void) {}
