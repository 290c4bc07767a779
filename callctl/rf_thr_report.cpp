// callctl/rf_thr_report.cpp
#include "callctl/rf_thr_report.h"

#include <cstring>

#include "radio_hw/rf_thr.h"

void rf_thr_report_handle(void *payload) {
    u16 state = 0;
    std::memcpy(&state, payload, sizeof state);
    rf_stats_reset(RF_THR_STATS_ENTRY);
    RfThrReport *r = rf_thr_report_words();
    r->valid = 1;
    r->state = state == 1 ? 1 : 0;
    rf_thr_observers_notify(&r->state);
}
