// services/rsvc_rssi.h: the signal-strength reports of the radio services.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Creates the RSSI timers and starts their 500 ms periodic report.
void rsvc_rssi_init(void);
// Sets (on 1) or clears bit 0 of the report flags (the UI's requests 0x2C35 and 0x2C36).
void rsvc_rssi_set_flag0(u32 on);
