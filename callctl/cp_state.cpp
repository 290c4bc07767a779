// callctl/cp_state.cpp: the CP state, start flag, RF and packet-data operations, read from any
// task. Kept apart from the task's handler so that a program may supply its own CP task and still
// link what reads them.
#include "callctl/chan_seq.h"
#include "callctl/cp_job.h"
#include "callctl/cp_task.h"
#include "callctl/scan_engine.h"

namespace {
volatile u16 g_state;
u8 g_start_flag;
CpRfOps g_rf_ops;
CpSapOps g_sap_ops;
}  // namespace

void cp_set_rf_ops(const CpRfOps &ops) { g_rf_ops = ops; }
const CpRfOps &cp_rf_ops(void) { return g_rf_ops; }

namespace {
CpStoreStart g_store_start = nullptr;
}
void cp_set_store_start(void (*start)(void)) { g_store_start = start; }
CpStoreStart cp_store_start(void) { return g_store_start; }
void cp_set_sap_ops(const CpSapOps &ops) { g_sap_ops = ops; }
const CpSapOps &cp_sap_ops(void) { return g_sap_ops; }

u16 cp_get_state(void) { return g_state; }
void cp_set_state(u16 state) { g_state = state; }
void cp_set_start_flag(u8 flag) { g_start_flag = flag; }
u8 cp_start_flag(void) { return g_start_flag; }

// Busy with a channel measurement that is not being stopped, a job, or a scan that is neither
// paused nor on an active member.
u8 cp_is_busy(void) {
    if (chan_is_change_active() != 0 && chan_seq_is_stopping() == 0) {
        return 1;
    }
    if (cp_job_is_active() != 0) {
        return 1;
    }
    if (scan_is_active() == 0 || scan_has_active_any() != 0) {
        return 0;
    }
    return scan_is_paused_any() == 0 ? 1 : 0;
}
