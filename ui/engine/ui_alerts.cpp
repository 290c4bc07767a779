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
