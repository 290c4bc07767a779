// services/dreq_machine.h: the state machine of the data requests: which request of the queue
// (services/dreq_queue.h) owns the radio's channel. The head of the chain is started, a newcomer
// at the head pushes the active request down, a released request goes back to the base request's
// channel and the next request starts. It moves the radio by commands to call control and by
// change requests to the channel context, and learns the outcome through the notification
// handlers of services/chan_notify.h.
//
// States: 0 none, 1 queued, 2 starting, 3 loaded, 4 release pending, 5 start abandoned,
// 6 active, 7 leaving, 8 suspended, 9 returning, 10 finished, 11 failed.
//
// An event in a state where it makes no sense records DREQ_EVLOG_WRONG_STATE (slot, state) and
// changes nothing. Impossible states of the chain (an active request where none may be, a base
// request missing) are fatal.
//
// Load failures with cause 0 are retried: a request has three start attempts in all.
//
// Calls: PERS task only; every operation takes the slot index 0 to 4.
#pragma once
#include "platform/types.h"

struct DataRequest;

enum DreqState : u32 {
    DREQ_NONE_STATE = 0,
    DREQ_QUEUED = 1,
    DREQ_STARTING = 2,
    DREQ_LOADED = 3,
    DREQ_RELEASE_PENDING = 4,
    DREQ_START_ABANDONED = 5,
    DREQ_ACTIVE = 6,
    DREQ_LEAVING = 7,
    DREQ_SUSPENDED = 8,
    DREQ_RETURNING = 9,
    DREQ_FINISHED = 10,
    DREQ_FAILED = 11,
};
constexpr u32 DREQ_STATE_COUNT = 12;

// Reasons handed to the failed callback.
enum : u32 {
    DREQ_FAIL_REJECTED = 1,    // start rejected, or a load failure cause other than 0 and 1
    DREQ_FAIL_LOAD_ONLY = 2,   // load failed with cause 1
    DREQ_FAIL_LOAD_RETRY = 4,  // load failed with cause 0: retried while attempts remain
    DREQ_FAIL_NO_SCAN = 7,     // a follow request with no scan state
};

// Event lines.
enum : s32 {
    DREQ_EVLOG_WRONG_STATE = 3001,  // an event in a state that does not take it (slot, state)
    DREQ_EVLOG_NO_FALLBACK = 3002,  // the only request left, the base, failed (slot, reason): it
                                    // stays failed in the chain, its client hears it, and the
                                    // next channel event or submission starts it again
    // (priority, type): a client's request while the chain holds no base (before the home
    // selection, with the configuration closed: a control head may ask then) is refused, at a
    // bounded rate; leaving it would find no channel to go back to.
    DREQ_EVLOG_NO_BASE = 3003,
};

// The service-request manager's events that end its active service.
constexpr u32 DREQ_SREQ_EVENT_BASE_ACTIVE = 23;  // a base request became active
constexpr u32 DREQ_SREQ_EVENT_FAILED = 25;       // a request failed

// Submit: 0 queued at the head, 1 queued below it, 2 refused (record freed, *out 5).
int dreq_submit(DataRequest *record, u32 *out);

void dreq_start(u32 index);
void dreq_start_head(void);
void dreq_try_start_head(void);

void dreq_on_channel_loaded(u32 index);
void dreq_on_start_confirmed(u32 index);
void dreq_run_starting(void);
void dreq_on_start_rejected(u32 index);
void dreq_on_start_failed(u32 reason);

void dreq_activate(u32 index);

void dreq_preempt(u32 index);
void dreq_suspend(u32 index);
void dreq_on_left(u32 index);
void dreq_on_head_left(void);
void dreq_on_suspended(u32 index);

void dreq_release(u32 index);
void dreq_leave(u32 index);
void dreq_after_return(void);
// Forgets the changes that wait for the running one (the queue's reset, tests).
void dreq_changes_reset(void);
void dreq_on_returned(u32 index);
void dreq_finish(u32 index);

void dreq_fail(u32 index, u32 reason);
