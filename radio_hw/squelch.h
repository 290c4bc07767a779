// radio_hw/squelch.h: squelch control. From the receiver's detectors (the DSP threshold detector
// for modes 0 and 2, the receive level detector for modes 1 and 3; radio_hw/rf_thr.h,
// radio_hw/rf_level.h) and external open requests it decides whether a carrier is present, keeps
// the squelch open for a hang time after the carrier goes, and reports each state to the
// receive-audio gate, the audio line gates, the PERS task (0x0C33 open, 0x0C34 closed) and its
// observers. Two fixed overrides (A and B) replace the detectors for test and special channels.
//
// States: 0 idle, 1 open, 2 closed. Overrides: 0 none, 1 from override B, 2 from override A (an
// override A is cleared by the next real report).
//
// Calls: the CP task; the detectors' observers and rf_sql_post_external post to it. The receive
// gate, the SIBT decoder, the signalling classes' open window and the P25 channel state lie above
// radio_hw and come through RfSqlOps (system/ wires them; null members are skipped or read 0).
// Failures: a mode outside 0..3 in the configuration is recorded and taken as 0; a mode outside
// 0..3 at start is recorded and starts no detector; a closed configuration database reads hang
// time 0 and mode 0 with an event. Full observer or hook tables and a reported state other than
// 0..2 are our own bugs (fatal).
#pragma once
#include "platform/types.h"

constexpr u32 RF_SQL_OBSERVERS = 7;
constexpr u32 RF_SQL_HOOKS = 2;
constexpr u32 RF_SQL_MODE3_HANG_MIN_MS = 50;
constexpr u32 RF_SQL_FIELD_HANG_MS = 0x11402;  // instance 0
constexpr u32 RF_SQL_FIELD_MODE = 0x11504;     // of the profile
constexpr u32 RF_SQL_FIELD_LEVEL = 0x10513;    // of the channel
constexpr u32 RF_SQL_RESOURCE = 4;             // the audio resource an opening squelch requests
constexpr u16 RF_SQL_MSG_OPEN = 0x0C33;        // to PERS, one byte 0
constexpr u16 RF_SQL_MSG_CLOSED = 0x0C34;
constexpr u16 RF_SQL_MSG_SIG_TIMER = 0x102D;   // to the CP task: the signalling classes' timer

enum : u32 { RF_SQL_IDLE = 0, RF_SQL_OPEN = 1, RF_SQL_CLOSED = 2 };
enum : u32 { RF_SQL_OVR_NONE = 0, RF_SQL_OVR_B = 1, RF_SQL_OVR_A = 2 };

struct SquelchSetup {
    u32 mode;              // 0..3: 0 and 2 the threshold detector, 1 and 3 the level detector
    u32 level;             // 0..3 (3 goes to the level detector as 0)
    u8 adjust;             // 1: an explicit threshold from the channel kind's configured level
    u8 override_a_enable;
    u8 override_b_enable;
    u32 override_a_value;  // 1 open, anything else closed
    u32 override_b_value;
    u8 force_mode;         // with keep, the mode becomes 2
    u8 force_level;        // with keep, the level becomes 3; in a request the step override
    u32 step_override;
    u8 detector;           // 1 in every built setup
    u8 analogue_only;      // set: an opening squelch requests audio resource 4
    u8 open_kind;          // with mode 3 it turns the level monitor on
};
static_assert(sizeof(SquelchSetup) == 32);

// Observers get the state changes (1 open, 2 closed, 0 idle), by priority 0, 1, 2.
using RfSqlObserverFn = void (*)(u32 state);
// Open hooks: the first slot's result goes to the second slot's function.
using RfSqlHookFn = u32 (*)(u32 value);

struct RfSqlOps {
    void (*gate_event)(u32 event);  // the receive-audio gate's events 0 open, 1 closed, 2 idle
    void (*sibt_closed)(void);      // the SIBT decoder: the squelch closed
    u32 (*open_window_ms)(void);    // the signalling classes' open window
    u32 (*audio_state)(void);       // the P25 channel state's audio state 0..3
    u32 (*network_type)(void);
    u32 (*channel_kind)(void);      // the channel kind whose configured level adjust reads
};
void rf_sql_set_ops(const RfSqlOps &ops);

void rf_sql_init(void);
void rf_sql_build_setup(u16 channel, u16 profile, SquelchSetup *setup, u8 keep);
// value: the channel mode, the threshold level of modes 0 and 2 (above 2: 2, with an event).
void rf_sql_apply_setup(const SquelchSetup *setup, u32 frequency, u32 value);
void rf_sql_reapply(u32 frequency, u32 value);  // the current setup on a new frequency
void rf_sql_start(void);
void rf_sql_stop(u32 reset_level);
u32 rf_sql_is_active(void);  // 1 while running
// 0 when squelch is not running; else the override state when one is set, otherwise the state
// reported last.
u32 rf_sql_get_state(void);
u32 rf_sql_is_open(void);
u32 rf_sql_get_mode(void);  // 3: the squelch keeps the audio closed whatever the tones say
u32 rf_sql_get_level(void);
void rf_sql_set_mode(u32 mode);
void rf_sql_set_level(u32 level);
void rf_sql_force_step(u32 step);
u8 rf_sql_latched(void);
void rf_sql_latch_update(void);
void rf_sql_set_override_a(u32 value);
void rf_sql_post_external(u32 open);
void rf_sql_observer_add(RfSqlObserverFn fn, u32 priority);
void rf_sql_observer_remove(RfSqlObserverFn fn);
void rf_sql_hook_add(RfSqlHookFn fn);
void rf_sql_hook_remove(RfSqlHookFn fn);
const SquelchSetup &rf_sql_current_setup(void);

// The open window shared with the signalling classes: while it runs, a check sets blocker bit 7
// of the voice-activity arbiter and ends it.
void audio_sql_window_start(u32 ms);
void audio_sql_window_check(void);
u8 audio_sql_window_running(void);
void audio_vact_release_blocker7(void);
// The signalling classes' one-shot timer: its expiry sends 0x102D to the CP task.
void audio_sig_timer_start(u32 ms);
void audio_sig_timer_stop(void);

// For tests: the hang machine's state and the last message sent to PERS (1 open, 3 closed).
u32 rf_sql_hang_state(void);
u32 rf_sql_last_message(void);
void rf_sql_set_hang_time_for_test(u32 ms);

enum : s32 {
    RF_SQL_EVLOG_MODE_CONFIG = 274,  // a profile's squelch mode outside 0..2 (value, profile)
    RF_SQL_EVLOG_MODE_START = 652,   // a start with a mode outside 0..3 (mode, 0)
    RF_SQL_EVLOG_NO_CONFIG = 41151,    // database 1 closed: defaults taken (step, 0)
    RF_SQL_EVLOG_LEVEL_CONFIG = 41152, // a channel's squelch level above 3: taken as 0 (level, channel)
    RF_SQL_EVLOG_STEP = 41153,         // a step override the thresholds lack: nearest (kind, step)
    RF_SQL_EVLOG_LEVEL = 41154,        // a channel mode above 2 as the threshold level: taken as
                                       // 2 (mode, frequency)
};
