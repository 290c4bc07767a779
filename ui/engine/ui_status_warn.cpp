// ui/engine/ui_status_warn.cpp
#include "ui/engine/ui_status_warn.h"

#include "ui/engine/ui_event.h"
#include "ui/screens/scr_messages.h"

// MINIMAL BODY until the status warnings are built: there is no warning to show.
u32 ui_status_warning_text(u32 *reminder) {
    if (reminder != nullptr) {
        *reminder = 0;
    }
    return 0;
}
// MINIMAL BODY until the status warnings are built: nothing is marked.
void ui_status_warnings_unmark(void) {}
// MINIMAL BODY until the activity alerts are built: no alert sounds.
void ui_activity_alerts_start(u32) {}
// MINIMAL BODY until the activity alerts are built: no alert sounds.
void ui_activity_alerts_end(void) {}
// MINIMAL BODY until the activity warnings are built: no warning or notice is given.
void ui_activity_warning_1(void) {}
// MINIMAL BODY until the activity warnings are built: no warning or notice is given.
void ui_activity_warning_2(void) {}
// MINIMAL BODY until the activity warnings are built: no warning or notice is given.
void ui_activity_notice(void) {}
// MINIMAL BODY until the status warnings are built: no warning is raised or cleared.
void ui_status_warning_request(u32, u8) {}

namespace {
u8 g_alert_state_56;
}  // namespace

void ui_alert_state_54(void) {
    g_alert_state_56 = 0;
    UiPostEvent(0, 55, 0);
    UiPostEvent(0, 56, 0);
    UiPostEvent(1, 54, 0);
    ShowTimedNotice(55);
}
void ui_alert_state_55(void) {
    g_alert_state_56 = 0;
    UiPostEvent(0, 54, 0);
    UiPostEvent(0, 56, 0);
    UiPostEvent(1, 55, 0);
    ShowTimedNotice(139);
}
void ui_alert_state_56(u32 value) {
    g_alert_state_56 = 1;
    UiPostEvent(0, 54, value);
    UiPostEvent(0, 55, value);
    UiPostEvent(1, 56, value);
    ShowTimedNotice(135);
}
void ui_alert_state_off(void) {
    g_alert_state_56 = 0;
    UiPostEvent(0, 55, 0);
    UiPostEvent(0, 54, 0);
    UiPostEvent(0, 56, 0);
}
u8 ui_alert_state_56_on(void) { return g_alert_state_56; }
