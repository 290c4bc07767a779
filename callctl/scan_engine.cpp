// callctl/scan_engine.cpp
#include "callctl/scan_engine.h"

// MINIMAL BODY until the scan engine is built: it never scans.
u32 scan_in_state_4_or_5_unqualified(void) { return 0; }
// MINIMAL BODY until the scan engine and the vote scan are built: they never own the receiver.
u32 scan_owns_receiver(void) { return 0; }
u32 vote_owns_receiver(void) { return 0; }
u32 scan_is_active(void) { return 0; }
u32 scan_is_paused_any(void) { return 0; }
u32 scan_has_active_any(void) { return 0; }
