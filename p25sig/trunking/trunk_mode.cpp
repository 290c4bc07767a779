// p25sig/trunking/trunk_mode.cpp
#include "p25sig/trunking/trunk_mode.h"


// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_start(u16 network) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 trunk_mode_start_for_scan(TrunkModeReadyFn callback) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_reset_template(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_remember(u32 rx_hz, u32 tx_hz) {}
// MINIMAL BODY until the procedure is built: does the least.
u32 trunk_mode_rx_hz(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u32 trunk_mode_tx_hz(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
u16 trunk_mode_network(void) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
const TrunkRequestTemplate & trunk_mode_template(void) { static TrunkRequestTemplate v{}; return v; }
// MINIMAL BODY until the procedure is built: does the least.
u32 trunk_network_load(ChannelRecord *record) { return {}; }
// MINIMAL BODY until the procedure is built: does the least.
void trunk_load_site_list(u16 network) {}
// MINIMAL BODY until the procedure is built: does the least.
void trunk_watchdog_arm(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void trunk_watchdog_delete(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_register(void) {}
// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_reset_for_tests(void) {}
