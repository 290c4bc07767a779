// callctl/rf_thr_report.h: the CP task's handler of the DSP's threshold report: it resets entry 2
// of the RF measurement statistics, stores the report (valid, state 1 on or 0 off) and tells the
// threshold observers.
//
// Calls: the CP task, as the deferred call the DSP's opcode 5 handler posts (2-byte payload).
#pragma once
#include "platform/types.h"

constexpr u32 RF_THR_STATS_ENTRY = 2;

// payload: a u16 state, 1 = on; any other value is off.
void rf_thr_report_handle(void *payload);
