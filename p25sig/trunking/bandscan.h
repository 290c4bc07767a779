// p25sig/trunking/bandscan.h: the band scan, which steps the receiver through the radio's bands
// in 6.25 kHz steps looking for a P25 signal when no site is known, and ends with "found" when
// the hunt confirms a control channel or "nothing" when every band has been scanned.
//
// A table-driven machine of the CP task. A claim of the physical channel that the session
// refuses (it may be in transition or its mode busy) is tried again on the next step timer.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

enum : u32 {
    BANDSCAN_EV_START = 0,
    BANDSCAN_EV_PREPARED = 1,
    BANDSCAN_EV_NEXT_READY = 2,
    BANDSCAN_EV_FREQ_DONE = 3,
    BANDSCAN_EV_STRONG = 4,
    BANDSCAN_EV_P25 = 5,
    BANDSCAN_EV_WEAK = 6,
    BANDSCAN_EV_CONTINUE = 7,
    BANDSCAN_EV_LISTEN_OVER = 8,
    BANDSCAN_EV_GRANTED = 9,
    BANDSCAN_EV_ALL_SCANNED = 10,
    BANDSCAN_EV_STOP_FOUND = 11,
    BANDSCAN_EV_ENDED = 12,
    BANDSCAN_EV_WAIT_OVER = 13,
};
constexpr u32 BANDSCAN_STEP_HZ = 6250;
constexpr u32 BANDSCAN_BANDS = 10;
constexpr u32 BANDSCAN_RANGES = 5;
constexpr u32 BANDSCAN_LISTEN_MS = 1000;
constexpr u32 BANDSCAN_WAIT_MS = 200;
constexpr u32 BANDSCAN_WEAK_LIMIT = 10;
constexpr u32 BANDSCAN_CLAIM_RETRY_MS = 100;

using BandscanResultFn = void (*)(u32 outcome);   // 0 found, 1 nothing
using BandscanProgressFn = void (*)(u32 value);   // percent, 0xFFFF at the end

// The radio side of the scan: re-arm the receiver at start, tune a frequency (the session's
// receive frequency is set first), and the scan's entry in the RF status observer table, which
// hands every level report (the level with the frequency it was measured on) to
// bandscan_signal_report in the CP task. The defaults are the RF section's; a test installs its
// own.
struct BandscanRfOps {
    void (*rearm)(void);
    void (*tune)(u32 hz);
    void (*observer_add)(void);
    void (*observer_remove)(void);
};
void bandscan_set_rf_ops(const BandscanRfOps &ops);  // null members keep the defaults

void bandscan_init(BandscanResultFn result, BandscanProgressFn progress);
void bandscan_start(void);
void bandscan_stop_found(void);
u32 bandscan_is_active(void);
void bandscan_event(u32 event);
void bandscan_post_end_listening(void);
// A signal report for the current frequency (tenths of a dBm).
void bandscan_signal_report(u32 hz, s16 strength);
u32 bandscan_current_hz(void);

enum : s32 {
    BANDSCAN_EVLOG_CELL = 6090,     // an event not expected in its state (state, event)
    BANDSCAN_EVLOG_CLAIM = 6091,    // the session refused the claim; retried (answer, state)
    BANDSCAN_EVLOG_RELEASE = 6092,  // the session refused the release (answer, 0)
};

// For tests.
struct BandscanView {
    u32 state;
    u32 hz;
    u32 steps;
    u32 total_steps;
    u16 misses;
    u32 claim_retries;
    u32 last_outcome;  // of the last end: 0 found, 1 nothing (1 before any end)
};
BandscanView bandscan_view_for_tests(void);
void bandscan_reset_for_tests(void);
