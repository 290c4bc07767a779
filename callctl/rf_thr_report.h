// callctl/rf_thr_report.h: the CP task's handler of the DSP's threshold report: it resets entry 2
// of the RF measurement statistics, stores the report (valid, state 1 on or 0 off) and tells the
// threshold observers.
//
// Calls: rf_thr_report_post from the DSP link's DSR (opcode 5, a big-endian u16 record);
// rf_thr_report_handle in the CP task, as the deferred call it posts (2-byte payload).
#pragma once
#include "platform/types.h"

constexpr u32 RF_THR_STATS_ENTRY = 2;  // RF_STATS_SQUELCH

// Posts the record's state (host order) to the CP task's rf_thr_report_handle.
void rf_thr_report_post(const u8 *record, u32 size);
// payload: a u16 state, 1 = on; any other value is off.
void rf_thr_report_handle(void *payload);
