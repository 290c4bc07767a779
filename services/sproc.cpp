// services/sproc.cpp
#include "services/sproc.h"

// MINIMAL BODY until the service procedure admission is built: no procedure runs, so none ends.
u32 sproc_cancel_all(u32) { return 0; }
// MINIMAL BODY until the service procedure admission is built: slot 1 never holds a request.
void sproc_slot1_progress(void) {}
// MINIMAL BODY until the service procedure admission is built: slot 1 is empty.
bool sproc_slot1_context(u8 *, u8 *) { return false; }
// MINIMAL BODY until the service procedure admission is built: no gate report is stored.
u32 sproc_gate_open(void) { return 0; }
