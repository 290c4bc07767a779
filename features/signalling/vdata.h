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
// The framed data path's 16-bit check word over the first n words of a block.
u16 feat_vdata_word_crc(const u16 *words, u32 n);
// The data-tone parameter kind: 1 (the alternative parameters) when the mode value is 1.
u32 feat_vdata_tone_kind(void);
// Reloads the framed-data audio levels (the tone level among them).
void feat_vdata_load_levels(void);
// The receive table's word slot: the word in the one-word buffer.
void feat_vdata_rx_word(void);

// The transmit functions for operation requests (CP message 0x180A, callctl/cp_vdata.h): a long
// request (a block, or the long form) and a short one (two parameters). values and block are
// the path's own references, as the request carried them.
struct VdataLongRequest {
    u8 a, b;
    u32 block;
    u16 block_length;
    u16 first, second;
    u8 slot;
    u32 handle;
    u8 long_form;
    u8 count;
    u32 values;
    u8 bit22;
};
void feat_vdata_long_request(const VdataLongRequest &request);
void feat_vdata_short_request(u16 first, u16 second, u8 slot, u32 handle);
// Builds and sends a frame from four u16 values (8 bytes, host order).
void feat_vdata_send_frame(const u8 *values8);
