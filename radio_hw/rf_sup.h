// radio_hw/rf_sup.h: the RF supervision. Every 50 ms (25 ms while transmitting) it samples the
// converter's cached channels, classifies the power-amplifier temperature into bands 0..3,
// watches the supply and the transmit detector, and turns the results into a transmit power
// cut-back level, a transmit inhibit and notifications to radio channel control.
//
// Cycle states: 0 stopped, 1 started, 3 idle, 4 sampling on a tick, 5 sampling after transmitter
// on, 6 a transmitter-on request while sampling on a tick, 7 and 8 evaluating, 9 waiting after
// state 6, 10 a tick in state 5, 11 overrun.
//
// Calls: rf_sup_start once from the IO_LO_HP start; every other step runs in the IO_HI task (the
// timer, the converter's completion and the transmit sequencer only post to it). The queries are
// plain reads from any task. The last supply reading is guarded by a mutex.
// Failures: a failure to arm the 2 ms transmitter-on timer is fatal. A temperature-threshold
// array shorter than four or a threshold the board cannot convert leaves the temperature bands
// off, and a short transmit-limit array ends the band limits there, each with an event (a
// patched configuration must not become a restart loop). Overruns are counted and recorded.
#pragma once
#include "platform/types.h"
#include "runtime/tstat.h"

// Fault flags.
enum : u32 {
    RF_SUP_FAULT_TEMP1 = 0x01,
    RF_SUP_FAULT_TEMP2 = 0x02,
    RF_SUP_FAULT_TEMP3 = 0x04,
    RF_SUP_FAULT_EXTERNAL = 0x08,
    RF_SUP_FAULT_SUPPLY = 0x10,
    RF_SUP_FAULT_DETECTOR = 0x20,
};
// Inhibit reasons.
enum : u32 { RF_SUP_INHIBIT_TEMPERATURE = 0x1, RF_SUP_INHIBIT_SUPPLY = 0x2 };

enum : u32 {
    RF_SUP_STOPPED = 0,
    RF_SUP_STARTED = 1,
    RF_SUP_IDLE = 3,
    RF_SUP_SAMPLING = 4,
    RF_SUP_SAMPLING_TX = 5,
    RF_SUP_TX_WHILE_SAMPLING = 6,
    RF_SUP_EVALUATING = 7,
    RF_SUP_EVALUATING_TX = 8,
    RF_SUP_WAITING = 9,
    RF_SUP_TICK_IN_TX = 10,
    RF_SUP_OVERRUN = 11,
};

constexpr u32 RF_SUP_PERIOD_MS = 50;
constexpr u32 RF_SUP_PERIOD_TX_MS = 25;
constexpr u32 RF_SUP_TX_ON_DELAY_US = 2000;
constexpr u32 RF_SUP_BANDS = 14;
constexpr u32 RF_SUP_POWER_ROWS = 7;
constexpr u16 RF_SUP_SUPPLY_MIN = 3000;  // mV: a supply reading below this is not judged
constexpr u32 RF_SUP_TEMP_THRESHOLD_FIELD = 0x002907;  // database 0: four u16 temperatures
constexpr u32 RF_SUP_LIMIT_VALUE_FIELD = 0x002905;
constexpr u32 RF_SUP_LIMIT_ROWS_FIELD = 0x002906;      // five u16 P0..P4
constexpr u32 RF_SUP_LIMIT_POINTS_FIELD = 0x002904;    // four u16 A0..A3
constexpr u32 RF_SUP_LIMIT_NONE = 60000;               // slopes and intercepts when P3 = P0

// ---------------------------------------------------------------------------------------------
// Supervision.

// Starts the supervision (once, from the IO_LO_HP start): 1 when started, 0 when it already
// runs or its timer could not be created.
u32 rf_sup_start(void);
// The converter's sampling completed (the follow-up of adc_sample_cached): posts the
// sampling-done step to IO_HI.
void rf_sup_adc_done(void);
// The transmit sequencer reported transmitter on: 2 ms later the transmit sampling is posted to
// IO_HI.
void rf_sup_tx_on(void);
// The sequencer reported receive reached: clears the detector step.
void rf_sup_rx_reached(void);

u32 rf_sup_inhibit_reasons(void);
u32 rf_sup_tx_inhibited(void);         // reasons != 0
u8 rf_sup_tx_current_estimate(void);   // while the transmit sequencer is in state 2, else 0
u8 rf_sup_tx_supervised(void);
void rf_sup_hold_power_on(void);
void rf_sup_hold_power_off(void);

// Test operations.
void rf_sup_test_disable(u32 disabled);     // the evaluation of the external condition
u32 rf_sup_test_disabled(void);
void rf_sup_test_supply_check(u32 enabled); // posted to IO_HI
void rf_sup_supply_eval_enable(void);

// The last ADC channel 2 reading, under the mutex (any task).
u16 rf_sup_supply_reading(void);

// The current transmit channel as the supervision sees it: its power row and level, its
// frequency and its band with the band's edges.
struct RfSupTxChannel {
    u32 row;
    u32 power_level;
    u32 frequency;
    u32 band;
    u32 lower;
    u32 upper;
};

// What radio channel control, the physical-channel session and the transmit side are told or
// asked; the system's wiring registers them (they lie above or beside this file). A null field
// is skipped (a null tx_channel reads as no channel: row 0, frequency 0).
struct RfSupClientOps {
    void (*temperature_band)(u32 band);      // radio channel control: the band changed
    void (*supply_result)(u32 result);       // radio channel control: supply 1 or 2 latched
    void (*external_condition)(u32 value);   // radio channel control: the condition changed
    void (*inhibit_reasons)(u32 reasons);    // the physical-channel session: the reason word
    void (*inhibit_token)(u32 take);         // the transmit side's inhibit token: 1 take, 0 give
    void (*tx_cycle)(u32 restore);           // a transmit cycle, restore: with full power
    void (*tx_channel)(RfSupTxChannel *out); // the current transmit channel
};
void rf_sup_set_client_ops(const RfSupClientOps &ops);

// ---------------------------------------------------------------------------------------------
// The pure parts of the supervision, for its own use and its tests.

// The temperature band from band with hysteresis over the four thresholds (count 3 when
// loaded): the raw reading falls as the temperature rises.
u32 rf_sup_temperature_band(u32 band, u16 raw, const u16 *threshold, u32 count);
// The power level the fault flags allow (6 none; 0x11 or 0x20 give 3, 0x02 gives 1, 0x04 gives
// 0), capped at 3 when the hold is clear, flag 0x08 is set and power_level is above 3.
u32 rf_sup_power_level(u32 flags, u32 hold, u32 power_level);

struct RfSupBandLimits {
    u16 value;                       // field 0x002905
    u32 slope_low, intercept_low;    // at the band's lower edge
    u32 slope_high, intercept_high;  // at its upper edge
    u16 row[RF_SUP_POWER_ROWS];      // 0, P0..P4, P4
};
// The limits of one band from P0..P4 and A0..A3.
RfSupBandLimits rf_sup_band_limits(u16 value, const u16 *p5, const u16 *a4);
struct RfSupLine {
    u32 slope;
    u32 intercept;
};
// Slope and intercept at frequency f in the band [lower, upper]: f is clamped into the band, a
// band narrower than 1000 Hz takes the means of the two edges.
RfSupLine rf_sup_line_at(const RfSupBandLimits &limits, u32 f, u32 lower, u32 upper);
// value² / 1,000,000, saturated at 255.
u8 rf_sup_current_estimate(u16 value);

// ---------------------------------------------------------------------------------------------
// Measurement reports: the handlers of DSP opcodes 1 to 4 (payload {u16 first, u16 second},
// second a signed level in tenths of a dBm), the signal-strength value and the level output it
// drives, and the threshold bits the DSP reports against the command-46 thresholds.

constexpr u16 RF_MEAS_RSSI_NONE = 0xFAEC;  // -1300: -130.0 dBm
constexpr u32 RF_MEAS_THRESHOLDS_MAX = 5;

// Registers the handlers of opcodes 1 to 4 (each posts its record to IO_HI).
void rf_meas_register(void);
// The report in IO_HI (report 1..4, its two words).
void rf_meas_report(u32 report, u16 first, u16 second);

void rf_meas_set_frequency(u32 frequency);
u8 rf_meas_reporting_active(void);
u32 rf_meas_latched_frequency(void);
u16 rf_meas_rssi(void);
u32 rf_read_cmd43_values(void);  // DSP command 43: first << 16 | second
// Sends command 42 then 46 with the band, the (low, high) pairs in tenths of a dBm and their
// kinds; n pairs (at most five).
void rf_meas_thresholds_start(u16 band, const s16 *pairs, const u16 *kinds, u16 n);
void rf_meas_thresholds_stop(void);
void rf_meas_reporting_on(void);
void rf_meas_reporting_off(void);
void rf_meas_reset(void);
// Level output 0 for a signal-strength value: (value x 850 + 1,225,000) / 1000 within 0..1023.
u32 rf_meas_level_output(s16 value);
u32 rf_meas_level_out(void);  // the level output 0 value the last report set

// Call control's busy predicate (a channel change, a job or a scan): while it answers non-zero
// the reports leave the signal-strength value alone. The system's wiring registers it.
void rf_meas_set_busy_query(u8 (*busy)(void));

// ---------------------------------------------------------------------------------------------
// RF statistics: latency entries timed from the start of each receive channel request.
enum : u32 {
    RF_STATS_RX_ON = 0,
    RF_STATS_RSSI = 1,
    RF_STATS_SQUELCH = 2,
    RF_STATS_SUB_SIG = 3,
    RF_STATS_DIG_SYNC_INVALID = 4,
    RF_STATS_DIG_SYNC_VALID = 5,
    RF_STATS_DIG_PREAMBLE = 6,
    RF_STATS_UNMUTE = 7,
};
constexpr u32 RF_STATS_ENTRIES = 8;

// Entry 0 starts a new measurement (recording entry 0 first when one is open); entries 1..7
// record the milliseconds since its start once per measurement. Nothing before the statistics
// exist, nothing while they are disabled.
void rf_stats_reset(u32 entry);

struct RfStatsOps {
    void (*create)(u32 entries);
    void (*destroy)(void);
    u32 (*entries)(void);
    void (*enable)(void);
    void (*clear)(void);
    void (*disable)(void);
    void (*mark)(u32 entry);                 // rf_stats_reset
    u32 (*mean)(u32 entry);                  // ms, 0 without records
    void (*means)(u32 *out, u32 n);
    const char *const *(*names)(void);
};
const RfStatsOps &rf_stats_ops(void);
// A copy of one entry with its mean (all zero without the statistics or past the last entry).
TimingEntry rf_stats_entry(u32 entry);

enum : s32 {
    RF_SUP_EVLOG_TEMP_CONVERT = 83,   // a temperature threshold the board cannot convert
    RF_SUP_EVLOG_OVERRUN = 784,       // the third overrun and each one after it (count, state)
    RF_SUP_EVLOG_DETECTOR = 1186,     // the transmit detector read below the threshold (reading)
    RF_SUP_EVLOG_THRESHOLDS = 3580,   // fewer than four temperature thresholds (count)
    RF_SUP_EVLOG_LIMITS = 3586,       // a band's transmit limits short (band)
};

// For tests: the cycle state, the fault flags, the temperature band and the overrun count; a
// reset to stopped (the timer deleted).
u32 rf_sup_state(void);
u32 rf_sup_faults(void);
u32 rf_sup_temperature_band_now(void);
u32 rf_sup_overruns(void);
void rf_sup_reset_for_tests(void);
