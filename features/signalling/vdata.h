// features/signalling/vdata.h: framed serial data over the audio path, the parts the MDC-1200
// bursts use: the receive hold flag, the mode value, and arming the MDC receive path (the
// transmit path as owner 6 with a one-word receive buffer, each word handed to the MDC receive
// step).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

u32 feat_vdata_get_hold(void);
void feat_vdata_set_mode(u32 value);
u32 feat_vdata_get_mode_value(void);
void feat_vdata_arm_mdc(void);
// Reloads the framed-data audio levels (the tone level among them).
void feat_vdata_load_levels(void);
// The receive table's word slot: the word in the one-word buffer.
void feat_vdata_rx_word(void);
