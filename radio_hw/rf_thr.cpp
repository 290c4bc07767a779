// radio_hw/rf_thr.cpp
#include "radio_hw/rf_thr.h"

namespace {
RfThrReport g_report;
RfThrObserverFn g_observers[RF_THR_OBSERVERS_MAX];
u32 g_resets[RF_STATS_ENTRIES];
}  // namespace

// MINIMAL BODY until radio_hw/ is built: the report words without RF control around them.
RfThrReport *rf_thr_report_words(void) { return &g_report; }

RfThrReport rf_thr_report_get(void) { return g_report; }

// MINIMAL BODY until radio_hw/ is built: the statistics are only counted resets.
void rf_stats_reset(u32 entry) {
    if (entry < RF_STATS_ENTRIES) {
        ++g_resets[entry];
    }
}

// MINIMAL BODY until radio_hw/ is built: a fifth observer is dropped.
void rf_thr_observer_add(RfThrObserverFn fn) {
    for (RfThrObserverFn &slot : g_observers) {
        if (slot == nullptr) {
            slot = fn;
            return;
        }
    }
}

// MINIMAL BODY until radio_hw/ is built: every observer in order.
void rf_thr_observers_notify(const u8 *state) {
    for (RfThrObserverFn fn : g_observers) {
        if (fn != nullptr) {
            fn(state);
        }
    }
}

u32 rf_stats_resets_for_tests(u32 entry) { return entry < RF_STATS_ENTRIES ? g_resets[entry] : 0; }
