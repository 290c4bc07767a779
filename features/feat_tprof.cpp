// features/feat_tprof.cpp: the PERS task's entry points of the timer-profile feature.
#include "features/feat_tprof.h"

#include <cstring>

#include "hooks/heap.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

u8 *g_saved;            // the last delayed request (FEAT_TPROF_REQUEST_BYTES), or null
Timer *g_delay_timer;   // created by the first delayed request, deleted after its report

u32 word_at(const u8 *m, u32 at) {
    u32 v = 0;
    std::memcpy(&v, m + at, sizeof v);
    return v;
}
u16 half_at(const u8 *m, u32 at) {
    u16 v = 0;
    std::memcpy(&v, m + at, sizeof v);
    return v;
}

void keep_delayed(const u8 *request) {
    if (g_saved != nullptr) {
        mem_free(g_saved);  // the earlier request is replaced, never sent
    }
    g_saved = static_cast<u8 *>(mem_alloc(FEAT_TPROF_REQUEST_BYTES));
    std::memcpy(g_saved, request, FEAT_TPROF_REQUEST_BYTES);
    if (tmr_is_valid(g_delay_timer) == 0) {
        g_delay_timer = tmr_create_callback2(feat_tprof_delay_expired);
    }
    tmr_start(g_delay_timer, FEAT_TPROF_DELAY_MS);  // re-armed: one second after the last
}

void send_status(const u8 *request) {
    u8 *m = static_cast<u8 *>(mem_alloc(FEAT_TPROF_STATUS_BYTES));
    std::memset(m, 0, FEAT_TPROF_STATUS_BYTES);
    const TaskMessage head{static_cast<u16>(FEAT_TPROF_STATUS_BYTES), FEAT_TPROF_MSG_STATUS,
                           MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[9] = board_local_sub_id();
    const u32 eight = 8;
    std::memcpy(m + 12, &eight, sizeof eight);
    const u16 key = half_at(request, TPROF_AT_STATUS_KEY);
    std::memcpy(m + 16, &key, sizeof key);
    const u32 status = word_at(request, TPROF_AT_STATUS_WORD);
    std::memcpy(m + 20, &status, sizeof status);
    const u16 value = feat_tprof_active() != 0 ? half_at(request, TPROF_AT_VALUE_ACTIVE)
                                               : half_at(request, TPROF_AT_VALUE_IDLE);
    std::memcpy(m + 26, &value, sizeof value);
    msg_send(TASK_PERS, FEAT_TPROF_MSG_STATUS, reinterpret_cast<TaskMessage *>(m));
}

}  // namespace

void feat_tprof_handle_request(const TaskMessage *message) {
    const u8 *m = reinterpret_cast<const u8 *>(message);
    const u32 mode = word_at(m, TPROF_AT_MODE);
    if (mode == TPROF_MODE_ON || mode == TPROF_MODE_OFF) {
        // The feature sends no result report to this source; the result is not needed.
        (void)feat_tprof_request(mode == TPROF_MODE_ON ? 1 : 0, FEAT_TPROF_SOURCE_PERS);
        return;
    }
    if (mode != TPROF_MODE_REPORT) {
        return;
    }
    switch (word_at(m, TPROF_AT_KIND)) {
    case TPROF_KIND_DELAYED:
        keep_delayed(m);
        break;
    case TPROF_KIND_IMMEDIATE:
        feat_tprof_start_report(m);
        break;
    case TPROF_KIND_STATUS:
        send_status(m);
        break;
    default:
        break;
    }
}

void feat_tprof_delayed_report(void *payload) {
    (void)payload;
    if (tmr_is_valid(g_delay_timer) == 0) {
        return;
    }
    if (tmr_is_running(g_delay_timer) != 0) {
        return;  // re-armed by a later request after this expiry: its own expiry reports
    }
    if (g_saved != nullptr) {
        feat_tprof_start_report(g_saved);
        mem_free(g_saved);
        g_saved = nullptr;
    }
    tmr_delete(&g_delay_timer);
}
