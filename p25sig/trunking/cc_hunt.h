// p25sig/trunking/cc_hunt.h: the control-channel hunt: which control channel the radio listens
// to on a trunked network and when it looks for another. A fifteen-state machine of the CP task
// that runs the scan procedures (cc_scan.h), the band scan (bandscan.h), the secondary-channel
// trial and the background re-check (cc_hunt_bg.h), and tells call control's trunked site
// machine when the radio is on or off a control channel.
//
// Every handler does nothing while the hunt is disabled. Requests that arrive while a scan or a
// tuning runs are deferred (cc_hunt_defer): the running activity is stopped and the deferred
// calls run once it reports its end.
//
// Calls: the CP task; other tasks post.
#pragma once
#include "platform/types.h"

enum HuntState : u32 {
    HUNT_UNINITIALISED = 0,
    HUNT_INITIALISE = 1,
    HUNT_STOPPED = 2,
    HUNT_IDLE = 3,
    HUNT_LOCKED = 4,
    HUNT_UNLOCKED = 5,  // a request only; never stored
    HUNT_LEARNING = 6,
    HUNT_EXTENDED = 7,
    HUNT_SHORT = 8,
    HUNT_BACKGROUND = 9,
    HUNT_BANDSCAN = 10,
    HUNT_SECONDARY = 11,
    HUNT_WAIT = 12,
    HUNT_AVOIDANCE = 13,
    HUNT_ALWAYS_SITE = 14,
};

// Reasons of cc_hunt_reacquire.
enum : u32 {
    HUNT_REASON_GIVE_UP = 0,     // the site machine gives the channel up
    HUNT_REASON_FAILED = 1,      // a failed scan or verification
    HUNT_REASON_FOLLOW = 2,      // the traffic-channel follow's return check failed
    HUNT_REASON_SECONDARY = 3,   // prefer the site's secondary control channels
    HUNT_REASON_STAY = 4,        // stay on the current site
};

constexpr u32 HUNT_WAIT_MS = 250;
constexpr u32 HUNT_DEFER_SLOTS = 3;

// UI messages to the PERS task: the current site (the scans post their site order in it; the
// broadcasts post the current site, trunk_site.h) and scan progress.
constexpr u16 HUNT_UI_CURRENT_SITE = 0x1CE9;  // 52 bytes
constexpr u16 HUNT_UI_SCAN_PROGRESS = 0x1CE6; // 28 bytes
constexpr u32 HUNT_UI_CURRENT_SITE_LEN = 52;
constexpr u32 HUNT_UI_SCAN_PROGRESS_LEN = 28;

using HuntDeferFn = void (*)(void);

void cc_hunt_set_state(u32 state);
u32 cc_hunt_get_state(void);
const char *cc_hunt_state_name(u32 state);
u32 cc_is_hunt_searching(void);
u32 cc_hunt_is_locked(void);
u32 cc_hunt_is_background(void);
u32 cc_hunt_is_learning(void);
u32 cc_hunt_is_secondary(void);
u32 cc_hunt_is_enabled(void);

void cc_hunt_init(void);
void cc_hunt_enable(void);
void cc_hunt_disable(void);

// Requests of call control, the user and the link-control override.
void cc_hunt_restart(void);   // INITIALISE
void cc_hunt_stop(void);      // STOPPED
void cc_hunt_unlock(void);    // UNLOCKED
void cc_hunt_lock(void);      // LOCKED
void cc_hunt_toggle_lock(void);
void cc_hunt_step_site(u32 downwards);
u32 cc_hunt_select_site(u16 index);
void cc_hunt_request_bandscan(void);
void cc_hunt_cp_message(void);

void cc_hunt_reacquire(u32 reason);
void cc_hunt_defer(HuntDeferFn callback);
u32 cc_hunt_deferral_pending(void);
void cc_hunt_apply_deferral(void);
void cc_hunt_go_idle(void);

// Results of the scans.
void cc_hunt_site_scan_result(const u32 *result);
void cc_hunt_learn_scan_result(const u32 *result);
void cc_hunt_on_scan_result(const u32 *record);
void cc_hunt_on_scan_event(u32 result);
void cc_hunt_report_scan_site(u32 value);
void cc_hunt_first_site_result(u32 found);
void cc_hunt_learn_result(u32 outcome);
void cc_hunt_wait_expired(void);

// The adjacent-site handler learned a site (its site-table index).
void cc_hunt_on_site_seen(u16 site_index);

// UI message 0x1CE9 (current site): the no-site form (status 0xFFFF, one record of all ones)
// and the valid form for the current site (status 0x10000, one record with its strength; the
// broadcasts post it at most once a second, trunk_site.h).
void cc_hunt_post_no_site(void);
void cc_hunt_post_current_site(u16 site_id, u16 rfss_id, u16 strength);

// UI message 0x1CE6: scan progress (kind 13 a site selected by stepping, with its site id; 14
// scan progress with the site or 0xFFFF).
void cc_hunt_post_scan_progress(u32 kind, u32 value);

// Event lines (aux1, aux2).
enum : s32 {
    HUNT_EVLOG_DEFER_FULL = 0x216,   // three other deferrals are stored; this one is dropped
    HUNT_EVLOG_TUNE_START = 6130,    // a verification tuning could not start (rx Hz, 0)
    };

// For tests.
struct HuntView {
    u32 state;
    u8 enabled;
    u8 deferral_pending;
    u32 site_events_on;    // times the site machine was told "on a control channel"
    u32 site_events_off;   // times it was told "off"
    u32 restarts;          // times call control was asked to restart acquisition
};
HuntView cc_hunt_view_for_tests(void);
void cc_hunt_reset_for_tests(void);
// Stores a state without its entry action.
void cc_hunt_set_state_for_tests(u32 state);
