// p25sig/trunking/cc_scan.h: the control-channel scan procedures the hunt runs: the site scan
// over the site table (extended, short, and the two background re-checks), the learning scan over
// the network's configured frequency list, the per-site signal-strength history with the
// best-site choice, the best-candidate record, and the tuning of one site-table entry.
//
// Both scans are table-driven machines: table[state][event] names the next state (whose entry
// action runs after the state is stored) or "ignore" or "log". Cells that the tables of old
// marked as impossible are logged and ignored: every one of them can be reached by a report that
// races a stop (a measurement end, a tuning completion, a timer), none is our own broken
// invariant.
//
// Calls: the CP task. Timer expiries and measurement reports are posted to it.
#pragma once
#include "platform/types.h"

// Site scan kinds.
enum : u32 {
    SCAN_KIND_EXTENDED = 0,
    SCAN_KIND_SHORT = 1,
    SCAN_KIND_BACKGROUND = 2,   // the background re-check of hunt state BACKGROUND
    SCAN_KIND_ALWAYS_SITE = 3,  // the re-check of hunt state ALWAYS_SITE
};
// Results handed to the result callbacks (a pointer to the u32).
enum : u32 { SCAN_FOUND = 0, SCAN_NOTHING = 1, SCAN_STOPPED = 3 };

using ScanResultFn = void (*)(const u32 *result);
using ScanTuneFn = void (*)(u32 outcome);  // non-zero: tuned

constexpr u32 SCAN_SITE_MAX = 70;          // history records (the site table's capacity)
constexpr u32 SCAN_BATCH_MAX = 20;         // learning-scan batch
constexpr s32 SCAN_SAMPLE_NONE = 20000;    // a history sample with no value
constexpr s16 SCAN_NOT_MEASURED = -2000;   // a learning-scan strength with no value
constexpr u32 SCAN_STEP_MS = 250;          // the site scan's preparation timer
constexpr u32 SCAN_LISTEN_MS = 1000;       // the learning scan's listening time

// The best candidate of the learning list that the candidate measurement tunes.
struct ScanCandidate {
    u16 position;
    u32 rx_hz;
    u32 tx_hz;
    u32 channel_type;
};

// The measurement service the scans hand their candidates to. The default is call control's
// measurement sequencer; a test installs its own. start() answers 0 when the batch was taken and
// reports once through done() with the strengths in tenths of a dBm (-2000 = no value) and a
// result word per frequency (1 = above the detector's threshold).
struct ScanMeasureOps {
    u32 (*start)(const u32 *frequencies, u32 count, void (*done)(const s16 *levels,
                                                                 const u32 *results, u32 count));
    void (*stop)(void);
    u32 (*busy)(void);
};
void scan_set_measure_ops(const ScanMeasureOps &ops);  // a null start restores the default
u32 scan_measure_busy(void);
void scan_measure_cancel(void);  // the running measurement reports its end

// Site scan.
void scan_init(ScanResultFn result_callback);
void scan_history_init(void);
void scan_start(u32 kind);
void scan_stop(void);
u32 scan_is_running(void);

// Learning scan.
void learn_start(ScanResultFn result_callback);
void learn_stop(void);
void learn_confirmed(void);
void learn_next(void);

// The network's configured frequency list that the learning scan measures (loaded with the
// trunked network; at most 64 entries are kept).
struct ScanListEntry {
    u32 rx_hz;
    u32 tx_hz;
    u16 channel_type;  // 2: never tried as a control channel
};
void scan_learn_set_list(const ScanListEntry *entries, u32 count);

// Best candidate of the learning list: 1 when the record was filled.
u32 scan_get_best_candidate(ScanCandidate *record);

// Per-site signal-strength history (values are negated tenths of a dBm: lower is stronger).
void scan_store_sample(u32 index, s32 value);
// The negated last measurement on the current channel; answers the measured flag.
u32 scan_get_current(s32 *value);
u32 scan_is_settled(void);
void scan_history_reset(void);
s16 scan_get_threshold(void);
void scan_set_threshold(s16 tenths_db);
// use_current 1: choose on the current samples; 0: push them into the history first. Answers 1
// when the choice ran (or only the order was posted), 0 when it could not run.
u32 scan_history_update(u32 use_current, ScanTuneFn callback);

// Tuning of one site-table entry: 1 when under way or done, 0 when refused.
u8 scan_tune_site(u32 index, ScanTuneFn callback);
u32 scan_tune_pending(void);

// The radio's signal-strength monitor reports here (posted to the CP task).
struct ScanRssiReport {
    s16 strength;  // tenths of a dBm
    u8 flag;
    u32 status;
};
void scan_rssi_report(const ScanRssiReport *report);
// Set by the monitor's start: the stored strength and its measured flag.
void scan_set_current(s16 strength, u32 measured);

void scan_set_neighbour_flag(u8 flag);
u8 scan_get_neighbour_flag(void);

// The last best-site order (six entries) for the quality log.
struct ScanOrderEntry {
    u16 site;
    s16 value;
    s16 penalty;
};
const ScanOrderEntry *scan_last_order(void);

// Event lines (aux1, aux2).
enum : s32 {
    SCAN_EVLOG_SITE_CELL = 6080,    // a site-scan event not expected in its state (state, event)
    SCAN_EVLOG_LEARN_CELL = 6081,   // a learning-scan event not expected (state, event)
    SCAN_EVLOG_NOT_INIT = 6082,     // a site-scan start or stop before scan_init (event, 0)
    SCAN_EVLOG_TUNE_REFUSED = 0xCC, // a site tuning refused by link control (index, rx Hz)
    SCAN_EVLOG_NO_CALLBACK = 0x11D, // a site scan ended with no result callback (result, 0)
    SCAN_EVLOG_STRAY_TUNE = 6083,   // a tuning completion with no tuning pending (outcome, 0)
};

// For tests.
struct ScanView {
    u32 site_state;
    u32 learn_state;
    u32 kind;
    u16 passes;
    u16 misses;
};
ScanView scan_view_for_tests(void);
void scan_reset_for_tests(void);
