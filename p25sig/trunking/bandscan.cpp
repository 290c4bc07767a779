// p25sig/trunking/bandscan.cpp
#include "p25sig/trunking/bandscan.h"


// MINIMAL BODY until the procedure is built: does the least.
void bandscan_init(BandscanResultFn result, BandscanProgressFn progress) {}
// MINIMAL BODY until the procedure is built: does the least.
void bandscan_start(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void bandscan_stop_found(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 bandscan_is_active(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void bandscan_event(u32 event) {}
// MINIMAL BODY until the procedure is built: does the least.
void bandscan_post_end_listening(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void bandscan_signal_report(u32 hz, s16 strength) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 bandscan_current_hz(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
BandscanView bandscan_view_for_tests(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void bandscan_reset_for_tests(void) {}
