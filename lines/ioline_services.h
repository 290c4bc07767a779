// lines/ioline_services.h: the configurable lines' operations that the radio services call at
// their start and on the line-mode messages.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Drives every output line with its function's state (lines/ioline_out.cpp).
void ioline_refresh_outputs(void);
// Nonzero when line function 24 is handled.
u32 ioline_check_line24(void);
// The user toggle: (1 pressed or 0 released, its byte is not 0), and the mark that the toggle
// output is in use; kept until restart.
void ioline_set_output_mode(u32 flag, u32 value);
void ioline_latch_flag(void);
u8 ioline_output_mode(void);
u8 ioline_output_mode_value(void);
u8 ioline_latch_flag_set(void);

