// services/sreq_steps.h: the service side's message requests that the transmit session's data
// steps and the alarm cycle send (the text message is the message client's short send,
// tmsg_send_short). Each request that is taken gives its request id through out_id
// and returns 1; its completion is reported to the step runner (feat_txs_data_done) and then to
// the alarm cycle. 0: refused, nothing was sent.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// 1 when a data channel of class 1 or 2 is free.
u8 sreq_data_channel_free(u32 cls);
u32 sreq_send_data_message(u32 cls, u32 type, u8 *out_id);
u32 sreq_send_status_message(u32 cls, u8 *out_id);
u32 sreq_send_supp_status(u8 *out_id, u16 channel);
u32 sreq_send_call_message(u32 source, u8 *out_id);
