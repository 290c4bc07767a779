// radio_hw/rf_thr.cpp
#include "radio_hw/rf_thr.h"

namespace {
RfThrReport g_report;
RfThrObserverFn g_observers[RF_THR_OBSERVERS_MAX];
}  // namespace

// MINIMAL BODY until radio_hw/ is built: the report words without RF control around them.
RfThrReport *rf_thr_report_words(void) { return &g_report; }

RfThrReport rf_thr_report_get(void) { return g_report; }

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

void rf_thr_observer_remove(RfThrObserverFn fn) {
    for (RfThrObserverFn &slot : g_observers) {
        if (slot == fn) {
            slot = nullptr;
        }
    }
}

// MINIMAL BODY until the squelch threshold tables are built: nothing is loaded or sent.
void rf_thr_tables_load(void) {}
void rf_set_threshold(const SquelchRequest &) {}
void rf_thr_words(const SquelchRequest &, u16 words[5]) {
    for (u32 i = 0; i < 5; ++i) {
        words[i] = 0;
    }
}
void rf_thr_arm_override(u16, u16, u32) {}
void rf_thr_last_request(SquelchRequest *out) { *out = {}; }
u8 rf_thr_band_step(u32) { return 0; }
u8 rf_thr_defaults_used(void) { return 1; }
void rf_thr_start(void) {}
void rf_thr_stop(void) {}
s16 rf_thr_line_value(u32, u32, s32, s16, s16 y0, s16, s16) { return y0; }
