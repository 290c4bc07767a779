// ui/engine/ui_alerts.h: the radio-state alerts: one UI event with its notice each.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

void ui_show_head_name(void);             // the current head's name, or notice 261
void ui_alert_174_on(u32 value, u8 start);  // head arrangement 2 (notice 255)
void ui_alert_174_off(void);                // notice 256
void ui_alert_172_on(void);                 // head arrangement 1 (notice 257)
void ui_post_event_111(void);               // a key refused during an emergency
void ui_alert_56_134(void);                 // UI event 56 with notice 134
void ui_alert_0_136(void);                  // one display (notice 136)
void ui_alert_0_109(void);                  // two displays refused (notice 109)
void ui_alert_2_108(void);                  // back to one display (notice 108; stops event 0)
