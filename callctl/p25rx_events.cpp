// callctl/p25rx_events.cpp
#include "callctl/p25rx_events.h"

#include "callctl/cp_chanstate.h"
#include "callctl/p25sig_ops.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

void p25rx_handle_result(u32 mode, u32 event, uintptr_t argument) {
    switch (event) {
    case P25RX_RESULT_RECEIVER:
        // The traffic-channel hang timer follows the receiver on a trunked network. An activity
        // outside 0..3 is recorded and dropped.
        if (cp_chanstate_get()->network_type == P25_NET_TRUNKED) {
            if (argument <= 3) {
                cp_p25sig_ops().receive_step(static_cast<u32>(argument));
            } else {
                evlog_record(P25RX_EVLOG_BAD_ACTIVITY, SYS_HERE(), mode, static_cast<u32>(argument));
            }
        }
        return;
    case P25RX_RESULT_MESSAGE:
        if (argument == 0) {
            fatal(P25RX_FATAL_NO_MESSAGE, mode, SYS_HERE());
        }
        cp_p25sig_ops().post_message(reinterpret_cast<const SignallingMessage *>(argument));
        return;
    default:
        // MINIMAL BODY until the P25 receive events are built: the link, channel-type, voice,
        // status and key events and the receiver status report of event 1 are not acted on here
        // yet.
        return;
    }
}
