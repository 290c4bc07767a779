// services/rsvc_rssi.h: the signal-strength reports of the radio services: the status item
// "RSSI" (UI message 0x1C83: kind 0 at 12, 1 at 16, 1 at 20, the strength / 10 (truncated
// towards zero, signed) at 22, the label from 24, the RF status byte at 39, the report flags at
// 45) every 500 ms, and 50 ms after a change of a report flag (bit 0: the UI asked for the
// reports; bit 1: the receive-audio gate is open), the periodic cadence then counting from it.
//
// Calls: the PERS task, except rsvc_rssi_gate_client (the receive-audio gate's task), which posts
// to it; the timers post their expiry to it.
#pragma once
#include "platform/types.h"

constexpr char RSVC_RSSI_LABEL[] = "RSSI";

// Creates the RSSI timers, registers with the receive-audio gate and starts the 500 ms report.
void rsvc_rssi_init(void);
// Sets (on 1) or clears bit 0 of the report flags (the UI's requests 0x2C35 and 0x2C36).
void rsvc_rssi_set_flag0(u32 on);
void rsvc_rssi_gate_client(const u32 *state);
void rsvc_rssi_gate_update(u32 value);  // bit 1 := (value is 1)
void rsvc_rssi_prompt(void);            // a report 50 ms from now, unless one is due already
void rsvc_rssi_report(void);            // the report, now
u8 rsvc_rssi_flags(void);
s16 rsvc_rssi_shown(s16 strength);  // tenths of a dBm to dBm, truncated towards zero
