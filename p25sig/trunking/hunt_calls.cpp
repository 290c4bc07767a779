// p25sig/trunking/hunt_calls.cpp
#include "p25sig/trunking/hunt_calls.h"

#include "callctl/cp_site.h"
#include "callctl/p25sig_ops.h"
#include "p25sig/trunking/trunk_link.h"

namespace {

// Link control takes one control-channel tuning at a time, so one completion slot serves.
HuntTuneDoneFn g_done;

void tuned(int result, int) {
    const HuntTuneDoneFn done = g_done;
    g_done = nullptr;
    if (done != nullptr) {
        done(result != 0 ? 1 : 0);
    }
}

u32 tune_control_channel(u32 rx_hz, u32 with_tx, u32 tx_hz, HuntTuneDoneFn done) {
    if (trunk_tuning_pending()) {
        return 0;
    }
    g_done = done;
    if (trunk_tune_control_channel(rx_hz, with_tx, tx_hz, tuned) == 0) {
        g_done = nullptr;
        return 0;
    }
    return 1;
}

void site_event(u32 on) { cp_site_post_link_event(on != 0 ? 1 : 0); }

void no_notice(void) {}

const HuntCallOps k_defaults = {tune_control_channel, site_event, cp_site_restart, no_notice,
                                no_notice};
HuntCallOps g_ops = k_defaults;

}  // namespace

void hunt_set_call_ops(const HuntCallOps &ops) {
    g_ops.tune_control_channel =
        ops.tune_control_channel != nullptr ? ops.tune_control_channel : k_defaults.tune_control_channel;
    g_ops.site_event = ops.site_event != nullptr ? ops.site_event : k_defaults.site_event;
    g_ops.restart_acquisition =
        ops.restart_acquisition != nullptr ? ops.restart_acquisition : k_defaults.restart_acquisition;
    g_ops.band_scan_began =
        ops.band_scan_began != nullptr ? ops.band_scan_began : k_defaults.band_scan_began;
    g_ops.scan_progress_no_site = ops.scan_progress_no_site != nullptr
                                      ? ops.scan_progress_no_site
                                      : k_defaults.scan_progress_no_site;
}

void hunt_call_ops_reset(void) { g_ops = k_defaults; }

const HuntCallOps &hunt_calls(void) { return g_ops; }
