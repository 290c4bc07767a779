// ui/engine/uisvc_choice.h: the engine's settings that only the choice lists set and read: the
// select mode of list kind 14 and the five options of list kinds 49 to 53 (kept in RAM; a start
// begins with none chosen), and the two enabling flags of the menu entries of function 178.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

void uisvc_select_mode_a(u32 mode);
u32 uisvc_select_mode_a_value(void);
void uisvc_set_option_a(u32 value);
void uisvc_set_option_b(u32 value);
void uisvc_set_option_c(u32 value);
void uisvc_set_option_d(u32 value);
void uisvc_set_option_e(u32 value);
// The value last chosen for option 0 (a) to 4 (e); 0 while none was chosen.
u32 uisvc_option_value(u32 which);

// The menu gate: a menu entry of function code 178 opens only while one of the engine's two
// enabling flags for it is set (both are set at start).
void uisvc_menu_gate_set(u32 which, u8 on);  // which: 0 or 1
u8 uisvc_menu_gate_open(void);

