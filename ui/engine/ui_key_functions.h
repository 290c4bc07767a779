// ui/engine/ui_key_functions.h: what the engine knows of the programmable keys' configured
// functions and of its key sequences, as the key-press slots ask it.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

constexpr u16 UI_KEY_NO_FUNCTION = 0xFFFF;

// The instance of database 2 record 0x0F that configures programmable key index index, or
// UI_KEY_NO_FUNCTION when none does or database 2 is closed.
u16 ui_key_function(u32 index);
// Key code 1..22: 1 and the key's layout index (17..22 give 0..5, 1..10 give 6..15); 0 else.
u32 ui_key_index(u32 code, u32 *index);
// 1 when database 2 field 0x25200 is set and code is listed (1-based) in array field 0x25201.
u32 ui_key_listed(u32 code);
// 1 while the engine's key sequence state is not 0.
u32 ui_sequence_state_active(void);
// The key-done flag: set at the end of every key press the programmable functions handled.
u8 ui_key_is_done(void);
