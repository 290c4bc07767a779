// services/dreq_client.h: the interface through which the PERS task's clients use the data
// request queue: builders of the three request types, the release on a client's behalf, what the
// head of the queue is doing, channel access with a later answer, and the scan resume.
//
// Channel access answers: 0 on the asked channel (or any was asked), 1 on another channel,
// 2 pending (the callback gets the final answer), 3 refused, 4 scanning resumed instead (only
// through the callback, and only to a client that accepts it). A head that is the base left
// alone and failed for good (services/dreq_queue.h) refuses at once: nothing would answer later.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/dreq_queue.h"

// Event lines.
enum : s32 {
    DREQ_CLIENT_EVLOG_NO_ENTRY = 3051,  // a home entry request without an entry (word1, word2)
};

enum : u32 {
    DREQ_ACCESS_ON_CHANNEL = 0,
    DREQ_ACCESS_OTHER_CHANNEL = 1,
    DREQ_ACCESS_PENDING = 2,
    DREQ_ACCESS_REFUSED = 3,
    DREQ_ACCESS_SCAN_RESUMED = 4,
};

using DreqAccessFn = void (*)(u32 answer);
using DreqReleaseFn = void (*)(u32 slot, u32 word1, u32 word2, void *argument);

// Builders: each allocates a record, fills it and answers dreq_submit's answer (0 queued at the
// head, 1 queued below, 2 refused); *out gets the slot (5 when refused).
int sreq_queue_data_request(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *out,
                            const DataRequestOps *ops, u16 target, u8 channel_option,
                            u8 client_byte);
// The same for any channel: the data-access state's channel (the head's channel entry while it
// holds one), else no channel (0xFFFF).
int sreq_queue_data_request_any(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *out,
                                const DataRequestOps *ops);
int dreq_request_home_list(u32 word1, u32 word2, u16 list, u16 second, u32 list_mode,
                           u32 list_extra, u32 *out, const DataRequestOps *ops);
// Follows the current target. An empty queue refuses it (2).
int dreq_queue_follow_request(u32 priority, u32 word1, u32 word2, u32 no_wait, u32 *out,
                              const DataRequestOps *ops);
// The home entry as the base request (ops null: the home selection's own callbacks). Answers 3
// when the scan was asked and did not take the entry. An entry of 0xFFFF is refused (2) and
// recorded.
int dreq_request_home_entry(u8 base_byte, u32 word1, u32 word2, u32 no_wait, u32 *out,
                            const DataRequestOps *ops, u16 entry, u8 scan_path, u8 with_list,
                            u16 list);
int dreq_request_home_entry_plain(u8 base_byte, u32 word1, u32 word2, u32 no_wait, u32 *out,
                                  const DataRequestOps *ops, u16 entry);
// The home entry's default callbacks.
extern const DataRequestOps dreq_home_entry_ops;

// Ending a request on a client's behalf. Releases wait one per slot: a second release of the
// same slot before the first is carried out replaces it, releases of other slots wait beside it.
// 1 when the release was queued (the callback comes once the slot is empty), 0 when the slot
// holds no client request (the caller ends its work itself).
int sreq_release_data_request(u32 slot, u32 word1, u32 word2, DreqReleaseFn callback);
int dreq_post_release(u32 slot, u32 word1, u32 word2, DreqReleaseFn callback, void *argument);
// Carries out the waiting releases (a deferred call to PERS, message 0x141C, and the machine
// after it changed the chain).
void dreq_run_pending_release(void);
int dreq_release_pending_for(u32 slot);
// Takes the release waiting for slot: copies its values out when a callback is stored; in every
// case the release no longer waits.
void dreq_take_pending_release(u32 slot, u32 *word1, u32 *word2, DreqReleaseFn *callback,
                               void **argument);

// The head's status: 1 and record filled when the head slot holds a request, else 0 and the
// record untouched.
int sreq_get_data_status(DataRequestStatus *status);
// The data status for a late observer of the power-up selection: kind 0 the stored entry, kind 2
// the selected value with its confirmed flag (kind 0, value 0xFFFF, flag 0 without a status).
void sreq_data_selection(u32 *kind, u16 *value, u8 *flag);
// The data access flag (the option) and the status flag (the list); 0 without a status.
u32 sreq_data_access(u8 *access_flag, u8 *status_flag);

// Queries.
u16 sreq_get_current_target(void);
void dreq_set_current_target(u16 target);
u16 dreq_get_last_client_target(void);
int dreq_head_active_on_target(void);
int dreq_head_is_client_channel_or_list(void);
int dreq_channel_busy(void);

// Channel access.
// An empty queue refuses (3).
u32 dreq_request_access(u16 channel, DreqAccessFn callback, u8 answer_on_scan);
u32 sreq_request_data_access(DreqAccessFn callback);
int dreq_complete_access(u32 answer, u16 channel);
int dreq_access_waiting(void);
u16 dreq_access_channel(void);
void sreq_post_scan_request(void);

// The list-edit lock of the user interface: while active() holds, the release of a priority 5
// request waits, and set_hook(dreq_run_pending_release) runs it once the lock is released.
struct DreqListLock {
    int (*active)(void);
    void (*set_hook)(void (*hook)(void));
};
void dreq_set_list_lock(const DreqListLock *lock);

constexpr MessageId PERS_MSG_RUN_PENDING_RELEASE = 0x141C;

// Start and tests: no access waiting, no release pending, targets back to their start values.
void dreq_client_reset(void);

// The serial data session of the serial command interface: established (non-zero), idle (its
// state word is 1), and the start with a data request record (form 1 or 0 chooses the session's
// entry; 0 when the session took the record, else the caller ends its request).
struct ServiceOps;
u32 sreq_serial_session_ready(void);
u32 sreq_serial_session_idle(void);
u32 sreq_serial_session_start(u8 form, u32 a, u32 b, const u8 *data, const ServiceOps *ops);
// An event for the data request id, which every caller passes first (the serial data
// interface's stop: its request id, 4, 1, none): kind 4 releases the access and calls done
// later, kind 3 releases it without done, kind 5 is ignored; 0 when refused.
constexpr u32 DREQ_EVENT_RELEASE = 3;       // release, no completion
constexpr u32 DREQ_EVENT_RELEASE_DONE = 4;  // release, done called once the request is gone
u32 sreq_post_data_event(u32 id, u32 kind, u32 value, void (*done)(void));
// The data-session update run when the serial data interface's request is established.
void sreq_data_session_update(void);
