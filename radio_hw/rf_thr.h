// radio_hw/rf_thr.h: the squelch thresholds. Per-band tables from database 0 record 0x2a (three
// level lines over the step, three noise corrections, three table steps) and the fixed table of
// record 0x2b, the request rf_set_threshold that turns a SquelchRequest into the DSP threshold
// detector's five words (command 74, then 75), and the detector's result (opcode 5) with its
// observers.
//
// Request kinds: 0 table (step 0..2 selects the band's table step), 1 interpolated (step 8..20),
// 2 fixed (the fixed table's value), 3 offset (fixed value + 5000 - 500 x step, step 0..20, not
// below 0). Kinds 0 and 1 send {level, A, B, 0x7893, 38}; kinds 2 and 3 {level, value, 0x7FFF,
// 0x65AD, 10}.
//
// Calls: rf_thr_tables_load at RF start (after rf_det_init); the requests from the CP task; the
// report words are written by the CP task's handler of opcode 5 and read from any task.
// Failures: a request with a band outside the tables, a level above 2, an unknown kind or a step
// outside its kind's range is fatal (a caller's programming error). A record 0x2b with more than
// 20 instances, or a row of it that does not read three elements, falls back to the built-in
// fixed row with an event (a patched configuration must not become a restart loop).
#pragma once
#include "platform/types.h"

constexpr u32 RF_THR_OBSERVERS_MAX = 4;
constexpr u32 RF_THR_BANDS = 14;
constexpr u32 RF_THR_FIXED_ROWS = 20;
constexpr u32 RF_THR_LEVELS = 3;
constexpr u32 RF_THR_CLASS_QUADRATIC = 12;  // bands of this class use the quadratic level line
constexpr u16 RF_THR_TABLE_WORD3 = 0x7893;
constexpr u16 RF_THR_TABLE_WORD4 = 38;
constexpr u16 RF_THR_FIXED_WORD2 = 0x7FFF;
constexpr u16 RF_THR_FIXED_WORD3 = 0x65AD;
constexpr u16 RF_THR_FIXED_WORD4 = 10;

enum : u32 { RF_THR_TABLE = 0, RF_THR_INTERPOLATED = 1, RF_THR_FIXED = 2, RF_THR_OFFSET = 3 };

struct SquelchRequest {
    u32 frequency;  // Hz: selects the band
    u32 level;      // 0..2
    u32 kind;       // RF_THR_...
    u32 step;
};

// Loads the tables (defaults for band 0 without them), disarms the override, empties the
// observer slots.
void rf_thr_tables_load(void);
void rf_set_threshold(const SquelchRequest &request);
// The five words a request sends (the request's band and tables); for tests and the trace.
void rf_thr_words(const SquelchRequest &request, u16 words[5]);
void rf_thr_arm_override(u16 step, u16 level, u32 frequency);
void rf_thr_last_request(SquelchRequest *out);
u8 rf_thr_band_step(u32 frequency);
u8 rf_thr_defaults_used(void);
// Clears the result; command 75; receive route element 3 on.
void rf_thr_start(void);
// Clears the result; element 3 off.
void rf_thr_stop(void);

// Level line value at step s for level k of a band with the line (x0, y0)-(x1, y1).
s16 rf_thr_line_value(u32 band_class, u32 level, s32 s, s16 x0, s16 y0, s16 x1, s16 y1);

// The detector's result: valid once reported, state 1 on, 0 off.
struct RfThrReport {
    u8 valid;
    u8 state;
};
RfThrReport *rf_thr_report_words(void);
RfThrReport rf_thr_report_get(void);
// Observers (four slots, no duplicates; a full list records an event), each called with a
// pointer to the result byte.
using RfThrObserverFn = void (*)(const u8 *state);
void rf_thr_observer_add(RfThrObserverFn fn);
void rf_thr_observer_remove(RfThrObserverFn fn);
void rf_thr_observers_notify(const u8 *state);

enum : s32 {
    RF_THR_EVLOG_STEPS_SHORT = 889,   // array 0x2a06 shorter than six (band, count)
    RF_THR_EVLOG_VALUES_SHORT = 901,  // array 0x2a07 shorter than six (band, count)
    RF_THR_EVLOG_OBSERVERS = 3583,    // a fifth threshold observer (fn low bits)
    RF_THR_EVLOG_FIXED_ROWS = 3584,   // record 0x2b with more than 20 instances (count)
    RF_THR_EVLOG_FIXED_ROW = 3585,    // a fixed row that does not read three elements (row, n)
};
