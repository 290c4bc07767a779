// radio_hw/rf_refcal.h: the reference oscillator calibration. A signal of known frequency is
// received on a test receive channel; the DSP's frequency error (command 76) is summed over 500
// readings 2 ms apart and converted, through the ratios of the receive chain, into the
// oscillator's offset in Hz. A verification applies a pair of offsets and checks that the
// remaining error lies within the frequency divided by the tolerance divisor of database 0
// (field 0x2B16).
//
// A table-driven machine of 8 states and 8 events runs it (states 0 and 3 idle; 1, 2 a
// calibration; 4, 5, 6 a verification; 7 the failure verdict). A request while one runs is not
// started: it gives the failure verdict and the machine returns to state 0.
//
// Calls: rf_refcal_request, rf_refcal_verify and rf_refcal_measure from any task (they post to the
// CP task); every step and every callback runs in the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 RF_CFG_REFCAL_DIVISOR = 0x002B16;  // u16: the verification's tolerance divisor
constexpr u32 RF_REFCAL_SAMPLES = 500;
constexpr u32 RF_REFCAL_SAMPLE_US = 2000;
constexpr u32 RF_REFCAL_SETTLE_MS = 20;
constexpr u32 RF_REFCAL_LEVEL2_MAX_MV = 2000;
constexpr u32 RF_REFCAL_CHANNEL_TYPE = 2;
constexpr u32 RF_REFCAL_CHANNEL_SUB = 10;

// What the result callback gets, in this order.
struct RfRefCalReport {
    u32 r;           // the receive R divider
    u32 n;           // the last N
    u32 num;         // the last NUM
    u32 den;         // DEN
    u32 frequency;   // the calibration frequency
    u32 sum2;        // the measurement sum doubled
    u32 zero;
    u32 oscillator;  // X
    u32 divider;     // the output divider (1 on a synthesizer of kind A)
    u32 offset;      // the computed offset (s16 widened)
};
static_assert(sizeof(RfRefCalReport) == 40);

using RfRefCalResult = void (*)(const RfRefCalReport *report);
// (verdict, tx offset, rx offset, sum): verdict 1 with the corrected doubled sum when the
// verification passed, 0 with sum 0 otherwise.
using RfRefCalVerdict = void (*)(u32 verdict, s32 tx_offset, s32 rx_offset, s32 sum);
using RfRefCalMeasured = void (*)(s32 sum);

void rf_refcal_request(RfRefCalResult result, RfRefCalVerdict verdict, u32 frequency);
void rf_refcal_verify(RfRefCalResult result, RfRefCalVerdict verdict, s32 rx_offset,
                      s32 tx_offset);
// A one-shot measurement (test use): callback gets the sum of the 500 readings.
void rf_refcal_measure(RfRefCalMeasured callback);

// The frequency error in Hz of a doubled sum: round(sum2 x 10275 / 32,767,000), half away from
// zero; and the oscillator offset that error reveals on a receive setting of frequency f.
s32 rf_refcal_error_hz(s32 sum2);
struct RfFrontEndSetup;
s16 rf_refcal_offset(u32 f, s32 error_hz, const RfFrontEndSetup *setup);

// For tests: the machine's state (0 before the first request).
u32 rf_refcal_state(void);

// Event lines (aux1, aux2).
enum : s32 {
    RF_REFCAL_EVLOG_UNEXPECTED = 319,  // an event the state does not expect (state, event)
    RF_REFCAL_EVLOG_CHAN_9 = 516,      // the test channel answered 9, 10, 8 or a status
    RF_REFCAL_EVLOG_CHAN_10 = 517,
    RF_REFCAL_EVLOG_CHAN_8 = 518,
    RF_REFCAL_EVLOG_CHAN_STATUS = 519,
    RF_REFCAL_EVLOG_NO_CHANNEL = 694,  // the test channel could not be created
    // The verification cannot be judged: the tolerance divisor is missing, database 0 is closed
    // (aux1 0) or the divisor is 0 (aux1 1): the verdict is a failure.
    RF_REFCAL_EVLOG_NO_DIVISOR = 4380,
};
