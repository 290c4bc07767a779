// callctl/p25rx_events.cpp
#include "callctl/p25rx_events.h"

#include "callctl/cp_chanstate.h"
#include "callctl/cp_crypto.h"
#include "callctl/cp_site.h"
#include "callctl/feat_rxgate.h"
#include "callctl/p25sig_ops.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

void p25rx_handle_result(u32 mode, u32 event, uintptr_t argument) {
    const CpP25SigOps &ops = cp_p25sig_ops();
    switch (event) {
    case P25RX_RESULT_LINK:
        // The transmit side changed: the link timer stops and runs again only where the link
        // still needs it.
        if (argument != 0) {
            ops.link_timer_stop();
            ops.link_reevaluate();
        }
        return;
    case P25RX_RESULT_CHANNEL_TYPE:
        ops.log_channel_type(cp_chanstate_get()->audio_state);
        if (argument != 0) {
            feat_rxgate_update(RXGATE_EV_P25_EVENTS);
        }
        ops.run_link_hooks();
        return;
    case P25RX_RESULT_TRAFFIC_VOICE:
        if (argument != 0) {
            // Voice on the traffic channel: the link timer stops, and runs on while a
            // registration is in progress.
            ops.link_timer_stop();
            if (cp_site_is_registering() != 0) {
                ops.link_timer_start();
            }
        } else {
            ops.link_check(P25RX_LINK_CHECK_VOICE_LOST);
        }
        return;
    case P25RX_RESULT_VOICE_LINK:
        ops.link_check(argument != 0 ? 1 : 0);
        return;
    case P25RX_RESULT_UNIT:
        if (argument == 0) {
            fatal(P25RX_FATAL_NO_UNIT, mode, SYS_HERE());
        }
        ops.report_unit(reinterpret_cast<const P25UnitReport *>(argument));
        return;
    case P25RX_RESULT_RECEIVER: {
        // The receiver's activity (the DSP's report, 0 to 3): on a trunked network the
        // traffic-channel hang timer steps first, then the receive status changes (on every
        // network). An activity outside 0..3 is recorded and dropped.
        if (argument > 3) {
            evlog_record(P25RX_EVLOG_BAD_ACTIVITY, SYS_HERE(), mode, static_cast<u32>(argument));
            return;
        }
        const u32 activity = static_cast<u32>(argument);
        if (cp_chanstate_get()->network_type == P25_NET_TRUNKED) {
            ops.receive_step(activity);
        }
        ops.rx_status_change(activity);
        return;
    }
    case P25RX_RESULT_MESSAGE:
        if (argument == 0) {
            fatal(P25RX_FATAL_NO_MESSAGE, mode, SYS_HERE());
        }
        ops.post_message(reinterpret_cast<const SignallingMessage *>(argument));
        return;
    case P25RX_RESULT_TX_KEY:
        cp_crypto_select_tx();
        return;
    case P25RX_RESULT_TX_KEY_RELEASE:
        cp_crypto_release_tx();
        return;
    case P25RX_RESULT_RX_KEY:
        cp_crypto_select_rx();
        return;
    case P25RX_RESULT_RX_KEY_RELEASE:
        cp_crypto_release_rx();
        return;
    default:
        return;  // above 10: not an event of this hook
    }
}
