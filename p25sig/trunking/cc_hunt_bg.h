// p25sig/trunking/cc_hunt_bg.h: the hunt's own checks of the channel it sits on and of its
// alternatives: the periodic background re-check with its receiver-access request, the trial of
// the current site's secondary control channels, the candidate measurement (tune a frequency and
// test the first reception), the follow-up when the broadcasts confirm the control channel, and
// the radio's signal-strength monitor; with the per-network hunt configuration.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 HUNT_SECONDARY_SLOTS = 10;
constexpr u32 HUNT_WARMUP_MS = 10000;
constexpr u32 HUNT_AVOIDANCE_MS = 30000;
constexpr u32 HUNT_EXPEDITE_MS = 4000;
constexpr u32 HUNT_FAST_MS = 2000;
constexpr u32 HUNT_ACCESS_PRIORITY = 5;

struct SecondaryChannelList {
    u16 site_id;
    u16 rfss_id;
    u16 system_id;
    u32 wacn;
    u8 position;
    u32 rx_hz[HUNT_SECONDARY_SLOTS];  // 0: empty slot
};

// Per-network hunt configuration (record 0xE6 of database 1 at the network's instance).
struct HuntConfig {
    u32 background_ms;        // 0x1E61E seconds x 1000
    u32 min_after_link_ms;    // 0x1E620 seconds x 1000
    u16 signal_threshold;     // 0x1E621 x -10: positive tenths of a dB below 0 dBm
    u16 loss_threshold;       // 0x1E624 percent x 100
    u8 background_flags;      // bit 0: 0x1E62A, bit 1: 0x1E629, bit 2: 0x1E62B
    u8 site_flag_a;           // 0x1E62D
    u8 adjacent_flag;         // 0x1E62E
    u8 site_flag_c;           // 0x1E62F
    u32 warmup_ms;
};

void cc_hunt_load_config(u16 instance);
const HuntConfig &cc_hunt_config(void);
void cc_hunt_fast_background(void);
u8 cc_hunt_site_flag_a(void);
u8 cc_hunt_adjacent_flag(void);
u8 cc_hunt_site_flag_c(void);
u32 cc_hunt_background_flag0(void);

// Secondary control channels.
void cc_hunt_try_secondary(void);
void cc_hunt_clear_secondary(void);
void cc_hunt_note_secondary_channel(u32 rx_hz);
const SecondaryChannelList &cc_hunt_secondary_list(void);

// Candidate measurement: 1 when started; the callback gets 1 passed, 0 failed.
using MeasureDoneFn = void (*)(int passed);
u32 cc_measure_start(u32 rx_hz, MeasureDoneFn callback);
u32 cc_measure_current(MeasureDoneFn callback);
u32 cc_measure_busy(void);
void cc_measure_finish(int result);
void cc_measure_cancel(void);
// The link control's first reception on the measured channel.
void cc_measure_first_reception(void);

// Background re-check.
void cc_hunt_start_background_timer(void);
void cc_hunt_stop_background_timer(void);
u32 cc_hunt_expedite_background(void);
void cc_hunt_background_eval(void);
void cc_hunt_request_background_access(void);
void cc_hunt_release_background_access(void);
void cc_hunt_background_granted(void);
void cc_hunt_background_preempted(void);
void cc_hunt_note_link_change(void);  // the time of the last link-state change
void cc_hunt_clear_background_start(void);

void cc_hunt_on_control_confirmed(void);
void cc_hunt_rssi_monitor(u32 rx_hz);
void cc_hunt_rssi_monitor_cancel(void);

// For tests.
struct HuntBgView {
    u8 measure_state;
    u8 background_wanted;
    u8 access_requested;
    u32 background_remaining_ms;  // 0: the timer is not running
    u8 monitor_running;
};
HuntBgView cc_hunt_bg_view_for_tests(void);
void cc_hunt_bg_reset_for_tests(void);
