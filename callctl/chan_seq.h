// callctl/chan_seq.h: the channel measurement sequencer and the staged load settings.
//
// The sequencer takes a list of candidate channels, claims the physical-channel session for one
// candidate after the other, measures the received level and the RF threshold detector on it,
// records a result per candidate and calls its caller back as results come in. It repeats the
// list for a given number of passes (0: until stopped). The control-channel hunt's scans and the
// vote scan's multi-channel measurement run on it; while it runs, the trunked site machine
// defers its restart (chan_is_change_active).
//
// States: 0 idle, 1 measuring (the session is being claimed and tuned), 2 measured (waiting for
// the RF reports), 3 stopping (a stop was asked; chan_seq_modify restarts from here), 4 the next
// pass is pending (it starts once the CP task is idle).
//
// Beside it, the staged load settings: the ScanTuneBlock and the squelch fields that scanning
// stages before a channel load takes them over.
//
// Calls: the CP task only; the RF reports and the timer come in as deferred calls.
// Failures: start refusals come back as error bits and change nothing. A stop while idle is
// ignored (it races the end of a sequence). A measurement whose session never completes within
// 5000 ms, a refused session claim, a completion outside state 1 and a third request object are
// fatal: each means our own session or RF layer went silent or wrong.
#pragma once
#include "platform/types.h"

constexpr u32 CHAN_SEQ_MEASURE_MS = 5000;  // the session must complete a candidate within this
constexpr u32 CHAN_SEQ_SETTLE_MS = 100;    // wait for the RF reports after the session completed
constexpr s16 CHAN_SEQ_NO_LEVEL = -2000;   // tenths of a dBm: no level measured / no threshold

enum : u32 {
    CHAN_SEQ_IDLE = 0,
    CHAN_SEQ_MEASURING = 1,
    CHAN_SEQ_MEASURED = 2,
    CHAN_SEQ_STOPPING = 3,
    CHAN_SEQ_NEXT_PASS = 4,
};

// Error bits of chan_seq_start.
enum : u32 {
    CHAN_SEQ_ERR_RUNNING = 0x01,
    CHAN_SEQ_ERR_COUNT = 0x02,
    CHAN_SEQ_ERR_ENTRIES_HELD = 0x04,
    CHAN_SEQ_ERR_RESULTS_HELD = 0x08,
    CHAN_SEQ_ERR_TRANSITION = 0x10,
    CHAN_SEQ_ERR_MODE_BUSY = 0x20,
};

// Result words.
enum : u32 { CHAN_SEQ_NONE = 0, CHAN_SEQ_ABOVE = 1, CHAN_SEQ_BELOW = 2 };

struct ChanSeqMeasureConfig {
    u8 level_enable;      // measure the received level
    u8 threshold_enable;  // run the RF threshold detector
    s16 threshold_dbm;    // stored x 10; CHAN_SEQ_NO_LEVEL / 10 (-200): no threshold
    u8 per_kind;          // use the configured level of the candidate's channel kind instead
    u8 spare;
};

struct ChanSeqConfig {
    u16 passes;  // 0: repeat until stopped; 1: one round; n: n rounds
    ChanSeqMeasureConfig measure;
    u16 start_index;
};

// A candidate, copied in at start. The first five fields become the session request.
struct ChanSeqCandidate {
    u32 request_type;   // the session request's type word (SESS_TYPE_*)
    u32 channel_mode;   // 0..3
    u32 rx_frequency;   // Hz
    u8 rx_option1;
    u8 rx_option2;
    u32 rf_params;      // threshold detector: level << 16 | kind << 8 | step (rf_set_threshold)
    u32 channel_kind;   // the kind whose configured level is the per-kind threshold
    u8 usable;          // 0: skipped
};

// One per candidate, in an array the caller owns while the sequence runs.
struct ChanSeqResult {
    u8 done;
    u8 spare;
    s16 level;    // tenths of a dBm; CHAN_SEQ_NO_LEVEL: none
    u32 result;   // CHAN_SEQ_NONE / ABOVE (detector open) / BELOW
    u32 verdict;  // the decision: CHAN_SEQ_ABOVE or CHAN_SEQ_BELOW; 0 before it
    u8 ended;     // the judge's mark
};

using ChanSeqResultFn = void (*)(u16 index, s16 level);  // a candidate worth stopping on
using ChanSeqDoneFn = void (*)(void);                    // the last pass ended
using ChanSeqJudgeFn = u32 (*)(u16 index);               // 1: mark the candidate
using ChanSeqFinalFn = void (*)(u32 zero);               // the sequence ended after a stop

// Starts a sequence; 0 when started, else the error bits (or-ed, nothing changed).
u32 chan_seq_start(const ChanSeqConfig &config, u16 count, const ChanSeqCandidate *entries,
                   ChanSeqResult *results, ChanSeqResultFn on_result, ChanSeqDoneFn on_done,
                   ChanSeqJudgeFn judge);

// Restart modes of chan_seq_modify: where measuring continues.
enum : u32 {
    CHAN_SEQ_RESUME_CURRENT = 0,  // the current candidate again
    CHAN_SEQ_RESUME_NEXT = 1,     // the next candidate not done after the current one
    CHAN_SEQ_RESUME_START = 2,    // the start candidate
    CHAN_SEQ_RESUME_FIRST = 3,    // the first usable candidate
    CHAN_SEQ_RESUME_PASS = 4,     // a new pass: every result cleared, from the start candidate
};
struct ChanSeqModify {
    u8 new_config;
    u8 new_on_result;
    u8 new_on_done;
    u8 new_judge;
    u8 clear_results;
    u32 restart_mode;  // CHAN_SEQ_RESUME_*
    ChanSeqConfig config;
    ChanSeqResultFn on_result;
    ChanSeqDoneFn on_done;
    ChanSeqJudgeFn judge;
};
// Accepted only while stopping, with the session free and a list held: 1; else 0.
u32 chan_seq_modify(const ChanSeqModify &change);

// Stores final and ends the sequence (kind 0: final(0) once it has ended).
void chan_seq_stop_with(ChanSeqFinalFn final);
// flag 1: stop on the current candidate and report it (per-result callback with its index and
// level); flag 0: an abort. Ignored while idle; in state 1 the stop is taken at the next step.
void chan_seq_stop(u32 flag);

u32 chan_is_change_active(void);  // 1 when the state is not idle
u32 chan_seq_is_stopping(void);
u32 chan_seq_is_measured(void);
u32 chan_seq_state(void);

// The current candidate's level and result word (CHAN_SEQ_NO_LEVEL and 0 without results).
s16 chan_seq_get_level(void);
void chan_seq_set_level(s16 level);
u32 chan_seq_get_result(void);
void chan_seq_set_result(u32 result);
s16 chan_seq_threshold_for_current(void);  // tenths of a dBm
// count bits 12-15, passes 8-11, state 0-7, start 16-19, current 20-23, measure-now 28, stop 29,
// abort 30, timer present 31.
u32 chan_seq_state_word(void);
// Clears results, list, callbacks, flags, the RF measurement state and the timer handle (the CP
// task's late initialisation).
void chan_seq_reset(void);

// The RF reports, deferred into the CP task (exposed for the wiring and tests).
void chan_seq_on_level(s16 level);
void chan_seq_on_threshold(u8 open);
void chan_seq_on_timer(void);

// ---- staged load settings ----------------------------------------------------------------------

struct ScanTuneBlock {
    u8 scan_tune;
    u8 remember;
    u32 purpose;  // 1 squelch only, 2 member check, 3 admission check
    u8 qualify;
    u8 kind6;
    u8 not_qualify;
    u8 sampling;
    u16 time_limit_ms;  // 0 none; at most 174
};

struct StagedSquelch {
    u8 adjust;
    u8 override_a_enable;
    u8 override_b_enable;
    u32 override_a_value;
    u32 override_b_value;
    u8 force_mode;
    u8 force_level;
    u32 step_override;
};

void chan_stage_tune_put(const ScanTuneBlock &block);
void chan_stage_tune_defaults(void);
// While scanning is active: the staged block, then its default restored; else all zeros.
void chan_take_tune_block(ScanTuneBlock *out);
const ScanTuneBlock &chan_stage_tune_peek(void);

void chan_stage_sql_clear(void);
void chan_stage_sql_reset(void);
void chan_stage_sql_take(StagedSquelch *out);
void chan_stage_sql_put(const StagedSquelch &fields);
void chan_stage_sql_set_adjust(u8 adjust);
void chan_stage_sql_set_override(u32 value);
void chan_stage_sql_clear_override(void);
const StagedSquelch &chan_stage_sql_peek(void);

enum : s32 {
    CHAN_SEQ_EVLOG_RELEASE = 5280,  // a session release of a request that is not ours (address)
    CHAN_SEQ_EVLOG_STOP_IDLE = 5281,  // a stop while idle, ignored (flag, 0)
};
