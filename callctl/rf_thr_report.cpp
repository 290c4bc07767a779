// callctl/rf_thr_report.cpp
#include "callctl/rf_thr_report.h"

#include <cstring>

#include "platform/byteorder.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "runtime/message.h"
#include "runtime/task.h"

void rf_thr_report_handle(void *payload) {
    u16 state = 0;
    std::memcpy(&state, payload, sizeof state);
    rf_stats_reset(RF_THR_STATS_ENTRY);
    RfThrReport *r = rf_thr_report_words();
    r->valid = 1;
    r->state = state == 1 ? 1 : 0;
    rf_thr_observers_notify(&r->state);
}

void rf_thr_report_post(const u8 *record, u32 size) {
    const u16 state = size >= 2 ? be16_get(record) : u16{0};
    void *payload = msg_alloc_call(TASK_CP, rf_thr_report_handle, sizeof state);
    std::memcpy(payload, &state, sizeof state);
    msg_post(TASK_CP);
}
