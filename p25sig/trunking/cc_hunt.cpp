// p25sig/trunking/cc_hunt.cpp
#include "p25sig/trunking/cc_hunt.h"


// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_set_state(u32 state) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_get_state(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
const char * cc_hunt_state_name(u32 state) { return "UNKNOWN"; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_is_hunt_searching(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_is_locked(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_is_background(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_is_learning(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_is_secondary(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_is_enabled(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_init(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_enable(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_disable(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_restart(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_step_site(u32 downwards) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_select_site(u32 index) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_request_bandscan(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_cp_message(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_reacquire(u32 reason) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_defer(HuntDeferFn callback) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_deferral_pending(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_apply_deferral(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_go_idle(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_site_scan_result(const u32 *result) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_learn_scan_result(const u32 *result) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_on_scan_result(const u32 *record) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_on_scan_event(u32 result) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_report_scan_site(u32 value) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_first_site_result(u32 found) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_learn_result(u32 outcome) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_wait_expired(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_on_site_seen(u32 site_index) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_post_no_site(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_post_current_site(u16 site_id, u16 rfss_id, u16 strength) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_post_scan_progress(u32 kind, u32 value) {}
// MINIMAL BODY until the procedure is built: does the least.
HuntView cc_hunt_view_for_tests(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_reset_for_tests(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_stop(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_unlock(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_lock(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_toggle_lock(void) {}
