// ui/engine/ui_light.h: the backlight service. The user's mode (off, timed, on) and level (1 to
// 3) are kept in NV items 90 and 89 (u32, big-endian; written only on a change, at most once a
// minute each, and at power-down through the deferred writers' flush). In timed mode activity
// lights the panel and the time-out darkens it; lighting events hold it on while they last (a
// count); hold bits keep it off. The service computes a keypad, a display and a remote value and
// hands them to the keypad backlight, the display backlight and the remote backlight hook.
//
// Configuration (database 2): 0x22601 the mode when NV item 90 holds none (then written back),
// 0x22602 the time-out in seconds (below one second: 1000 ms), 0x22603 the level when NV item 89
// holds none (0 gives 1; without the database 2), 0x22618 event lighting (forced on in timed
// mode), 0x22619 key lighting.
//
// Calls: the UIMMI_ENGINE task (8); the timers post their expiry there.
#pragma once
#include "platform/types.h"

constexpr u32 UI_LIGHT_OFF = 0;
constexpr u32 UI_LIGHT_TIMED = 1;
constexpr u32 UI_LIGHT_ON = 2;

constexpr u32 UI_LIGHT_NV_LEVEL = 89;
constexpr u32 UI_LIGHT_NV_MODE = 90;
constexpr u32 UI_LIGHT_FIELD_MODE = 0x22601;
constexpr u32 UI_LIGHT_FIELD_TIMEOUT = 0x22602;
constexpr u32 UI_LIGHT_FIELD_LEVEL = 0x22603;
constexpr u32 UI_LIGHT_FIELD_EVENT_LIGHTING = 0x22618;
constexpr u32 UI_LIGHT_FIELD_KEY_LIGHTING = 0x22619;
constexpr u32 UI_LIGHT_STEP_MS = 100;  // the step timer: the levels are applied again when it ends

// While the service is on, starts its step timer (the screens kick it once).
void ui_backlight_step_kick(void);

enum : s32 {
    UI_LIGHT_EVLOG_LEVEL_0 = 9370,  // levels applied with level 0: dark
};

void ui_light_init(void);   // engine start: the settings; waits for ui_light_start
void ui_light_start(void);  // lights by mode, applies a level given before
void ui_light_stop(void);   // dark, timers stopped
u8 ui_light_active(void);
u8 ui_light_lit(void);

void ui_light_set_mode(u32 mode);     // stored in NV item 90
void ui_light_toggle_mode(u32 mode);  // 0 means on: that mode or off, with its event and notice
void ui_light_select_mode(u32 code);  // the mode menu's codes: 84 timed, 85 on, others off
u32 ui_light_mode_code(void);         // 84, 85, or 1 for off
u32 ui_light_mode(void);
u32 ui_light_level(void);
u32 ui_light_min_level(void);
u32 ui_light_timeout_ms(void);
u32 ui_light_hold_bits(void);
// The values last computed for the keypad, the display and the remote head.
void ui_light_values(u32 *keypad, u32 *display, u32 *remote);

// Before the start the level waits for it (0 returned); else 0 counts as 1, the minimum level
// holds, the level shows when lit and, with save, goes to NV item 89 (1 returned).
u32 ui_light_set_level(u32 level, u8 save);
void ui_light_set_lit(u32 lit);
void ui_light_apply_levels(u32 lit, u32 level, u32 hold);

void ui_light_restart(u32 light);  // timed mode: lit (when light) and the time-out again
void ui_light_timed_restart(void);
void ui_light_wake(void);          // ui_light_restart with the event-lighting flag
void ui_light_wake_if_enabled(void);
u8 ui_light_event_lighting(void);
void ui_light_event_on(void);   // one more event holds the light on
void ui_light_event_off(void);  // one less; at none the time-out restarts
void ui_light_key_event(u32 pressed);
void ui_light_force_on(void);
void ui_light_suspend_timed(u32 bits);
void ui_light_hold(u32 bits);
void ui_light_release(u32 bits, u32 relight);
void ui_light_override(u32 level);
void ui_light_override_end(void);
// While the backlight is on, sets the keypad backlight again (a remote head's keys appeared).
void ui_light_reapply_keypad(void);
void ui_light_on_timeout(void);          // the time-out's expiry, in task 8
void ui_light_apply_display_call(void);  // the second timer's expiry, in task 8

void ui_light_reset_for_tests(void);
u16 ui_light_event_count(void);  // the lighting events holding the light on now
