// services/sreq_change.h: the selection request, a service request of kind 44 that carries a
// home entry request of the data request layer for a channel-list entry, and the channel change
// the radio services ask for through it.
//
// While a selection request is queued or active, the service-request manager answers the
// system's selection query with its entry. The request starts its home entry request
// (dreq_request_home_entry) and reports the answer as its code (0 queued at the head or taken by
// the scan, 1 queued below, 2 refused, 3 refused by the scan); a request whose home entry is
// queued below or refused ends at once (event 23). The home entry's own callbacks carry the
// change on; the data request machine ends the selection request with event 23 once the base
// request is active, or with 25 when it failed. A completed or refused request reports code 2.
// It ends a newcomer's wait by its consult: a sub-type sender's request (kinds 36 to 42 and 47)
// waits when the queue head is this request's configured entry, and is refused otherwise; any
// other newcomer waits while the UI's call lock is held, and ends the selection request
// otherwise.
//
// Calls: the PERS task.
#pragma once
#include <cstdint>

#include "platform/types.h"
#include "services/dreq_queue.h"

// The result callback: (code, status, word 1, word 2, tag); status is the value at out (5 when
// out is null).
using SreqSelectionResult = void (*)(u32 code, u32 status, u32 word1, u32 word2, u32 tag);

// Submits a selection request for entry: out (may be null) is set to 5, the user requests are
// cancelled, the service clients end their open work and the acknowledged-request sender stops
// its pending request; then kind 44 is submitted on channel index 0xFFFF with the two words as
// its context words. ops null selects the home entry's own callbacks. Answers sreq_submit's
// answer.
u8 sreq_submit_selection(u8 base_byte, u32 word1, u32 word2, u32 no_wait, u32 *out,
                         SreqSelectionResult result, const DataRequestOps *ops, u16 entry,
                         u8 scan_path, u8 with_list, u16 list, u32 tag);

// A channel change for a requester: a selection request of the entry (base byte, words,
// no-wait, scan path, with-list flag, list and tag as given) whose result reaches
// done(code, done_arg); code 2 means the change failed. An entry that is not a configured
// channel-list entry (or a configuration not open) fails at once with 2, recorded, without a
// request. Answers 1 when a request was submitted and kept, else 0.
using SreqChangeDone = void (*)(u32 result, uintptr_t arg);
u32 sreq_request_channel_change(u32 base_byte, u32 word1, u32 word2, u32 no_wait,
                                SreqChangeDone done, uintptr_t done_arg, u16 entry, u32 scan_path,
                                u32 with_list, u16 list, u32 tag);

// A channel-list entry the configuration holds (database 1 open, record 7 has the instance) that
// names a configured channel.
bool sreq_entry_configured(u16 entry);

constexpr u32 SREQ_SELECTION_KIND = 44;

// The home hold (sreq_hold_selection, services/svc_glue.h): a refused hold is tried again.
constexpr u32 SREQ_HOLD_RETRY_MS = 1000;
constexpr u32 SREQ_HOLD_RETRIES = 5;
void sreq_hold_reset_for_tests(void);

// Event lines (aux1, aux2).
enum : s32 {
    SREQ_CHANGE_EVLOG_NO_ENTRY = 2210,  // a change to an entry that is not configured (entry, 0)
    SREQ_CHANGE_EVLOG_HOLD_REFUSED = 2211,  // the home hold refused (entry, retries so far)
};
