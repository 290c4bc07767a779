// ui/engine/ui_alerts_off.cpp: the off halves and message reactions of the head features' alerts.
#include "ui/engine/ui_alerts.h"

#include "ui/engine/ui_event.h"
#include "ui/screens/scr_messages.h"

// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice, no lamp.
void ui_alert_124_off(u32, u32 value, u8) { UiPostEvent(0, 124, value); }
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice, no lamp.
void ui_alert_49_off(u32, u32 value, u8) { UiPostEvent(0, 49, value); }
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice, no lamp.
void ui_alert_51_off(u32 reason, u32 value, u8 flag, u8) {
    if (flag != 0 && reason == 1) {
        UiPostEvent(0, 51, value);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice, no lamp.
void ui_alert_119_off(u32, u32 value, u8) { UiPostEvent(0, 119, value); }
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice, no lamp.
void ui_alert_43_off(u32, u32 value, u8) { UiPostEvent(0, 43, value); }
// MINIMAL BODY until the radio-state alerts are built: the event and its notice.
void ui_alert_53_a(u8 flag) {
    if (flag != 0) {
        UiPostEvent(1, 53, 0);
        ShowTimedNotice(252);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the event and its notice.
void ui_alert_53_b(u8 flag) {
    if (flag != 0) {
        UiPostEvent(1, 53, 0);
        ShowTimedNotice(336);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the message changes nothing.
void ui_alert_37_message(const TaskMessage *) {}
// MINIMAL BODY until the radio-state alerts are built: the message changes nothing.
void ui_alert_86_message(const TaskMessage *) {}
// MINIMAL BODY until the radio-state alerts are built: the message changes nothing.
void ui_alert_176_message(const TaskMessage *) {}
// MINIMAL BODY until the radio-state alerts are built: the message changes nothing.
void ui_alert_83_message(const TaskMessage *) {}
// MINIMAL BODY until the radio-state alerts are built: the message changes nothing.
void ui_alert_34_message(const TaskMessage *) {}
