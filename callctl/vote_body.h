// callctl/vote_body.h: the vote scan: the channels of one voting system are listened to in turn,
// their signal strengths measured and ranked (callctl/vote_table.h), and the radio locks on the
// best one; while it stays there it keeps re-voting and moves when a better channel comes up or
// the locked one fails.
//
// Three machines exchange events through one queue of ten slots and a priority slot: the top
// machine (0: 8 states: idle, voting, pausing, pausing with a resume pending, stopping, paused,
// service hold, resumed), the sampler (1: 23 states; measures the channels one by one or through
// the channel sequencer's multi-channel measurement) and the selector (2: 14 states; tunes, locks,
// leaves). Beside them the hold control decides when the radio may leave a locked channel (hang
// time, reassessing). The record exists from vote_start to the pump's end of the vote scan; its
// existence is what "vote scan active" means.
//
// Timers post one-byte messages to the CP task: 0x1017 hang, 0x101A dwell, 0x101B reassess,
// 0x101C selector, 0x101D step, 0x101E return (vote_on_timer_message takes 0x101A..0x101E).
// Notices to the PERS task: those of the scan engine (0x0C17..0x0C1B, 0x0C1E, 0x0C1F, 0x0C20,
// 0x0C21) and 0x0C22 (the voted channel's entry), 0x0C23 (sampling started).
//
// Calls: the CP task only; the observers only post deferred calls to it.
// Failures: a missing selector or sampler record, an impossible top-machine pair and an
// unreadable strength in the measurement rule are our own faults (fatal). A multi-channel
// measurement that does not start or restart (the sequencer still busy, the session switching:
// a list started over a console or a configuration can get there) is recorded
// (VOTE_EVLOG_MEASURE_REFUSED, at the input rate) and ends the sampling as a refused tune does:
// 100 ms later the vote scan stops. An unexpected top-machine event is recorded
// (VOTE_EVLOG_UNEXPECTED). An event the full queue cannot take is recorded
// (VOTE_EVLOG_QUEUE_FULL) and counted; a top-machine event is kept in a one-slot latch (a stop is
// never replaced there) and appended as soon as the pump frees a slot, other events are dropped.
#pragma once
#include "callctl/vote_table.h"
#include "platform/types.h"
#include "runtime/message.h"

u32 vote_is_active(void);
u32 vote_is_paused(void);
u32 vote_has_active(void);
void vote_start(u16 list);
// 1 when the event is queued or, for the top machine, latched; 0 when it is lost.
u32 vote_post(u32 machine, u32 event);
u32 vote_post_priority(u32 machine, u32 event);
void vote_pump(void);

// Scan control's column while a voting list runs: the hold record's suspension (0x1820 on, 0x1821
// off: the hold is evaluated again and the queue runs when it passes), the nuisance delete
// (0x1827), hold (0x1828) and release (0x1829, 0x182A), the release evaluation after a revert
// release (0x182D, resample 1), the hang time's expiry (0x1017) and the activity report's three
// states (0x1013, 0x1014), stored before their events; the hold evaluation runs when locked.
void vote_hold_suspend(u8 on);
void vote_nuisance_delete(void);
void vote_hold(u8 on);
void vote_release_evaluate(u8 resample);
void vote_on_hang_expired(void);
void vote_store_activity(u32 squelch, u32 subaudible, u32 dsp_activity);
void vote_hold_evaluate_if_locked(void);
// The stop (0x1824): a stop the waiting scan engine must follow is remembered, the stop callback
// dropped, and the top machine stops.
void vote_request_stop(void);
// The channel loaded (0x1029) and a refused channel select (0x1028 with its value: 1, the active
// protocol mode was busy, is not expected while voting and is ignored).
void vote_on_channel_loaded(void);
void vote_on_select_refused(u32 value);
// The other routes into the vote scan: a refused transmit request, the receive-audio gate (1 open,
// 0 closed), a data service's channel and a running data service (their channel-list entries).
void vote_on_tx_refused(void);
void vote_on_gate(u32 open);
void vote_on_service_channel(u16 entry);
void vote_on_service_active(u16 entry);
// The P25 layer's receive report while the vote scan listens (the DSP activity 0..3).
void vote_on_p25_receive(u32 dsp_activity);
// The vote scan's timer messages (0x101A..0x101E); false for another id.
bool vote_on_timer_message(MessageId id);

// The sampler's parts that the multi-channel measurement calls.
u32 vote_on_channel_result(u16 index);
void vote_on_channel_detected(u16 index);
bool vote_measure_now(void);

constexpr MessageId VOTE_MSG_HANG = 0x1017;
constexpr MessageId VOTE_MSG_DWELL = 0x101A;
constexpr MessageId VOTE_MSG_REASSESS = 0x101B;
constexpr MessageId VOTE_MSG_SELECTOR = 0x101C;
constexpr MessageId VOTE_MSG_STEP = 0x101D;
constexpr MessageId VOTE_MSG_RETURN = 0x101E;

constexpr u32 VOTE_QUEUE_SLOTS = 10;
enum : u32 { VOTE_M_TOP = 0, VOTE_M_SAMPLER = 1, VOTE_M_SELECTOR = 2 };

enum : s32 {
    VOTE_EVLOG_UNEXPECTED = 352,  // an event the top machine does not expect (state or -1, event)
    VOTE_EVLOG_THRESHOLD = 3385,  // a programmed threshold of -49.9 dBm or more (threshold, list)
    VOTE_EVLOG_SWITCHING = 5460,  // a refused tune's channel never loaded (100 ms steps, list)
    VOTE_EVLOG_QUEUE_FULL = 5461, // an event the full queue could not take (machine << 16 | event,
                                  // events so counted)
    VOTE_EVLOG_MEASURE_REFUSED = 5486,  // the multi-channel measurement refused (its error bits,
                                        // or 0 for a refused restart; sampler state)
};

// The outside operations; tests replace them (null members keep the defaults).
struct VoteOps {
    u16 (*build_table)(u16 list);                  // vote_table_build
    u32 (*tune)(u16 index, const VoteTuneRequest &request);  // vote_tune_channel
    bool (*read_rssi)(s16 *out);                   // the present raw strength, tenths of a dBm
    u32 (*p25_call_idle)(void);                    // no P25 call, or its call state is 2
    // The multi-channel measurement over the table's descriptors (0 started, else error bits),
    // its restart while the sequencer stops (1 accepted), and the sequencer's state.
    u32 (*measure_start)(const ChanSeqConfig &config, ChanSeqResultFn on_result,
                         ChanSeqDoneFn on_done);
    u32 (*measure_restart)(const ChanSeqConfig &config, ChanSeqResultFn on_result,
                           ChanSeqDoneFn on_done);
    u32 (*measure_stopping)(void);
    u32 (*change_active)(void);
    void (*change_finish)(ChanSeqFinalFn final);   // chan_seq_stop_with
    u8 (*entry_kind6)(u16 entry);                  // the entry's network is of system kind 6
};
void vote_set_ops(const VoteOps &ops);

struct VoteView {
    u8 exists;
    u32 top_state;
    u8 transition_busy;
    u32 system_kind;
    u32 selector_state;
    u16 current;
    u8 locked;
    u8 pending_valid;
    u16 pending;
    u32 sampler_state;
    u16 sampler_current;
    u8 held, service, hold_pending, pause_release, reassess_enabled;
    u16 hang_ms, hang_service_ms;
    u8 stop_requested;
    u32 queued;   // entries waiting in the queue
    u8 latched;   // a top-machine event waits in the latch
    u32 dropped;  // events the full queue could not take, since the last reset
};
VoteView vote_view_for_tests(void);
// Sets a machine's state directly (machine as in vote_post); tests reach states the scenario
// would need a radio for.
void vote_set_state_for_tests(u32 machine, u32 state);
void vote_reset_for_tests(void);  // ends the vote scan; the operations stay
