// services/dreq_client.cpp
#include "services/dreq_client.h"

// MINIMAL BODY until the data request client interface is built: every operation does nothing and answers 0.
int sreq_release_data_request(u32, u32, u32, DreqReleaseFn) { return 0; }
int dreq_post_release(u32, u32, u32, DreqReleaseFn, u32) { return 0; }
void dreq_run_pending_release(void) {}
int dreq_release_pending_for(u32) { return 0; }
void dreq_take_pending_release(u32, u32 *, u32 *, DreqReleaseFn *, u32 *) {}
u16 sreq_get_current_target(void) { return 0; }
void dreq_set_current_target(u16) {}
u16 dreq_get_last_client_target(void) { return 0; }
int dreq_head_active_on_target(void) { return 0; }
int dreq_head_is_client_channel_or_list(void) { return 0; }
int dreq_channel_busy(void) { return 0; }
u32 dreq_request_access(u16, DreqAccessFn, u8) { return 0; }
u32 sreq_request_data_access(DreqAccessFn) { return 0; }
int dreq_complete_access(u32, u16) { return 0; }
int dreq_access_waiting(void) { return 0; }
u16 dreq_access_channel(void) { return 0; }
void sreq_post_scan_request(void) {}
void dreq_client_reset(void) {}
