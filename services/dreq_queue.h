// services/dreq_queue.h: the data request queue: the PERS clients' requests that the radio be
// tuned to a channel, a channel list or a target for as long as they need it.
//
// At most five requests exist, one per slot (0..4). They form one chain ordered by priority
// (larger first; a newcomer goes ahead of requests of equal priority); the head is the request
// the radio should serve. A base request (the home selection, priority 3) lies at the bottom
// and is never removed while others wait above it. The state machine that serves the chain is
// in dreq_machine; this module holds the records, the slots, the chain and the accessors.
//
// Indices: 0..4 a slot, DREQ_NONE (5) none. Reaching a slot with an index above 4, a broken
// chain and removing the last request are impossible states (fatal). Accessors on an empty slot
// do nothing and answer the defaults named below, so callers may ask about a request that has
// already ended.
//
// Calls: PERS task only; nothing is locked.
#pragma once
#include "platform/types.h"

constexpr u32 DREQ_SLOTS = 5;
constexpr u32 DREQ_NONE = 5;
constexpr u16 DREQ_NO_TARGET = 0xFFFF;

// Request types.
constexpr u32 DREQ_TYPE_CHANNEL = 0;  // one channel-list entry
constexpr u32 DREQ_TYPE_LIST = 1;     // a channel list
constexpr u32 DREQ_TYPE_FOLLOW = 2;   // the current target
constexpr u32 DREQ_TYPE_NONE = 3;     // what an empty slot answers

// Answers of a submission.
constexpr u32 DREQ_QUEUED_HEAD = 0;
constexpr u32 DREQ_QUEUED_BELOW = 1;
constexpr u32 DREQ_REFUSED = 2;

// Event lines (evlog).
constexpr s32 DREQ_EVLOG_QUEUE_FULL = 2401;   // (priority, type): a sixth request refused

// The client's table of five callbacks; the table and any slot may be null.
struct DataRequestOps {
    void (*started)(u32 slot, u32 word1, u32 word2);               // first became active
    void (*failed)(u32 slot, u32 reason, u32 word1, u32 word2);    // failed for good
    void (*interrupted)(u32 slot, u32 word1, u32 word2);           // pushed down by a higher one
    void (*resumed)(u32 slot, u32 word1, u32 five);                // active again (third arg 5)
    void (*finished)(u32 slot, u32 word1, u32 word2, u32 a, u32 b);  // ended normally
};

// One request (checked heap, zeroed by dreq_alloc_record).
struct DataRequest {
    u8 base_byte;          // set only by the builder of a type 0 base request
    u32 state;             // 0..11, the machine's state (0 before the request is queued)
    u32 priority;          // larger ranks higher
    u16 target;            // type 0 channel-list entry; type 1 list index; type 2 taken over
    u16 target2;           // type 1: second value sent with the list start
    u32 list_mode;         // type 1: 0 or 1
    u32 list_extra;        // type 1: further value
    u8 interrupted;        // pushed down and not yet resumed
    u32 attempts;          // counted up at every start; above 2 used up
    u32 no_wait;           // 1: refused rather than wait below a higher request
    u32 base;              // 1 only for a base request (home channel or list)
    u32 word1;             // client words, passed back in every callback
    u32 word2;
    u32 type;              // DREQ_TYPE_*
    const DataRequestOps *ops;
    u32 next;              // slot of the next lower request in the chain, DREQ_NONE none
    u32 linked;            // slot of a base request that took this one's place, DREQ_NONE none
    u8 started_reported;   // the client's started callback has been called
    u8 channel_option;     // type 0: option byte of the channel-load message
    u8 client_byte;        // read back by the service-request manager
    u8 failed_for_good;    // failed with no retry coming (the base left alone); cleared by the
                           // next change of state
};

// The data access status of the queue head, as sreq_get_data_status fills it (one packed
// record, caller storage).
struct [[gnu::packed]] DataRequestStatus {
    u8 list;            // 1 when the head is of type 1
    u8 option;          // type 1, list mode 1: the list member flag; else 0
    u32 target_state;   // type 1: 0 confirmed entry, else 2; others: 1 for target 0xFFFF, else 0
    u16 target;         // type 1: the scan's second list value when confirmed, else 0xFFFF;
                        //   others: the head's target
    u32 list_index;     // type 1: the head's target; else 0
    u32 word1;          // the head's client words
    u32 word2;
    u8 priority;        // the low byte of the head's priority
};
static_assert(sizeof(DataRequestStatus) == 21);

// --- Queue operations.

// Head 0, active, return and starting index DREQ_NONE, every slot empty. Records still held
// are forgotten, not freed.
void dreq_queue_reset(void);
// A zeroed record with linked index DREQ_NONE.
DataRequest *dreq_alloc_record(void);
// Stores record in the lowest free slot and answers that index; DREQ_NONE when every slot is
// taken (the record is left to the caller).
u32 dreq_slot_alloc(DataRequest *record);
// 1 when a slot is free.
bool dreq_slot_free(void);
// Links record into the chain by priority in a free slot and answers its index; DREQ_NONE,
// with the chain untouched and the record left to the caller, when all five slots are taken.
u32 dreq_insert(DataRequest *record);
// Unlinks the request in index, frees it and clears the slot.
void dreq_remove(u32 index);

// --- The queue's own flags.
u8 dreq_get_first_activation(void);   // 0 until the first request became active
void dreq_set_first_activation(u8 value);
u8 dreq_get_list_wait(void);          // 1 while a type 2 request waits for the scan state
void dreq_set_list_wait(u8 value);

// --- Accessors (index 0..4; above 4 is fatal unless said otherwise). Empty slot: the value
// after "empty:"; setters on an empty slot do nothing.
u8 dreq_head_present(void);                 // empty: 0
u8 dreq_is_valid(u32 index);                // any index; 0 above 4 or empty
u32 dreq_get_head(void);
u32 dreq_get_next(u32 index);               // empty: 5
u32 dreq_get_active(void);
void dreq_set_active(u32 index);
u32 dreq_get_return_index(void);
void dreq_set_return_index(u32 index);
u32 dreq_get_starting(void);
void dreq_set_starting(u32 index);
u32 dreq_head_type(void);                   // empty: 3
u32 dreq_get_type(u32 index);               // empty: 3
u32 dreq_get_word1(u32 index);              // empty: 12
u32 dreq_get_word2(u32 index);              // empty: 8
u32 dreq_head_priority(void);               // empty: 0
u32 dreq_get_priority(u32 index);           // empty: 0
u8 dreq_list_mode_is_1(u32 index);          // empty: 0
u8 dreq_list_mode_is_0(u32 index);          // empty: 0
u8 dreq_list_plain(u32 index);              // list mode 0 and list extra 0; empty: 0
u8 dreq_head_is_client(void);               // base marker 0; empty: 0
u8 dreq_is_client(u32 index);
u8 dreq_head_is_base(void);                 // base marker 1; empty: 0
u8 dreq_is_base(u32 index);
u32 dreq_get_state(u32 index);              // empty: 0
void dreq_set_state(u32 index, u32 state);  // a new state clears the failed-for-good mark
u8 dreq_failed_for_good(u32 index);         // empty: 0
void dreq_set_failed_for_good(u32 index);
void dreq_clear_attempts(u32 index);
void dreq_count_attempt(u32 index);
u8 dreq_attempts_used_up(u32 index);        // attempts above 2; empty: 0
// interrupted := 1, then the client's interrupted callback when the table and slot exist.
void dreq_mark_interrupted(u32 index);
u8 dreq_was_interrupted(u32 index);         // empty: 0
void dreq_clear_interrupted(u32 index);
u16 dreq_head_target(void);                 // empty: 0xFFFF
u16 dreq_get_target(u32 index);             // empty: 0xFFFF
void dreq_set_target(u32 index, u16 target);
u16 dreq_get_target2(u32 index);            // empty: 0xFFFF
u8 dreq_is_no_wait(u32 index);              // empty: 0
u32 dreq_get_linked(u32 index);             // empty: 5
void dreq_set_linked(u32 index, u32 linked);
const DataRequestOps *dreq_get_ops(u32 index);  // empty: null
using DreqFinishedFn = void (*)(u32 slot, u32 word1, u32 word2, u32 a, u32 b);
using DreqFailedFn = void (*)(u32 slot, u32 reason, u32 word1, u32 word2);
DreqFinishedFn dreq_get_finished_hook(u32 index);  // null without a table; empty: null
DreqFailedFn dreq_get_failed_hook(u32 index);      // null without a table; empty: null
u8 dreq_started_reported(u32 index);        // empty: 1
void dreq_set_started_reported(u32 index);
u8 dreq_get_channel_option(u32 index);      // empty: 0
u8 dreq_get_client_byte(u32 index);         // empty: 0
u8 dreq_get_base_byte(u32 index);           // empty: 0
