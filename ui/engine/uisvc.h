// ui/engine/uisvc.h: the engine's UI services that the mode operations call: the UI message
// handlers' state, the backlight, the display level, the start-up alert, the input reports and
// the key-23 holder.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Engine start.
void uisvc_mirrors_reset(void);
void uisvc_notice_flag_reset(void);
void uisvc_board_inputs_load(void);
void uisvc_settings_load(void);

// The UI message handlers the base message operation calls (0x1C08, 0x1C96, 0x1CA3, 0x1CA4,
// 0x1CA6, 0x1CB7, 0x1CB9, 0x1D12, 0x1D13, 0x1D15), by id.
void uisvc_handle_message(const TaskMessage *message);
u8 uisvc_1d12_state(void);
void uisvc_version_summary_request(const TaskMessage *message);  // 0x1CC2

// Backlight.
void uisvc_backlight_auto_on(void);
void uisvc_backlight_wake(u8 on);
u8 uisvc_backlight_auto_flag(void);
void uisvc_backlight_hold(void);
void uisvc_backlight_release(void);

// Start of operation.
void uisvc_level_apply(void);
void uisvc_startup_alert(void);

// Inputs and keys.
// Sends the input report 0x1C71 (28 bytes: kind at 12, state at 16, value at 20, node at 24) to
// the PERS task unless it equals the last one sent.
void uisvc_input_report(u32 kind, u32 value, u32 state, u32 node);
void uisvc_key23_set(u32 node, u32 down);

// Call state of the UI message handlers.
u32 ui_radio_state_is_2(void);
u32 ui_radio_state_busy(void);
u32 uisvc_call_in_progress(void);
u32 ui_call_status_is_5(void);
void ui_call_control_3(void);
void uisvc_call_display_reset(void);

// 0x1CC1 (20 bytes: a at 12, b at 16) to the PERS task.
void uisvc_send_1cc1(u32 a, u32 b);
