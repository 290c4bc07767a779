// ui/engine/ui_activity.h: the activity masks. Screens and engine operations mark by bits that
// they need the radio side's activity service; the radio side is told (0x1C71 type 5, sub-type 3)
// only when the first bit is set and when the last is cleared. Pending bits hold the "on" back.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

void ui_activity_set(u32 bits);
void ui_activity_clear(u32 bits, u32 keep_pending);
void ui_activity_pending_set(u32 bits);
void ui_activity_pending_clear(u32 bits);
void ui_activity_release_all(void);   // bits 0x201 cleared, then the done notice
void ui_activity_done_notify(void);   // 0x8026 (one byte 0) to the engine's task
u16 ui_activity_mask(void);
u16 ui_activity_pending(void);
void ui_activity_reset(void);         // engine start: both masks 0
