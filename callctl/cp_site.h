// callctl/cp_site.h: the trunked site machine and group affiliation. On a trunked network it
// decides what the radio does: acquire the control channel of the selected channel, register,
// follow a traffic channel, give the site up (or suspend it) for a channel change, restart, or
// stop. It sits between the control-channel hunt, the registration and link-control layers of
// the P25 signalling, the registration and affiliation machine, and the channel-change procedure
// of the PERS task, which it answers (chan_post_change_done) when a requested change is done. It
// also holds the talkgroup the radio is to be affiliated with and runs the affiliation when that
// changes.
//
// States: 0 stopped, 1 idle (initial), 2 acquiring, 3 acquiring with a change pending, 4 on the
// control channel, 5 on a traffic channel, 6 registration event 4 seen, 7 registering, 8
// registration in progress, 9 leaving for a channel change, 10 restarting, 11 registration event
// 2 seen, 12 control channel lost, 13 searching after loss, 14 changing network, 15 traffic
// channel released, 16 suspended for a service change.
//
// Calls: the cp_*post* operations and cp_site_on_link_change / cp_site_on_no_traffic from the
// CP task's trunking layer; the posts from any task (each copies its arguments into a deferred
// call to the CP task). The cp_site_on_* handlers run in the CP task.
// Failures: a change request while the network changes and a change type outside 0 to 2 end in
// fatal (the PERS task's own procedure never asks so). Registration answers, the end of a
// de-registration, a found control channel and a link loss are timed by the air: one that
// arrives after the machine moved on is recorded and ignored (a loss while a registration is in
// progress starts the search like any other loss). A registration event kind above 4 is logged
// and ignored.
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "platform/types.h"

enum : u32 {
    SITE_STOPPED = 0,
    SITE_IDLE = 1,
    SITE_ACQUIRING = 2,
    SITE_ACQUIRING_CHANGE = 3,
    SITE_ON_CONTROL = 4,
    SITE_ON_TRAFFIC = 5,
    SITE_REG_EVENT4 = 6,
    SITE_REGISTERING = 7,
    SITE_REG_IN_PROGRESS = 8,
    SITE_LEAVING = 9,
    SITE_RESTARTING = 10,
    SITE_REG_EVENT2 = 11,
    SITE_LOST = 12,
    SITE_SEARCHING = 13,
    SITE_CHANGING_NETWORK = 14,
    SITE_TRAFFIC_RELEASED = 15,
    SITE_SUSPENDED = 16,
};

// The hunt states the site machine sets.
enum : u32 { SITE_HUNT_INITIALISE = 1, SITE_HUNT_STOPPED = 2, SITE_HUNT_UNLOCKED = 5 };
// The hunt's state before its first start.
constexpr u32 SITE_HUNT_UNINITIALISED = 0;

// Affiliation request states.
enum : u32 { SITE_AFF_NONE = 0, SITE_AFF_REQUESTED = 1, SITE_AFF_WANTED = 2 };

constexpr u32 SITE_RETRY_MS = 100;
constexpr u32 SITE_TRAFFIC_GUARD_MS = 2000;
constexpr u32 SITE_POWER_DOWN_EXTRA_MS = 1000;
constexpr u32 SITE_LOST_REG_GUARD_MS = 10000;
constexpr u32 SITE_REG_GUARD_LONG_MS = 40000;

// ---- posts (any task) ---------------------------------------------------------------------------

// The P25 channel selection (trunked channel) and the channel-change procedure.
void cp_post_site_select(u16 network, u16 channel);
void cp_post_change_request(u32 type, u32 budget_ms);
// Talkgroup selection: the group to affiliate with; affiliation request state (CP 0x186F too).
void cp_post_group_affiliation(const P25GroupAddress &group);
void cp_post_affiliation_state(u32 state);
// The registration and affiliation machine: events 0..4 and the end of a de-registration.
void cp_site_post_reg_event(u32 kind);
void cp_site_post_reg_finished(u32 done);
// The control-channel hunt: flag 1 the link is up (hunt event), 0 the link is lost.
void cp_site_post_link_event(u8 flag);
void cp_site_post_traffic_release(void);
void cp_site_post_link_check(void);
void cp_site_post_hunt_found(void);
// The site table changed.
void cp_site_post_update(void);

// ---- direct calls from the CP task's trunking layer --------------------------------------------

// The link to a control channel came up (link control, as the link state becomes On Control
// Channel): on the control channel (4), a traffic channel (5, 6) or after a loss (13) the
// machine registers (state 7); a released traffic channel (15) reselects.
void cp_site_on_link_change(void);
void cp_site_on_no_traffic(void);
u32 cp_site_is_registering(void);  // 1 in state 8 (the trunking quality log)
// Restarts the trunked site acquisition: retried every 100 ms while the call-processing
// services or the measurement sequencer are busy. Ends a restart for a change (state 10) or a
// network change (14); in a state that holds a site (4 to 8, 11 to 13, 15) the hunt is asked to
// INITIALISE again. (Declared in callctl/p25sig_ops.h too.)
void cp_site_restart(void);

// ---- handlers (CP task) --------------------------------------------------------------------

void cp_site_on_select(u16 network, u16 channel);
void cp_site_on_change_request(u32 type, u32 budget_ms);
void cp_site_on_group(const P25GroupAddress &group);
void cp_site_on_affiliation_state(u32 state);
void cp_site_on_reg_event(u32 kind);
void cp_site_on_reg_finished(void);
void cp_site_on_hunt_event(void);
void cp_site_on_link_lost(void);
void cp_site_on_traffic_release(void);
void cp_site_on_link_check(void);
void cp_site_on_hunt_found(void);
void cp_site_on_update(void);
void cp_site_on_restarted(void);
void cp_site_on_guard(u8 result);

// ---- what the machine asks of its neighbours ------------------------------------------------
//
// The trunking layer (hunt, site table, link control, registration signalling, quality log) and
// the P25 application services lie beside call control; the system's wiring fills this table at
// start. A null entry keeps a stand-in that does nothing (queries answer 0).
struct CpSiteOps {
    // Control-channel hunt.
    void (*hunt_set_state)(u32 state);             // SITE_HUNT_*
    void (*hunt_search)(u16 network, u16 channel);  // start the search for the channel
    void (*hunt_stop)(void (*done)(void));          // stop the hunt, then done()
    void (*hunt_idle_step)(void);
    u32 (*hunt_state)(void);                        // the hunt's state (SITE_HUNT_* among them)
    // Site table.
    void (*site_select)(u32 kind);                  // site selection of kind 0, 3 or 4
    void (*site_marks_reset)(void);
    void (*site_cursor_reset)(void);
    void (*site_cursor_advance)(void);
    u32 (*site_has_untried)(void);
    void (*site_set_valid)(u8 valid);
    void (*site_mark_kind2)(void);
    // Link control and supervision.
    void (*set_link_kind)(u32 kind);
    void (*link_flags_reset)(void);
    void (*link_timer_restart)(void);
    void (*lc_buffer_end)(void);
    void (*lc_buffer_clear)(void);
    u32 (*traffic_kind)(void);                      // the link-control secondary word
    // Registration signalling.
    void (*reg_abort)(void);
    void (*reg_start)(u32 guard_ms);                // 0: without guard
    void (*reg_guard_start)(u32 ms);
    void (*reg_guard_stop)(void);
    u32 (*reg_guard_exists)(void);
    void (*reg_timers_clear)(void);
    void (*reg_layer_reset)(void);
    u32 (*reg_in_progress)(void);
    u32 (*reg_guard_long)(void);                    // configuration 0x1D203: the 40 s guard
    // Quality log, call options, the group.
    void (*qos_log)(u32 kind);
    void (*set_call_tg_options)(u16 talkgroup);
    u16 (*call_talkgroup)(void);
    void (*tell_group)(const P25GroupAddress &group);
    // The P25 application services (PERS task): what the machine tells them.
    void (*app_notify)(u32 what);                   // SITE_APP_*
};
enum : u32 {
    SITE_APP_LEAVING = 1,        // a change request leaves a registered site
    SITE_APP_REG_EVENT2 = 2,
    SITE_APP_LINK_LOST = 3,
    SITE_APP_TRAFFIC_RELEASE = 4,
    SITE_APP_TRAFFIC_KIND = 5,   // on a traffic channel with a traffic kind
    SITE_APP_TRAFFIC_FLAG = 6,   // the P25 application's traffic flag
};
void cp_site_set_ops(const CpSiteOps &ops);

// A conventional channel selected in the P25 state: the machine gives its trunked site up first,
// as for an ordinary change of the PERS task's change procedure. 1: no site is held (stopped,
// idle or suspended), the selection goes on at once; 0: left() runs (a deferred call in the CP
// task) once the change is done. A later call replaces left(); a network change under way ends
// idle instead of searching the other network.
u32 cp_site_give_up(void (*left)(void));

// A trunked channel selected on the network the machine already holds: the hunt is started
// (INITIALISE) when it never was or is stopped.
void cp_site_start_stopped_hunt(void);

// What call control itself offers the machine and is not built yet lives in its own files:
// the registration machine's reset and budget, the status reports, the home-site machine.

// For tests and diagnostics.
u32 cp_site_state(void);
u32 cp_site_aff_request_state(void);
u32 cp_site_change_budget(void);  // ms, of the last change request
u32 cp_site_change_type(void);
u8 cp_site_aff_pending(void);
P25GroupAddress cp_site_aff_group(void);
void cp_site_reset_for_tests(void);
void cp_site_set_state_for_tests(u32 state);  // the state alone, without its entry action

enum : s32 {
    SITE_EVLOG_REG_KIND = 5300,  // a registration event kind above 4 (kind, state)
    SITE_EVLOG_LATE = 5301,      // an answer or loss from the air after the machine moved on
                                 // (state, 100 + registration kind / 200 finished / 300 loss
                                 // while registering / 400 hunt found)
};
