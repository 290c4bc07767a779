// p25sig/trunking/trunk_mode.cpp
#include "p25sig/trunking/trunk_mode.h"

namespace {
struct Mode {
    u16 network;
    TrunkRequestTemplate tmpl;
    u32 rx_hz;
    u32 tx_hz;
} g;
}  // namespace


// MINIMAL BODY until the procedure is built: does the least.
void trunk_mode_start(u16 network) {}
// MINIMAL BODY until the trunked mode is built: the loaded mode serves the scan, which hears so
// at once.
u32 trunk_mode_start_for_scan(TrunkModeReadyFn callback) {
    if (callback != nullptr) {
        callback(0);
    }
    return 0;
}
void trunk_mode_reset_template(void) {
    g.tmpl.valid = 0;
    g.rx_hz = 0;
    g.tx_hz = 0;
}
void trunk_mode_remember(u32 rx_hz, u32 tx_hz) {
    g.rx_hz = rx_hz;
    g.tx_hz = tx_hz;
}
u32 trunk_mode_rx_hz(void) { return g.rx_hz; }
u32 trunk_mode_tx_hz(void) { return g.tx_hz; }
u16 trunk_mode_network(void) { return g.network; }
const TrunkRequestTemplate & trunk_mode_template(void) { return g.tmpl; }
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
void trunk_mode_reset_for_tests(void) { g = {}; }
