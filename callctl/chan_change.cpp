// callctl/chan_change.cpp
#include "callctl/chan_change.h"

// MINIMAL BODY until the channel-change procedure is built: no change is ever needed, so a
// request completes at once.
void chan_change_request(u32, ChanChangeDoneFn done, u32, u16) {
    if (done != nullptr) {
        done();
    }
}

// MINIMAL BODY until the channel-change procedure is built: no change is needed.
int chan_change_needed(u32, u16, u32) { return 0; }
