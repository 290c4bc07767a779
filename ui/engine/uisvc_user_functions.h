// ui/engine/uisvc_user_functions.h: the UI services' steps that the user functions call and that
// no other component names: the radio mode toggles and starts, the plain toggles of user
// functions 28, 31 and 32, the availability query of user function 19 and the announcement
// service's calls.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"

void uisvc_mode_toggle(u32 mode);      // user function 4 (0 means 2)
void uisvc_mode_start(void);           // user function 7
void uisvc_user_toggle(u32 function);  // user functions 28, 31 and 32
u8 uisvc_function19_available(void);
u8 uisvc_announce_active(void);
void uisvc_announce_state(void);       // repeat, reset, announce if changed, announce with 0
void uisvc_announce_cancel(void);      // cancel the announcement and reset
void uisvc_announce_class(u32 tone_class, u32 value);
u8 uisvc_confirm_flag(void);
u32 uisvc_key_text_value(void);
