// ui/engine/ui_alerts.cpp
#include "ui/engine/ui_alerts.h"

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
