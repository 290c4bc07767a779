// services/p25app_scan.cpp
#include "services/p25app_scan.h"

// MINIMAL BODY until the P25 application's trunked scan is built: no trunked scan runs, so its
// commands change nothing and its channel is never usable.
void p25app_scan_cmd_a(void) {}
void p25app_scan_cmd_b(void) {}
void p25app_scan_cmd_c(void) {}
void p25app_scan_to_entry(u16) {}
int p25app_scan_channel_trunked(void) { return 0; }
