// ui/screens/scr_timing.h: the screens' idle reminder, as the home screen drives it.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

void scr_reminder_set(u32 code);     // the UI event of the idle reminder; 205: none
void scr_reminder_enable(u32 on);
void scr_reminder_key(void);         // a key rearms the reminder
u32 scr_reminder_code(void);
