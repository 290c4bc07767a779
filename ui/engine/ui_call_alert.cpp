// ui/engine/ui_call_alert.cpp
#include "ui/engine/ui_call_alert.h"

// MINIMAL BODY until the call alert timing is built: there is no reminder to restart.
void ui_reminder_restart(u8, u32) {}
