// instrumentation/instr.cpp
#include "instrumentation/instr.h"

// MINIMAL BODY until instrumentation/ is built: there is no test mode, so nothing is forwarded.
void instr_input_hook(u32 function, u32 level, u32 p1, u32 p2) {}
