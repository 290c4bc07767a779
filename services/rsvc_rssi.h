// services/rsvc_rssi.h: the signal-strength reports of the radio services.
//
// Calls: the PERS task.
#pragma once

// Creates the RSSI timers and starts their 500 ms periodic report.
void rsvc_rssi_init(void);
