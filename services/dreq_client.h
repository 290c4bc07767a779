// services/dreq_client.h: the interface through which the PERS task's clients use the data
// request queue: builders of the three request types, the release on a client's behalf, what the
// head of the queue is doing, channel access with a later answer, and the scan resume.
//
// Channel access answers: 0 on the asked channel (or any was asked), 1 on another channel,
// 2 pending (the callback gets the final answer), 3 refused, 4 scanning resumed instead (only
// through the callback, and only to a client that accepts it).
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

enum : u32 {
    DREQ_ACCESS_ON_CHANNEL = 0,
    DREQ_ACCESS_OTHER_CHANNEL = 1,
    DREQ_ACCESS_PENDING = 2,
    DREQ_ACCESS_REFUSED = 3,
    DREQ_ACCESS_SCAN_RESUMED = 4,
};

using DreqAccessFn = void (*)(u32 answer);
using DreqReleaseFn = void (*)(u32 slot, u32 word1, u32 word2, u32 argument);

// Ending a request: 1 when the release was queued (the callback comes once the slot is empty),
// 0 when the slot holds no client request.
int sreq_release_data_request(u32 slot, u32 word1, u32 word2, DreqReleaseFn callback);
int dreq_post_release(u32 slot, u32 word1, u32 word2, DreqReleaseFn callback, u32 argument);
void dreq_run_pending_release(void);
int dreq_release_pending_for(u32 slot);
// Takes the release pending for slot: copies its values out when a callback is stored; in every
// case the release is no longer pending.
void dreq_take_pending_release(u32 slot, u32 *word1, u32 *word2, DreqReleaseFn *callback,
                               u32 *argument);

// Queries.
u16 sreq_get_current_target(void);
void dreq_set_current_target(u16 target);
u16 dreq_get_last_client_target(void);
int dreq_head_active_on_target(void);
int dreq_head_is_client_channel_or_list(void);
int dreq_channel_busy(void);

// Channel access.
u32 dreq_request_access(u16 channel, DreqAccessFn callback, u8 answer_on_scan);
u32 sreq_request_data_access(DreqAccessFn callback);
int dreq_complete_access(u32 answer, u16 channel);
int dreq_access_waiting(void);
u16 dreq_access_channel(void);
void sreq_post_scan_request(void);

// Start and tests: no access waiting, no release pending, targets back to their start values.
void dreq_client_reset(void);
