// services/p25app_scan.h: the P25 application's side of a trunked scan list: the scan engine
// commands of the user functions while such a list runs, and whether the scan's channel is a
// trunked one.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

void p25app_scan_cmd_a(void);  // nuisance delete
void p25app_scan_cmd_b(void);  // hold
void p25app_scan_cmd_c(void);  // release
void p25app_scan_to_entry(u16 entry);
// 1 when the P25 data mode is on and the scan engine's current channel is on a trunked network.
int p25app_scan_channel_trunked(void);
