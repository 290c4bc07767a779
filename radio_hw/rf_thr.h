// radio_hw/rf_thr.h: RF control's threshold report from the DSP (valid flag and on/off state),
// its observers, and the RF measurement statistics the report resets.
//
// Calls: the report words are written by the CP task's handler and read from any task.
#pragma once
#include "platform/types.h"

constexpr u32 RF_THR_OBSERVERS_MAX = 4;
constexpr u32 RF_STATS_ENTRIES = 4;

struct RfThrReport {
    u8 valid;
    u8 state;  // 1 on, 0 off
};

// The report words, owned by RF control.
RfThrReport *rf_thr_report_words(void);
// A copy of the report.
RfThrReport rf_thr_report_get(void);
// Resets entry n of the RF measurement statistics.
void rf_stats_reset(u32 entry);
// Adds an observer (at most four); each is called with a pointer to the state byte.
using RfThrObserverFn = void (*)(const u8 *state);
void rf_thr_observer_add(RfThrObserverFn fn);
void rf_thr_observers_notify(const u8 *state);
// For tests: how often entry n was reset.
u32 rf_stats_resets_for_tests(u32 entry);
