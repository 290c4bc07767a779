// lines/ioline_services.cpp
#include "lines/ioline_services.h"

#include "lines/ioline_func.h"

// Function 24 (select a channel) is handled when a line carries it: the channel comes from the
// line, and the radio services do not restore their home selection.
u32 ioline_check_line24(void) {
    u16 p1 = 0;
    u32 line = 0;
    return ioline_find_function(24, &p1, &line);
}

// MINIMAL BODY until the line modes are built: the outputs keep their state, and the output mode
// and latch flag are not kept.
void ioline_refresh_outputs(void) {}
void ioline_set_output_mode(u32, u32) {}
void ioline_latch_flag(void) {}
