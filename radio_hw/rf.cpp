// radio_hw/rf.cpp
#include "radio_hw/rf.h"

// MINIMAL BODY until radio_hw/ is built: there is no RF layer to serve the request.
void rf_message_9001(TaskMessage *message) { (void)message; }

// MINIMAL BODY until radio_hw/ is built: there is no channel object.
u32 rf_channel_query(const void *channel) {
    (void)channel;
    return 0;
}

// MINIMAL BODY until radio_hw/ is built: there is no FPGA model; the radio never transmits.
u32 rf_fpga_reg2_state_is2(void) { return 0; }
