// ui/engine/uisvc.h: the engine's UI services that the mode operations call: the UI message
// handlers' state, the backlight, the display level, the start-up alert, the input reports and
// the key-23 holder.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The display setting (UI message 0x1C08, byte at offset 12): the last setting received and
// whether one arrived since the last reset; the operation start resets both.
void uisvc_display_setting_message(const TaskMessage *message);
void uisvc_display_setting_reset(void);
u8 uisvc_display_setting_received(void);
u8 uisvc_display_setting(void);

// Backlight.
void uisvc_backlight_auto_on(void);
// LEDs by id 0..9: the board fits some of them (the HAL's indicator keys). Times are given in ms
// (the HAL counts 50 ms steps, rounded up); a duration of 0 lasts until turned off. LEDs the board
// does not fit are ignored; LED 6 stands for LEDs 7 and 8 together and is never driven itself.
void uisvc_led_init(void);
u8 uisvc_led_fitted(u32 id);
u8 uisvc_led_known(u32 id);
void uisvc_led_on(u32 id, u32 on_ms, u32 off_ms, u32 duration_ms);
void uisvc_led_off(u32 id);
void uisvc_backlight_always_on(void);  // on without its off timer
void uisvc_backlight_wake(u8 on);
u8 uisvc_backlight_auto_flag(void);
void uisvc_backlight_hold(void);
void uisvc_backlight_release(void);
// The backlight's off timer restarted with the stored wake flag (lit when it is set), while the
// backlight runs timed.
void uisvc_backlight_restart(void);

// Inputs and keys.
// Sends the input report 0x1C71 (28 bytes: kind at 12, state at 16, value at 20, node at 24) to
// the PERS task unless it equals the last one sent.
void uisvc_input_report(u32 kind, u32 value, u32 state, u32 node);
// The key-23 service: the head that holds key 23 (down), or nobody (UIMSG_NODE_NONE) once it
// is released.
void uisvc_key23_set(u32 node, u32 down);
u32 uisvc_key23_holder(void);
// While key 23 is held, its routing request would go to the HAL task again; this board's HAL
// takes no such request (no id of its table), so nothing is sent.
void uisvc_key23_route_refresh(void);
// Raises (on) or lowers the backlight hold count, only while the service's hold flag is set.
void uisvc_display_hold_if_enabled(u8 on);
// The display step when the panel returns to one display: the unit's own display shows the
// picture again at its level (the controller restarted with the display on); nothing on a unit
// without a display of its own. (ui/engine/uisvc_display.cpp)
void uisvc_display_reselect(void);

// The engine's on/off setting of choice list 13 (feature 28): kept here, 0 at start.
void uisvc_set_feature28(u8 on);
u8 uisvc_feature28(void);

// Call state of the UI message handlers.
u32 ui_radio_state_is_2(void);
u32 ui_radio_state_busy(void);
// The call-display mode (0 at start): setting it stops the call alert, starts (a mode) or stops
// (0) the call display's timer on a current head of type 1, and resets the call display; the reset
// sets a mode that is not 0 back to 0 that way.
void uisvc_call_display_reset(void);
void uisvc_call_display_mode(u32 mode);
u32 uisvc_call_display_mode_get(void);
// The current head's two-way state (0, 1 or 2), kept and reported.

// 0x1CC1 (20 bytes: a at 12, b at 16) to the PERS task.
void uisvc_send_1cc1(u32 a, u32 b);
// 0x1CBE and 0x1D18 (16 bytes: value at 12) to the PERS task.
void uimsg_send_1cbe(u32 value);
void uimsg_send_1d18(u32 value);
// 0x1C64 (24 bytes: a at 12, b at 16, byte 0 at 20) to the PERS task.
void uimsg_send_1c64(u32 a, u32 b);
// The identity request 0x1C7C (16 bytes: item at 12, the own node at both ends, sub-address 0) to
// the PERS task; the 0x1C7D that answers it goes to the active screen.
void uimsg_send_identity_request(u32 item);
// The answer 0x1C16 (28 bytes) to the PERS task: owner at 12; with kind_flag 0 at 14, 1 at 16 and
// word at 20, without kind_flag 255 at 14, 2 at 16 and 4 at 20; question at 24 and answer at 25.
// Then one repaint is posted.
void uimsg_send_answer(u16 owner, u8 kind_flag, u8 question, u32 word, u8 answer);
// Dialog 71's switch: its text and its accept action only while it is set (clear at start).
u8 uisvc_dialog71_allowed(void);
void uisvc_dialog71_allow(u8 allowed);
// The information query 0x1CE5 (20 bytes: kind at 12, u16 0 at 16) to the PERS task.
void uisvc_info_request(u32 kind);

// The start of operation: the auxiliary output's reset (HAL 0x8808), the volume level's start
// (its settings load again at every head redraw).
void uisvc_aux_reset(void);
void uisvc_volume_init(void);

// The operation start and the normal mode.
void uisvc_backlight_force_off(u8 bits);
void uisvc_backlight_auto_off(void);
// Arms the key-press service for the programmable key of a slot (0..5): it then acts as a keypad
// key, unless it is part of the power-up code.
void uisvc_key_slot_arm(u32 slot);
// The current head's first dial-state flag (byte 15 of 0x1C46, in its channel display object), and
// whether keys 1 to 12 act during an emergency: that flag with the head's link state allowing it.
u8 uisvc_head_dial_flag_a(void);
u8 uisvc_head_keys_open(void);
u8 uisvc_key13_enabled(void);
u8 uisvc_function_keys_enabled(void);
u32 ui_radio_state_is_3(void);

// The current head's named entries (up to four, index 0..3; 6 is the special entry named by text
// 930): 1 and the name and type (1..5) when the entry exists.
u8 uisvc_head_entry(u32 index, char *name, u32 size, u32 *type);
// The current head's chosen entry (0..3), whether it offers the extra entry (7, text 929) and
// whether that extra entry is the chosen one.
u32 uisvc_head_entry_index(void);
u8 uisvc_head_extra_entry(void);
u8 uisvc_head_extra_chosen(void);
// The head's tests for its status indicator 52, and the indicator itself on a head node.
u8 uisvc_head_indicator_test(void);
u8 uisvc_head_indicator_test2(void);
// The engine's current level value in thousandths (the level gauges show it; above 1000 none).
u32 uisvc_level_value(void);
void uisvc_level_value_set(u32 thousandths);

// The state command's sub-command 27: the feature-98 state.
void uisvc_feat98_on_state(const TaskMessage *message);
// The power-down: the power-down screen's time is wanted when the message handlers' flag and
// the UI setting 0x2263B are both set.
void uisvc_powerdown_screen_flag_set(u8 on);
u8 uisvc_powerdown_screen_enabled(void);
// The head lamp: each switch records the state and asks the HAL task: 0x880A sets the
// indicator GPIO (lit), 0x880B clears it.
void uisvc_head_lamp_on(void);
void uisvc_head_lamp_off(void);
u8 uisvc_head_lamp_state(void);
// The key-press service's function-key flag: cleared while a code entry runs.
void uisvc_function_keys_set(u8 on);
