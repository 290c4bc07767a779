// services/msgtr.cpp
#include "services/msgtr.h"

// MINIMAL BODY until the radio services' message transport is built: nothing is prepared and no
// request is sent (the sender ends it as failed).
void msgtr_prepare(void) {}
u8 msgtr_send(u32, u32, u32, const char *, u32) { return 0; }
