// radio_hw/rf_job.h: the RF section's receive channel for measurement jobs and its job requests
// (tune the job's channel, release it). The completion of each request is a deferred call to the
// CP task: done(payload) with the u32 tag given.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

u32 rf_rxchan_create(void);  // non-zero when the channel object exists
void rf_rxchan_configure(u32 frequency, u32 channel_type);
// done may be null: nothing is posted.
void rf_post_job_request(MsgCallFn done, u32 tag);
void rf_post_job_release(MsgCallFn done, u32 tag);
