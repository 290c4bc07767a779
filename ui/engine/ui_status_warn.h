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
