// ui/engine/ui_alert_rep.h: the repeating alert machine: sounds one of six configured alerts
// (index 0 to 5; database 1 record 0x0B, instance = index) as continuous, counted or timed, keeps
// at most one sounding and one queued, keeps the unplayed rest across a suspension, and asks for
// each play and cancel with a kind-2 UiEvent of type 12 (the engine forwards it to the PERS task).
//
// Calls: the UIMMI_ENGINE task only (the timer's expiry posts its call there). Each operation
// first initialises the machine.
#pragma once
#include "platform/types.h"

constexpr u32 UI_ALERT_COUNT = 6;
constexpr u32 UI_ALERT_TONE_TYPE = 12;       // the UiEvent type of a play or cancel
constexpr u32 UI_ALERT_RESUME_MS = 2000;
constexpr u32 UI_ALERT_FIELD_CONTINUOUS = 0x10B01;
constexpr u32 UI_ALERT_FIELD_REPEAT = 0x10B02;
constexpr u32 UI_ALERT_FIELD_DURATION = 0x10B03;
constexpr u32 UI_ALERT_FIELD_HOLD = 0x10B04;  // 0: interruptible

enum UiAlertKind : u32 {
    UI_ALERT_NONE = 0,
    UI_ALERT_CONTINUOUS = 1,
    UI_ALERT_COUNTED = 2,
    UI_ALERT_TIMED = 3,
};

struct UiAlertRecord {
    u32 index;
    u32 kind;          // UiAlertKind
    u8 count;          // counted: plays; timed: seconds
    u8 played;         // counted: plays reported finished
    u8 plays_left;     // counted: plays not yet requested
    u64 start_ms;      // timed: when the duration started; 0 in a saved rest
    u8 interruptible;  // 1: a new alert may replace it
};

void ui_alert_init(void);
void ui_alert_start(u32 index);
void ui_alert_stop(u32 index);
void ui_alert_stop_all(void);
void ui_alert_played(u32 index);
void ui_alert_suspend(void);
void ui_alert_resume(void);
void ui_alert_event(u32 event);
// Reads the alert's configuration into out (kind 0 when nothing is configured).
void ui_alert_load(u32 index, UiAlertRecord *out);
// Posts the play (play 1, cancel 0) or cancel (play 0, cancel 1) request of the alert.
void ui_alert_play(u8 play, u32 index, u32 cancel);
void ui_alert_timer_expired(void);
void ui_alert_on_timer(void *unused);

// For tests: the machine's state, the records, and back to uninitialised (the timer is
// forgotten: a test's kernel and its timers end with the test).
u32 ui_alert_state(void);
const UiAlertRecord &ui_alert_current(void);
const UiAlertRecord &ui_alert_pending(void);
const UiAlertRecord &ui_alert_queued(void);
u8 ui_alert_suspended(void);
void ui_alert_reset_for_tests(void);

enum : s32 {
    UI_ALERT_EVLOG_INVALID = 199,        // an invalid event in a state (state, event)
    UI_ALERT_EVLOG_NOT_COUNTED = 272,    // counted-first entry with another kind (index, kind)
    UI_ALERT_EVLOG_NEXT_NOT_COUNTED = 293,  // counted-next entry with another kind (index, kind)
    UI_ALERT_EVLOG_NOT_PLAYING = 319,    // playing entry with a counted or empty alert (index, kind)
    UI_ALERT_EVLOG_NOT_TIMED = 349,      // timed entry with another kind (index, kind)
    UI_ALERT_EVLOG_COUNTED_AND_MORE = 658,  // repeat count with duration or continuous (index)
    UI_ALERT_EVLOG_TIMED_AND_CONTINUOUS = 667,  // duration with continuous (index)
    UI_ALERT_EVLOG_NOTHING_CONFIGURED = 677,    // none of the three is set (index)
    UI_ALERT_EVLOG_NO_DATABASE = 678,   // database 1 closed: the alert is not started (index)
    // A repeat count or duration whose low byte (the part the alert keeps) is 0: taken as
    // nothing configured, the alert is not started (index, field value).
    UI_ALERT_EVLOG_ZERO_LOW_BYTE = 679,
};
