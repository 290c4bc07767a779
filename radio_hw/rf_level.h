// radio_hw/rf_level.h: receive level detection. Up to five (low, high) threshold pairs of the
// band go to the DSP through the measurement reports (radio_hw/rf_sup.h); the DSP's threshold
// bits become per-kind states for the status and detector observers. Signal-level monitors
// average the level reports over a window, with hysteresis, a periodic repeat and a time-out.
//
// Units: configured levels in dBm (s16), hysteresis in dB (u16); detector pairs, level samples,
// monitor averages and monitor thresholds in tenths of a dBm (-1300 is -130.0 dBm).
// Detector kinds: 0 squelch, 1 level monitor, 2 pair A, 3 not used here, 4 pair B; 5 none.
// Kind states: 0 not reported, 1 below, 2 above.
//
// Calls: rf_det_init at RF start (the arbiter's start); the reports and the monitors in IO_HI;
// the observer tables from any task (under the scheduler lock; callbacks outside it).
// Failures: a full observer table and a level above 3 are fatal (callers' programming errors);
// more than five pairs is recorded.
#pragma once
#include "platform/types.h"

constexpr u32 RF_DET_BANDS = 14;
constexpr u32 RF_DET_MAX = 5;
constexpr u32 RF_DET_KIND_NONE = 5;
constexpr u32 RF_DET_LEVEL_NONE = 5;
constexpr u32 RF_STATUS_OBSERVERS = 5;
constexpr u32 RF_DET_OBSERVERS = 8;
constexpr u32 RF_STATUS_KIND_OTHER = 7;  // an observer of a kind outside 0..4 gets (a, b, 7, 0)
constexpr s16 RF_MON_AVERAGE_START = -1300;
constexpr s16 RF_MON_TIMEOUT_AVERAGE = -1500;
constexpr u32 RF_MON_WINDOW_MAX = 500;
constexpr u32 RF_MON_SAMPLE_MS = 50;

struct RfDetectorSetup {
    u8 level_monitor_on;
    u32 squelch_level;      // 0..2
    u8 squelch_detector_on;
    u32 reserved;
    u8 adjust;              // turns pair A on
    u8 use_band_thresholds; // 1: the band's tables; 0: the explicit threshold
    s16 explicit_threshold; // dBm
};

// Detector settings from database 0 record 0x2a (defaults for band 0 without it), then the
// detectors of band 0 with only "use band thresholds" set.
void rf_det_init(void);
void rf_det_configure(const RfDetectorSetup &setup, u32 band);
void rf_det_configure_for_freq(const RfDetectorSetup &setup, u32 frequency);
void rf_det_override(s16 threshold, u16 hysteresis, u32 frequency);
void rf_det_level_reset(u32 frequency);
void rf_det_level_select(u32 level, u32 frequency);
// DSP detector reports, from the measurement reports.
void rf_det_on_report(u16 a, u32 b, u16 bits);
void rf_det_on_change(u16 a, u32 b, u16 changed, u16 bits);
u32 rf_det_kind_state(u32 kind);  // 0 not reported, 1 below, 2 above

// Status observers: callback(a, b, kind, state).
using RfStatusObserver = void (*)(u16 a, u32 b, u32 kind, u32 state);
void rf_status_observer_set(RfStatusObserver callback, u32 filter, u32 kind, u8 enabled);
void rf_status_observer_remove(RfStatusObserver callback);

// Detector observers: callback(a, b, bit).
using RfDetObserver = void (*)(u16 a, u32 b, u32 bit);
void rf_det_observer_add(u32 kind, RfDetObserver callback);
void rf_det_observer_remove(u32 kind, RfDetObserver callback);

// Signal-level monitors: callback(average, state 1 above / 0 below, reason 0 first window,
// 1 repeat, 2 crossing, 3 time-out).
using RfMonCallback = void (*)(s16 average, u8 state, u8 reason);
// Posts the creation to IO_HI; a callback already registered is not added twice.
void rf_mon_add(s16 high, s16 low, u32 source, u32 window_ms, u32 repeat_ms, u32 timeout_ms,
                RfMonCallback callback);
void rf_mon_remove(RfMonCallback callback);
// A level sample of source (IO_HI).
void rf_mon_sample(u32 source, s16 sample);
void rf_mon_list_init(void);
void rf_mon_list_destroy(void);
u32 rf_mon_count(void);

// Signal strength.
struct RfRssiRaw {
    u16 first;
    u16 second;
};
void rf_get_rssi_raw(RfRssiRaw *out);  // DSP command 43's two readings
u16 rf_get_rssi_cached(void);         // the last signal-strength value
// The RF section's status word: the receive detectors' states of the last report, two bits a kind
// (kind k at bits 2k and 2k + 1: 0 not reported, 1 below, 2 above).
u32 rf_get_status_word(void);
u8 rf_status_byte(void);  // the status word's kinds 0 to 3; 0 when the RF section reports none
// The RF layer's flag byte: while it is set the received signal strength reads as none.
u8 rf_flag_get(void);
// The word of a receive channel object: its frequency in Hz; with null or an object given back,
// that of the channel on the receiver; 0 when there is none.
struct RfRxChannel;
u32 rf_get_channel_word(const RfRxChannel *channel);
// Switches threshold bit reporting off, then level output 0 to 0.
void rf_rx_stop_detect(void);
// Its counterpart: level output 0 to 0, then threshold bit reporting on. The DSP's threshold
// reporting (started by the detector setup) runs on, unlike rf_rx_rearm.
void rf_rx_start_detect(void);

enum : s32 {
    RF_DET_EVLOG_TOO_MANY = 344,      // more than five detector pairs (count)
    RF_DET_EVLOG_CONFIG = 3581,       // record 0x2a unreadable: band 0 took the defaults
    RF_MON_EVLOG_NO_SLOT = 3582,      // a monitor could not be created (callback)
};
