// services/sreq_change.cpp
#include "services/sreq_change.h"

#include "callctl/chan_ctx.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

// MINIMAL BODY until the service-request manager's channel change is built: a valid channel is
// applied at once and the change reported done (0); any other is reported failed (2).
u32 sreq_request_channel_change(u32, u32, u32, u32, SreqChangeDone done, uintptr_t done_arg,
                                u16 channel, u32, u32, u16, u32) {
    const bool valid = db_initialised() && db_is_open(1) && cfg_channel_index_valid(channel, nullptr);
    if (valid) {
        chan_apply_channel(channel, 1);
    }
    if (done != nullptr) {
        done(valid ? 0 : 2, done_arg);
    }
    return valid ? 1 : 0;
}
