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
