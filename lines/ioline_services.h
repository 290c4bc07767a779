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

