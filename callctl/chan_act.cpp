// callctl/chan_act.cpp
#include "callctl/chan_act.h"

#include <atomic>

#include "callctl/chan_seq.h"

// MINIMAL BODY until channel activity detection is built: no monitor and no activity check run
// (a channel request carries no admission callback, so every transmission is admitted).
void chan_monitor_reset(void) {}
void chan_monitor_close(void) {}
void chan_act_init(void) {}
void chan_act_start(void) {}
void chan_act_stop(void) {}
u32 chan_act_is_running(void) { return 0; }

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
