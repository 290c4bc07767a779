// p25sig/trunking/cc_scan.cpp
#include "p25sig/trunking/cc_scan.h"


// MINIMAL BODY until the procedure is built: does the least.
void scan_set_measure_ops(const ScanMeasureOps &ops) {}
// MINIMAL BODY until the procedure is built: does the least.
void scan_history_init(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void scan_start(u32 kind) {}
// MINIMAL BODY until the procedure is built: does the least.
void scan_stop(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 scan_is_running(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void learn_start(ScanResultFn result_callback) {}
// MINIMAL BODY until the procedure is built: does the least.
void learn_stop(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void learn_confirmed(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void learn_next(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 scan_get_best_candidate(ScanCandidate *record) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void scan_store_sample(u32 index, s32 value) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 scan_get_current(s32 *value) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 scan_is_settled(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void scan_history_reset(void) {}
// MINIMAL BODY until the procedure is built: does the least.
s16 scan_get_threshold(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void scan_set_threshold(s16 tenths_db) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 scan_history_update(u32 use_current, ScanTuneFn callback) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u8 scan_tune_site(u32 index, ScanTuneFn callback) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 scan_tune_pending(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void scan_rssi_report(const ScanRssiReport *report) {}
// MINIMAL BODY until the procedure is built: does the least.
void scan_set_current(s16 strength, u32 measured) {}
// MINIMAL BODY until the procedure is built: does the least.
void scan_set_neighbour_flag(u8 flag) {}
// MINIMAL BODY until the procedure is built: does the least.
u8 scan_get_neighbour_flag(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
const ScanOrderEntry * scan_last_order(void) { return nullptr; }
// MINIMAL BODY until the procedure is built: does the least.
ScanView scan_view_for_tests(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void scan_reset_for_tests(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void scan_init(ScanResultFn result_callback) {}
