// ui/engine/ui_settings.h: the five user settings the engine keeps (NV items 91 to 95, each with a
// configuration default), the UI-ready flag, and two UI feature switches read at engine start.
//
// Setting 91: NV 91 (4 bytes), default field 0x22605; setting 92: NV 92 (1 byte), default field
// 0x22606 not 0; setting 93: NV 93 (4 bytes), default field 0x22607, stored 0, 1 or 2 (2 follows
// setting 91); setting A: NV 94 (1 byte), default field 0x22609; setting B: NV 95 (1 byte),
// default field 0x22608. A closed database gives 0, 1, 0, 0, 0.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"

constexpr u32 UI_NV_SETTING_91 = 91;
constexpr u32 UI_NV_SETTING_92 = 92;
constexpr u32 UI_NV_SETTING_93 = 93;
constexpr u32 UI_NV_SETTING_A = 94;
constexpr u32 UI_NV_SETTING_B = 95;

// Loads (engine start and the start of operation).
void ui_setting91_load(void);     // also sets the UI-ready flag
void ui_setting92_93_load(void);  // posts UI events 41, 42 and 39 with the loaded states, silent
void ui_setting_a_load(void);
void ui_setting_b_load(void);
// The two UI feature switches, fields 0x25303 (A) and 0x25302 (B); 1 when the database is closed.
void ui_cfg_flags_load(void);

u32 ui_setting91(void);
u8 ui_setting92(void);
u32 ui_setting93(void);         // the effective value
u32 ui_setting93_stored(void);  // 0, 1 or 2
u8 ui_setting_a(void);
u8 ui_setting_b(void);
u8 ui_ready(void);
u8 ui_cfg_flag_a(void);
u8 ui_cfg_flag_b(void);

// Setters and toggles. Every change is reported (0x1CA1) and posted as its UI events; a change
// the user made (reason 1 for A and B) shows its notice. Each item is written on a change, at most
// once a minute, and at power-down through the NV flush. A value outside a setting's range is
// recorded (UI_SETTINGS_EVLOG_RANGE) and not reported.
void ui_setting91_set(u32 value);
void ui_setting92_set(u8 value, u32 event_value);
void ui_setting93_set(u32 value);  // 0, 1, or 2 to follow setting 91
void ui_setting_a_set(u32 reason, u8 on);
void ui_setting_b_set(u8 from_load, u32 reason, u8 on);
void ui_setting91_toggle(void);
void ui_setting92_toggle(void);
void ui_setting93_step(void);  // the effective value 0 becomes 1 and 1 becomes 0
void ui_setting_a_toggle(u32 reason);
void ui_setting_b_toggle(u32 reason);
enum : s32 {
    UI_SETTINGS_EVLOG_RANGE = 9651,  // (setting, value): a value outside the setting's range
};
// For tests: the settings as before the loads; the NV writer's spacing forgotten.
void ui_settings_reset_for_tests(void);

void ui_ready_set(void);    // ready, change code 4
void ui_ready_clear(void);  // not ready, change code 5, and the stop request of tone 205
// The change report 0x1CA1 (16 bytes, u32 code at 12) to the PERS task.
void ui_send_setting_change(u32 code);
// Steps of switching to two displays and back to one.
void ui_dual_display_quiet(void);
void ui_dual_display_resume(void);
// The radio side's hold of the engine (0x1C0B kind 5): quiet while on, resumed when off; a
// current head of type 1 is not held.
void ui_engine_hold(u8 on);
// The power-off presentation: indicators cleared, backlight off, the services' power-down step
// and UI event 14. Answers 1.
u32 ui_power_off_presentation(void);
