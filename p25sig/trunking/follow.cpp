// p25sig/trunking/follow.cpp
#include "p25sig/trunking/follow.h"


// MINIMAL BODY until the procedure is built: does the least.
void follow_init(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 trunk_change_in_progress(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void follow_on_message(const SignallingMessage *message) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_set_target(u32 rx_hz, u32 tx_hz) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_decline(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_abandon(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_abandon_and_restart(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_reset(u32 full) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_hold_off(u32 start) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_forget(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_resume(u32 flag) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_start(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_wait_target(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_check(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_end(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_access_granted(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void follow_access_preempted(void) {}
// MINIMAL BODY until the procedure is built: does the least.
FollowView follow_view_for_tests(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void follow_reset_for_tests(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 follow_starting(void) { return 0; }
// MINIMAL BODY until the procedure is built: does the least.
u32 follow_get_state(void) { return 0; }
