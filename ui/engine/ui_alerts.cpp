// ui/engine/ui_alerts.cpp
#include "ui/engine/ui_alerts.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"

// MINIMAL BODY until the radio-state alerts are built: no dialog shows the name.
void ui_show_head_name(void) {}

// MINIMAL BODY until the radio-state alerts are built: the event only, no notice.
void ui_alert_174_on(u32 value, u8 start) { UiPostEvent(start, 174, value); }

// MINIMAL BODY until the radio-state alerts are built: the event only, no notice.
void ui_alert_174_off(void) { UiPostEvent(0, 174, 0); }

// MINIMAL BODY until the radio-state alerts are built: the event only, no notice.
void ui_alert_172_on(void) { UiPostEvent(1, 172, 0); }

// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_post_event_111(void) { UiPostEvent(1, 111, 0); }
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice.
void ui_alert_56_134(void) { UiPostEvent(1, 56, 0); }
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice.
void ui_alert_0_136(void) { UiPostEvent(1, 0, 0); }
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice.
void ui_alert_0_109(void) { UiPostEvent(1, 0, 0); }
// MINIMAL BODY until the radio-state alerts are built: event 0 stopped, event 2 started, no notice.
void ui_alert_2_108(void) {
    UiPostEvent(0, 0, 0);
    UiPostEvent(1, 2, 0);
}

// MINIMAL BODY until the radio-state alerts are built: the event alone (no notice, no lamp, no
// status-bar icon).
void ui_alert_43_on(u32, u32 value, u8) {
    if (ui_get_mode() == UI_MODE_NORMAL) {
        UiPostEvent(1, 43, value);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_alert_37_on(u32, u32 value, u8 flag, u8) {
    if (flag != 0) {
        UiPostEvent(1, 37, value);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_alert_51_on(u32 reason, u32 value, u8 flag, u8) {
    if (flag != 0 && reason == 1) {
        UiPostEvent(1, 51, value);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_alert_49_on(u32, u32 value, u8) { UiPostEvent(1, 49, value); }
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_alert_119_on(u32, u32 value, u8) { UiPostEvent(1, 119, value); }
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_alert_122_on(u32, u32 value, u8) { UiPostEvent(1, 122, value); }
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_alert_124_on(u32 reason, u32 value, u8) {
    if (reason == 1) {
        UiPostEvent(1, 124, value);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_alert_83_on(u32, u32 value, u8) { UiPostEvent(1, 83, value); }
// MINIMAL BODY until the radio-state alerts are built: the request mark is never set.
u8 ui_alert_83_mark_state(void) { return 0; }
void ui_alert_178_on(u8 node, u8 flag) {
    UiPostEvent(1, 178, flag != 0 ? 0 : 1);
    ui_lamp_on(UI_ALERT_178_LAMP, node);
}
void ui_alert_178_off(u8 node, u8 flag) {
    UiPostEvent(0, 178, flag != 0 ? 0 : 1);
    ui_lamp_off(UI_ALERT_178_LAMP, node);
}
// MINIMAL BODY until the radio-state alerts are built: the event alone, no notice.
void ui_alert_172_off(void) { UiPostEvent(0, 172, 0); }
// MINIMAL BODY until the radio-state alerts are built: event 102 alone, no notice.
void ui_alert_by_type(u32 type, u32) {
    if (type != 3) {
        UiPostEvent(1, 102, 0);
    }
}
// MINIMAL BODY until the radio-state alerts are built: the event alone.
void ui_post_event_code133b(void) { UiPostEvent(1, 133, 0); }
void ui_post_event_91(u32 value) { UiPostEvent(1, 91, value); }
void ui_post_event_4(u32 value) { UiPostEvent(1, 4, value); }
// MINIMAL BODY until the text dialog and the status bar are built: nothing shows.
void ui_show_text_71(u32) {}
// MINIMAL BODY until the radio-state alerts are built: there is no summary.
void ui_alert_summary_refresh(void) {}
