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
void chan_change_init(void) {}
void chan_change_start_up(void) {}
void chan_change_power_down(ChanChangeDoneFn done) { chan_change_request(1, done, 0, 0); }
void chan_change_post_ready(void) {}
void chan_post_change_done(void) {}
void chan_post_requests_done(void) {}
void chan_change_on_timer(void) {}
void chan_change_event(u32) {}
u32 chan_register_observer(const ChanObserverOps *) { return 0; }
void chan_observer_ready(const u8 *) {}
void chan_notify_network(u16) {}
void chan_observers_init(void) {}
void chan_change_set_services(const ChanChangeServices &) {}
u32 chan_change_state(void) { return CHAN_CHANGE_IDLE; }
u32 chan_change_type(void) { return CHAN_CHANGE_ORDINARY; }
u32 chan_change_is_ready(void) { return 0; }
void chan_change_reset_for_tests(void) {}
