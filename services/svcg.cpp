// services/svcg.cpp: the talkaround service.
#include "services/svcg.h"

// MINIMAL BODY until the talkaround service is built: talkaround is never on.
u8 svcg_active_on_channel(u16) { return 0; }
void svcg_reset(void) {}
void svcg_on_activation(void) {}
void svcg_on_activity(u32) {}
void svcg_start_on_channel(u32, u16) {}
