// ui/engine/ui_alerts_calls.cpp: the alerts of the home screen's call events.
#include "ui/engine/ui_alerts.h"

#include "ui/engine/ui_event.h"
#include "ui/screens/scr_messages.h"

void ui_post_event_103(void) { UiPostEvent(1, 103, 0); }
void ui_notice_143(void) { ShowTimedNotice(143); }
void ui_alert_56_131(void) {
    UiPostEvent(1, 56, 0);
    ShowTimedNotice(131);
}
