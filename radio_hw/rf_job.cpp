// radio_hw/rf_job.cpp
#include "radio_hw/rf_job.h"

#include <cstring>

#include "runtime/task.h"

namespace {
void post_done(MsgCallFn done, u32 tag) {
    if (done == nullptr) {
        return;
    }
    void *payload = msg_alloc_call(TASK_CP, done, sizeof tag);
    std::memcpy(payload, &tag, sizeof tag);
    msg_post(TASK_CP);
}
}  // namespace

// MINIMAL BODY until the receive channels and the RF request arbiter are built: the channel
// object always exists.
u32 rf_rxchan_create(void) { return 1; }

// MINIMAL BODY until the receive channels are built: nothing is tuned.
void rf_rxchan_configure(u32 frequency, u32 channel_type) {
    (void)frequency;
    (void)channel_type;
}

// MINIMAL BODY until the RF request arbiter is built: the request completes at once.
void rf_post_job_request(MsgCallFn done, u32 tag) { post_done(done, tag); }

// MINIMAL BODY until the RF request arbiter is built: the release completes at once.
void rf_post_job_release(MsgCallFn done, u32 tag) { post_done(done, tag); }
