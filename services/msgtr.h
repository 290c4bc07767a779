// services/msgtr.h: the radio services' message transport for requests to an addressed target:
// it sends a request of a type for a target key and answers through the sender's callbacks
// (features/feat_tgtsess.h: feat_tgtsess_post_sent, feat_tgtsess_post_result) with the
// request's id.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

void msgtr_prepare(void);
// 1 when the request went to the transport.
u8 msgtr_send(u32 type, u32 key, u32 subtype, const char *text, u32 id);
