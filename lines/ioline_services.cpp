// lines/ioline_services.cpp
#include "lines/ioline_services.h"

// MINIMAL BODY until the line modes are built: the outputs keep their state, function 24 is
// handled by the line module itself, and the output mode and latch flag are not kept.
void ioline_refresh_outputs(void) {}
u32 ioline_check_line24(void) { return 1; }
void ioline_set_output_mode(u32, u32) {}
void ioline_latch_flag(void) {}
