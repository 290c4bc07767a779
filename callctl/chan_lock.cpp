// callctl/chan_lock.cpp
#include "callctl/chan_lock.h"


// MINIMAL BODY until the procedure is built: does the least.
void cp_channel_lock_set_hunt(CpLockHuntFn fn) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 cp_channel_lock_start(u32 rx_hz, u32 tx_hz) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cp_channel_lock_stop(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void cp_channel_lock_restart(void) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 cp_channel_lock_active(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cp_channel_lock_state(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 cp_channel_lock_check_site(const CpLockSite *record) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void cp_channel_lock_reset_for_tests(void) {}
