// callctl/cp_conv.cpp
#include "callctl/cp_conv.h"

#include "callctl/rfctl.h"

// MINIMAL BODY until P25 conventional mode control is built: the transmitter is keyed at once,
// without the voice preparation, and released to receive at once.
void cp_conv_on_channel_applied(void) { rfctl_request_tx_plain(); }
void cp_conv_post_rf_released(void) { rfctl_end_tx(); }
