// callctl/p25rx_events.cpp
#include "callctl/p25rx_events.h"

#include "callctl/cp_chanstate.h"
#include "callctl/cp_crypto.h"
#include "callctl/p25sig_ops.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

void p25rx_handle_result(u32 mode, u32 event, uintptr_t argument) {
    switch (event) {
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
            cp_p25sig_ops().receive_step(activity);
        }
        cp_p25sig_ops().rx_status_change(activity);
        return;
    }
    case P25RX_RESULT_MESSAGE:
        if (argument == 0) {
            fatal(P25RX_FATAL_NO_MESSAGE, mode, SYS_HERE());
        }
        cp_p25sig_ops().post_message(reinterpret_cast<const SignallingMessage *>(argument));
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
        // MINIMAL BODY until the trunking link events are built: the link re-evaluation, the
        // channel type, the traffic voice, the link check and the received status (events 0, 2,
        // 3, 4 and 6) are not acted on here yet.
        return;
    }
}
