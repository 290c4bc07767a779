// ui/engine/ui_countdown.h: the status countdown. The radio side reports running countdowns per
// head: 0x1D7F (u32 kind at 12, u8 start at 16: non-zero starts, 0 stops) and 0x1D80 (u8 count at
// 12, entries of 12 bytes from 16: u32 kind (0 none, 1..5), u32 total ms, u32 remaining ms). The
// engine shows the countdown that ends soonest as a progress value in thousandths (whole seconds
// left over whole seconds in all), UI event 130 for kinds 3..5 and, for some kinds, the countdown
// dialog; the home screen draws the value while ui_countdown_active holds.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UI_COUNTDOWN_EVENT = 130;
constexpr u32 UI_COUNTDOWN_FULL = 1000;
constexpr u32 UI_COUNTDOWN_ENTRY_BYTES = 12;

u32 ui_countdown_value_get(void);
u32 ui_countdown_kind_get(void);
void ui_countdown_clear(void);
u32 ui_countdown_has_event(u32 kind);    // kinds 3, 4, 5
u32 ui_countdown_uses_dialog(u32 kind);  // 3, 4: a head has lock d; 5: 1
u32 ui_countdown_is_shown(u32 kind);     // 1..4: a head has lock d; 5: 1
u32 ui_countdown_active(void);
void ui_countdown_start(u32 kind);  // nothing while a countdown is shown
void ui_countdown_stop(u32 kind);   // only the kind shown
void ui_countdown_update(void);
void ui_on_countdown_request(const TaskMessage *msg);  // 0x1D7F
void ui_on_countdown_report(const TaskMessage *msg);   // 0x1D80: from a registered head only
