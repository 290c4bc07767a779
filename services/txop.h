// services/txop.h: the transmit operation client: one outgoing call or transmission at a time on
// behalf of a client of the PERS task. It asks call control to carry the request out (a short
// operation request, features/feat_cpreq.h), follows the registry's notifications, reissues when
// call control fails it (at once, or after a random back-off of 500 to 4,999 ms), watches for a
// missing answer (the network's 0x11542 seconds), shows the call to the user (the 876-byte call
// request), and reports the outcome to its client and to the data-channel call sequencers.
//
// States: 0 idle, 1 starting, 2 result received, 3 issued, 4 transmitting, 5 started, 6 waiting
// to reissue, 7 cancel requested, 8 aborting. A notification that a state does not take (a cancel
// crosses call control's notifications and posted expiries) is recorded and ignored.
//
// Calls: the PERS task; the timers post deferred calls to it.
#pragma once
#include "platform/types.h"

// The request (24 bytes in memory; call control gets it with the text pointer cleared).
struct TxOpRequest {
    u32 call_type;     // 0..15
    u16 entry;         // call types 3 to 5: the programmed entry shown
    u16 spare;
    u32 value;
    const char *text;  // call types 6 to 8: the called party's text (at most 33 bytes), or null
    u8 level;          // priority level, 100 none
    u8 count;          // priority count
    u8 options;        // bit 5: the flagged channel of the data-access state
    u8 spare2;
    u32 word;
};

struct TxOpClientOps {
    void (*on_issue)(void);
    void (*on_accepted)(void);
    void (*on_cancel)(void);
    void (*on_done)(void);
};

enum : u32 {
    TXOP_IDLE = 0,
    TXOP_STARTING = 1,
    TXOP_RESULT = 2,
    TXOP_ISSUED = 3,
    TXOP_TRANSMITTING = 4,
    TXOP_STARTED = 5,
    TXOP_REISSUE = 6,
    TXOP_CANCEL = 7,
    TXOP_ABORTING = 8,
};

u32 txop_start(const TxOpRequest *request, u32 report_first, const TxOpClientOps *client);
u32 txop_cancel(void);
u32 txop_is_busy(void);
void txop_retry(u32 immediate);
// The request type a call type gives (7, 10, 11 or 17) and the result code a value maps to.
u32 txop_request_type(u32 call_type);
u32 txop_result_code(u32 value);
// The no-response timer's period for field 0x11542's seconds: seconds x 1000 ms, the timer's
// longest (0xFFFFFFFF ms, about 49.7 days) for 4,294,968 s and more.
u32 txop_no_response_ms(u32 seconds);

constexpr u32 TXOP_BACKOFF_MIN_MS = 500;
constexpr u32 TXOP_BACKOFF_BELOW_MS = 5000;

enum : s32 {
    TXOP_EVLOG_LOCK = 7130,   // the UI call lock was not free for id 0 (state, 0)
    TXOP_EVLOG_LATE = 7131,   // a notification or expiry the state does not take (state, what)
};

// For tests (PERS task).
u32 txop_state(void);
u32 txop_backoff_ms(void);  // the last back-off drawn
void txop_reset_for_tests(void);
