// callctl/cp_conv.h: P25 conventional mode control, as the transmit arbitration uses it.
//
// Calls: the CP task.
#pragma once

// The transmitter's channel is applied for a transmission: conventional mode control keys it.
void cp_conv_on_channel_applied(void);
// The transmission's RF is released: conventional mode control returns the channel to receive.
void cp_conv_post_rf_released(void);
