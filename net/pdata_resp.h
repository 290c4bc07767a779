// net/pdata_resp.h: call control's packet-data response sender, pdata_send_response (declared
// with the response state it reads, net/llc_rx.h). CP task.
#pragma once
#include "platform/types.h"

enum : s32 {
    PDATA_RESP_EVLOG_DROPPED = 1172,  // no transmit slot for a response: dropped (code, 0)
};
