// p25sig/trunking/cc_hunt_bg.cpp
#include "p25sig/trunking/cc_hunt_bg.h"


// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_load_config(u16 instance) {}
// MINIMAL BODY until the procedure is built: does the least.
const HuntConfig & cc_hunt_config(void) { static HuntConfig v{}; return v; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_fast_background(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u8 cc_hunt_site_flag_a(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u8 cc_hunt_adjacent_flag(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u8 cc_hunt_site_flag_c(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_background_flag0(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_try_secondary(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_clear_secondary(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_note_secondary_channel(u32 rx_hz) {}
// MINIMAL BODY until the procedure is built: does the least.
const SecondaryChannelList & cc_hunt_secondary_list(void) { static SecondaryChannelList v{}; return v; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_measure_start(u32 rx_hz, MeasureDoneFn callback) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_measure_current(MeasureDoneFn callback) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_measure_busy(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_measure_finish(int result) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_measure_cancel(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_measure_first_reception(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_start_background_timer(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_stop_background_timer(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 cc_hunt_expedite_background(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_background_eval(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_request_background_access(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_release_background_access(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_background_granted(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_background_preempted(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_note_link_change(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_on_control_confirmed(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_rssi_monitor(u32 rx_hz) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_rssi_monitor_cancel(void) {}
// MINIMAL BODY until the procedure is built: does the least.
HuntBgView cc_hunt_bg_view_for_tests(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_bg_reset_for_tests(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cc_hunt_clear_background_start(void) {}
