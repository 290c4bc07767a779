// services/p25app_scan.h: the P25 application's trunked scan, which takes the scan engine
// commands of the user functions while a trunked scan list is served.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

void p25app_scan_cmd_a(void);  // nuisance delete
void p25app_scan_cmd_b(void);  // hold
void p25app_scan_cmd_c(void);  // release
void p25app_scan_to_entry(u16 entry);
// 1 when the trunked scan's channel can be used.
int p25app_scan_channel_trunked(void);
