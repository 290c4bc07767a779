// ui/engine/ui_battery.h: the engine's mirror of the radio side's battery report (UI message
// 0x1C6F), the bar count derived from it with hysteresis, the low-battery alert (event 134) and
// the announcement of a change of the power source (notices 282 and 283 with event 133).
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UI_BATTERY_MESSAGE_BYTES = 27;  // through the flag at offset 26

// Handler of 0x1C6F: copies the report, follows the level (a drop at once, a rise only past 5),
// restarts the low-battery alert while its condition holds and announces the power source.
void ui_battery_message(const TaskMessage *message);
void ui_battery_reset(void);  // the mirror as at start (tests)
// The bar count of a shown level: 4 above 80, 3 above 20, 2 above 4, else 1.
u32 ui_bat_bars_of(u8 shown_level);

u8 ui_bat_source(void);  // not 0: external power
u8 ui_bat_flag24(void);
u8 ui_bat_flag25(void);
u8 ui_bat_flag26(void);
u32 ui_bat_word0(void);
u32 ui_bat_word1(void);
u8 ui_bat_level(void);   // the raw level (percent)
u32 ui_bat_bars(void);   // 1..4 once a report came; 0 before
u16 ui_bat_half(void);

// What the status bar's battery indicator reads of the mirror, one row per indicator input:
//   present flag    a report came: the bar count (from the level at offset 23) is not 0
//   level           the bar count, 1..4 (the level at offset 23, with the hysteresis)
//   external power  the power-source byte at offset 22 is not 0
//   low flag        the flag at offset 24 is not 0
struct UiBatteryIndicator {
    u8 present;
    u32 level;
    u8 external;
    u8 low;
};
UiBatteryIndicator ui_bat_indicator(void);
