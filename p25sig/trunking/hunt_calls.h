// p25sig/trunking/hunt_calls.h: the calls by which the hunt and its scans reach call control and
// the channel: tuning a control channel through link control, telling the trunked site machine
// that the radio is on or off a control channel, and asking call control to restart the site
// acquisition; and the notices the radio services hear from the hunt. The defaults are the real
// operations; a test of the hunt alone installs its own to see and answer them.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

using HuntTuneDoneFn = void (*)(u32 ok);  // non-zero: tuned

struct HuntCallOps {
    // 1 when the tuning was handed to call control; done() follows once.
    u32 (*tune_control_channel)(u32 rx_hz, u32 with_tx, u32 tx_hz, HuntTuneDoneFn done);
    void (*site_event)(u32 on_control_channel);
    void (*restart_acquisition)(void);
    // Notices to the radio services: a band scan began; a scan progress report without a site.
    // By default nobody hears them (the composition root wires the radio services).
    void (*band_scan_began)(void);
    void (*scan_progress_no_site)(void);
};

// Null members keep the defaults.
void hunt_set_call_ops(const HuntCallOps &ops);
void hunt_call_ops_reset(void);
const HuntCallOps &hunt_calls(void);
