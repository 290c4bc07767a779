// ui/engine/ui_emerg.h: the engine's emergency state. The radio's emergency feature runs the
// emergency; the engine mirrors it from the emergency status message 0x1C89 (one state for the
// radio, one last command per control head) and drives the alerts, the head lamp, the status-bar
// indicators and the head arrangement from it. Its only requests back are the emergency request
// 0x1C88: cancel (2) from the power key, switch on (5) and off (6) from the emergency option.
//
// Calls: the engine task only; the confirmation timer's alarm only posts a deferred call.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The emergency state: 0 emergency, 1 silent emergency, 2 none.
enum : u32 { UI_EMERG_ON = 0, UI_EMERG_SILENT = 1, UI_EMERG_NONE = 2 };
constexpr u32 UI_EMERG_CHECK_MS = 500;  // the heads' confirmation of commands 4 and 5
// Emergency request actions (0x1C88).
constexpr u32 UI_EMERG_REQUEST_CANCEL = 2;
constexpr u32 UI_EMERG_REQUEST_ON = 5;
constexpr u32 UI_EMERG_REQUEST_OFF = 6;

void ui_emerg_status_message(const TaskMessage *message);  // 0x1C89
u8 ui_emerg_active(void);     // 1 while the state is 0 or 1
u8 ui_emerg_is_silent(void);  // 1 while the state is 1
u32 ui_emerg_state_get(void);
// The start-up report's emergency parameter (0 emergency, 1 silent, others none) presets the state.
void ui_emerg_preset_set(u32 value);
u8 ui_emerg_icon_flag_get(void);  // the emergency icon is wanted on the status bar
// The power key held during an emergency (modes 5 and 6, radio kind not 1).
void ui_emerg_power_key(void);
// The emergency option of a choice list: asks the radio side to switch the emergency.
void ui_emerg_option_set(u8 on);
void ui_emerg_clear(void);  // ends the emergency locally
void ui_emerg_reset_for_tests(void);
