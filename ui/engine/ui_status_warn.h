// ui/engine/ui_status_warn.h: the engine's status warnings and activity alerts as the home screen
// and the head redraw use them.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

// Three status warnings, in priority order (show id, clear id, UI event, text): (10, 11, 191, 839),
// (7, 8, 189, 676), (13, 14, 190, 840). A warning is active from its show request until its clear
// request; the home screen shows the text of the first active one while it is marked shown.
// For the first active warning that is marked shown: its text, and its UI event into *code (may be
// null); otherwise 0 and 0.
u32 ui_status_warning_text(u32 *code);
// The text of the first active warning when it is not marked shown (pending), else 0.
u32 ui_status_warning_pending(void);
void ui_status_warnings_unmark(void);  // no warning is marked shown any more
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

// The status warnings' show and clear requests (ids 7, 8, 10, 11, 13, 14) of the notice command:
// a show id with on raises the warning; with on 0 it only opens the warning's dialog (146, 2.1 s),
// which starts the warning's UI event and stops it when destroyed; a clear id ends the warning.
void ui_status_warning_request(u32 id, u8 on);
struct PwWindow;
u32 ui_status_warning_dialog_proc(PwWindow *window, u32 code, u8 *io);

// The link alert of 0x1C70 (byte 20 set, the u32 at 16 its kind) and the indications of 0x1C9E
// (the kind at 12, the flag at 16). An indication kind the engine does not know is recorded
// (UI_STATUS_EVLOG_INDICATION_KIND, at most once a minute) and ignored.
struct TaskMessage;
void ui_link_alert(const TaskMessage *msg);
void ui_indication_message(const TaskMessage *msg);
enum : s32 {
    UI_STATUS_EVLOG_INDICATION_KIND = 9650,  // (kind, 0)
    UI_STATUS_EVLOG_NO_CONFIG = 9658,  // (field, 0): a link alert without database 2: event 56
};
// For tests: the warnings, the alert state and the event-57 mark as at the start.
void ui_status_warn_reset_for_tests(void);

// The three-way alert state: UI event 54, 55 or 56 started (the others stopped) with its notice,
// or all three stopped.
void ui_alert_state_54(void);
void ui_alert_state_55(void);
void ui_alert_state_56(u32 value);
void ui_alert_state_off(void);
u8 ui_alert_state_56_on(void);
