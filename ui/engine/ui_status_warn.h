// ui/engine/ui_status_warn.h: the engine's status warnings and activity alerts as the home screen
// and the head redraw use them.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

// The UI text of the first status warning to show, 0 when none; *reminder the warning's reminder
// code.
u32 ui_status_warning_text(u32 *reminder);
void ui_status_warnings_unmark(void);  // the shown warnings are taken
// The activity alert of a head's reported activity, and its end.
void ui_activity_alerts_start(u32 param);
void ui_activity_alerts_end(void);
// Event 56 posted at once and then every 3 s until stopped (the home screen's call events); the
// start marks a pending event 57, which the stop of event 91 gives when configured.
void ui_post_event_56(void);
void ui_event57_mark(void);
void ui_event57_unmark(void);
u8 ui_event57_marked(void);
// The radio side's activity warnings and notice.
void ui_activity_warning_1(void);
void ui_activity_warning_2(void);
void ui_activity_notice(void);

// The status warnings' show and clear requests (ids 7, 8, 10, 11, 13, 14) of the notice command.
void ui_status_warning_request(u32 id, u8 on);

// The three-way alert state: UI event 54, 55 or 56 started (the others stopped) with its notice,
// or all three stopped.
void ui_alert_state_54(void);
void ui_alert_state_55(void);
void ui_alert_state_56(u32 value);
void ui_alert_state_off(void);
u8 ui_alert_state_56_on(void);
