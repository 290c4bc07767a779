// ui/engine/ui_key_functions.h: the programmable keys' presses and the user functions.
//
// A press of a programmable key in normal operation looks up what the configuration assigns to
// the key and the kind of press: a configured slot performs one of the engine's own user
// functions (action codes 1..54); a radio-assigned slot is forwarded to the radio side, and
// further programmable-key presses are ignored until the radio side answers with 0x1C79. The
// radio side asks for the same user functions by function code (table C).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

struct PwWindow;

constexpr u16 UI_KEY_NO_FUNCTION = 0xFFFF;
constexpr u32 UI_KEY_DOUBLE_PRESS_MS = 5000;

// Key code 1..22: 1 and the key's index (17 gives 0, 18..22 give 1..5, 1..10 give 6..15); 0 else.
u32 ui_key_index(u32 code, u32 *index);
// The record 0x20F instance of key index for the current head's type (and the type), or
// UI_KEY_NO_FUNCTION when database 2 is closed or none matches.
u16 ui_key_config_current(u32 key, u32 *head_type);
// 1 when database 2 field 0x25200 is set and code is listed (1-based) in array field 0x25201.
u32 ui_key_listed(u32 code);
// 1 while the engine's key sequence state is not 0.
u32 ui_sequence_state_active(void);

u32 ui_action_by_function(u32 function);  // table C: function code to action code (else 0)
void ui_key_action(u32 code, u32 kind);   // kind: the press kind 0..3 (the slot)
u32 ui_function_dispatch(u32 action, u32 arg);
void ui_function_by_code(u32 function);  // the radio side asks for a user function
void ui_key_send_first(u32 key);
void ui_key_open_screen(u32 function);
// The two-choice screen of function 49: choice 73 opens screen 275, 74 screen 385.
u32 ui_function49_choice(PwWindow *window, u32 value);
void ui_key_mark_done(void);
u8 ui_key_is_done(void);
void ui_key_forward_clear(void);  // 0x1C79
u8 ui_key_forwarded(void);
void ui_key_functions_reset(void);  // the marks as at engine start

