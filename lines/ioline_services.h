// lines/ioline_services.h: the configurable lines' operations that the radio services call at
// their start and on the line-mode messages.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

void ioline_refresh_outputs(void);
// Nonzero when line function 24 is handled.
u32 ioline_check_line24(void);
void ioline_set_output_mode(u32 flag, u32 value);
void ioline_latch_flag(void);

// The function latch of user function 0: set (argument byte), cleared, and its status, 1 minus the
// latch (0 while it is set).
void ioline_fn_latch_set(u8 argument);
void ioline_fn_latch_clear(void);
u32 ioline_fn_latch_status(void);
// Toggles the output state of the lines' output function and reports it (0x1CCA).
void ioline_toggle_output_function(u32 argument);
