// ui/engine/ui_util.h: engine utility services: the refresh tick (asks for a refresh of the active
// screen, at most one 0x8026 at the start and one at the end of each 100 ms window, however many
// ask) and the busy mask.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UI_MSG_REFRESH_TICK = 0x8026;  // one byte 0, to task 8
constexpr u32 UI_REFRESH_WINDOW_MS = 100;

void ui_refresh_tick(void);

u32 ui_busy_any(void);  // 1 while a bit of the busy mask is set
// Sets (on) or clears busy bits; when the last bit clears, selector 1 is evaluated again.
void ui_busy_set(u8 on, u32 bits);

// The activity report 0x1C72 (sub-event at 16: 0 ends, 1 starts with the parameter at 12, 2 to 5
// raise warnings and notices), and its end and start steps that the head redraw uses too.
void ui_on_activity_message(const TaskMessage *msg);
void ui_activity_end(void);
void ui_activity_start(u8 parameter);

// 0x1C83 (a radio kind other than 1): when valid (byte 20), the signal indicator is refreshed;
// flags bit 0 (byte 39) starts or stops event 91 by the current head's call and operating state;
// flags bit 1 holds the display and suppresses the screen reminder until it clears.
void ui_on_1c83(const TaskMessage *msg);

// 0x1C80 with result 1 (a request refused): the refusal notice 78, unless the message went to
// sub-address 1 or its code is 2.
void ui_on_1c80_refused(const TaskMessage *msg);
