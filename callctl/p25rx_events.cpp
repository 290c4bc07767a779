// callctl/p25rx_events.cpp
#include "callctl/p25rx_events.h"

#include "callctl/p25sig_ops.h"
#include "hooks/fatal.h"

void p25rx_handle_result(u32 mode, u32 event, uintptr_t argument) {
    switch (event) {
    case P25RX_RESULT_MESSAGE:
        if (argument == 0) {
            fatal(P25RX_FATAL_NO_MESSAGE, mode, SYS_HERE());
        }
        cp_p25sig_ops().post_message(reinterpret_cast<const SignallingMessage *>(argument));
        return;
    default:
        // MINIMAL BODY until the P25 receive events are built: the link, channel-type, voice,
        // status and key events are not acted on here yet.
        return;
    }
}
