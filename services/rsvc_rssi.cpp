// services/rsvc_rssi.cpp
#include "services/rsvc_rssi.h"

// MINIMAL BODY until the signal-strength reports are built: no timers, no report.
void rsvc_rssi_init(void) {}
// MINIMAL BODY until the signal-strength reports are built: the flag is not kept.
void rsvc_rssi_set_flag0(u32) {}
