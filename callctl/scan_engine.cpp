// callctl/scan_engine.cpp
#include "callctl/scan_engine.h"

// MINIMAL BODY until the scan engine is built: it never scans.
u32 scan_in_state_4_or_5_unqualified(void) { return 0; }
