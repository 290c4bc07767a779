// callctl/chan_act.cpp
#include "callctl/chan_act.h"

#include <atomic>

#include "callctl/chan_seq.h"
#include "callctl/cp_chanstate.h"
#include "callctl/scan_control.h"
#include "hooks/heap.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"

namespace {
// The activity report to the CP task, with the three states it was decided from.
void act_report(u32 activity) {
    struct Report {
        TaskMessage head;
        u32 squelch, subaudible, dsp;
    };
    static_assert(sizeof(Report) == 20);
    auto *r = static_cast<Report *>(mem_calloc(1, sizeof(Report)));
    r->head.length = sizeof(Report);
    r->head.kind = MSG_KIND_BUILT;
    r->squelch = rf_sql_get_state();
    r->subaudible = subaud_rx_match_state();
    r->dsp = cp_chanstate_get()->dsp_activity;
    msg_send(TASK_CP, activity != 0 ? SCAN_MSG_ACTIVITY : SCAN_MSG_NO_ACTIVITY, &r->head);
}
}  // namespace

// MINIMAL BODY until channel activity detection is built: no monitor and no activity check run
// (a channel request carries no admission callback, so every transmission is admitted).
void chan_monitor_reset(void) {}
void chan_monitor_close(void) {}
void chan_act_init(void) {}
void chan_act_start(void) {}
void chan_act_stop(void) {}
u32 chan_act_is_running(void) { return 0; }
// MINIMAL BODY until channel activity detection is built: no check ever runs, so a re-report
// reports no activity.
void chan_act_on_rereport(void) { act_report(0); }

// MINIMAL BODY until transmit admission is built: the analogue check admits every transmission
// and no query is ever left pending.
u32 chan_adm_check_analogue(const SessAdmissionQuery *) { return 0; }
void chan_adm_retry(void) {}

namespace {
ScanTuneBlock g_scan_block{};
std::atomic<ChanScanCallback> g_scan_callback{nullptr};
}  // namespace

// MINIMAL BODY until channel activity detection is built: the block is kept and nothing reads it;
// no scan runs, so the registered callback is never called and the scan state reads 0.
void chan_set_scan_state(const ScanTuneBlock &block) { g_scan_block = block; }
void chan_scan_register(ChanScanCallback callback, u8) { g_scan_callback.store(callback); }
u32 chan_scan_state(void) { return 0; }
void chan_scan_block_for_tests(ScanTuneBlock *out) { *out = g_scan_block; }
