// callctl/scan_engine.h: the scan engine: moves the receiver over the members of a scan list
// while the radio is not in a call, stops on a member with activity, samples the priority members
// while it rests on another one, and brings the radio back to a revert channel when the user or a
// data service needs it.
//
// A table of 20 states and 29 events; each transition runs the entry action of the new state,
// which usually raises the next event itself. States: 0 idle, 1 starting, 2 paused, 3 tuning,
// 4 settling, 5 stopped on activity, 6 releasing the stopped member, 7 advancing, 8 reverting,
// 9 tuning the revert channel, 10 on the revert channel, 11 releasing from the revert channel,
// 12 returning to the stopped member, 13 and 14 priority look (from the stopped member, from the
// revert channel), 15 resuming, 16 stopping after a load, 17 pausing after a load, 18 selection
// change, 19 nuisance delete.
//
// Timers: hang (list field 0x11005, 0x11004 for a data-service channel; at least 100 ms), priority
// interval (0x11012, 0x11011, 0x11010 by kind 0, 1, 2) and settle (540 ms, 1,000 ms for a qualified
// member with a digital-code receive subaudible). Their callbacks post 0x1017, 0x1018 and 0x1019
// to the CP task; a priority sample job's completion posts 0x1076.
//
// Calls: the CP task only (the timer callbacks run in the alarm context and only post).
// Failures: an impossible state and event pair is fatal (our own table); an unexpected one is
// recorded (SCAN_EVLOG_UNEXPECTED) and ignored.
#pragma once
#include "callctl/scan_list.h"
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    SCAN_S_IDLE = 0, SCAN_S_STARTING, SCAN_S_PAUSED, SCAN_S_TUNING, SCAN_S_SETTLING,
    SCAN_S_STOPPED, SCAN_S_RELEASING, SCAN_S_ADVANCING, SCAN_S_REVERTING, SCAN_S_TUNING_REVERT,
    SCAN_S_ON_REVERT, SCAN_S_RELEASING_REVERT, SCAN_S_RETURNING, SCAN_S_LOOK, SCAN_S_LOOK_REVERT,
    SCAN_S_RESUMING, SCAN_S_STOP_AFTER_LOAD, SCAN_S_PAUSE_AFTER_LOAD, SCAN_S_SELECTION,
    SCAN_S_NUISANCE,
};
constexpr u32 SCAN_STATES = 20;
constexpr u32 SCAN_EVENTS = 29;
constexpr u32 SCAN_NO_EVENT = 30;

enum : s32 {
    SCAN_EVLOG_UNEXPECTED = 626,      // an event the state does not expect (state, event)
    SCAN_EVLOG_NOT_IDLE = 799,        // a start while the engine runs (state, list)
    SCAN_EVLOG_BAD_LIST = 951,        // a start on a list index beyond the lists (list, count)
    SCAN_EVLOG_FEW_MEMBERS = 994,     // a start on a list of fewer than two members (list, count)
    SCAN_EVLOG_EMPTY_LIST = 1578,     // no entry left to scan (list, 0)
    SCAN_EVLOG_REVERT_MODE = 2095,    // a revert mode that gives no target (mode, 0)
    SCAN_EVLOG_NOTHING_REMOVED = 3190,  // a nuisance delete that removed nothing (entry, 0)
    SCAN_EVLOG_NO_REVERT = 3378,      // a revert channel of no entry (list, 0)
    SCAN_EVLOG_NO_SELECTION = 3539,   // a selection change with neither an entry nor a list
    SCAN_EVLOG_EMPTY_CHANNEL = 5450,  // a member whose entry has no channel (entry, 0)
};

// The engine's outside operations; tests replace them (null members keep the defaults).
struct ScanEngineOps {
    void (*select_channel)(u16 channel);  // the channel manager loads it
    u16 (*loaded_channel)(void);          // the channel the manager has loaded
    u16 (*entry_channel)(u16 entry);      // the channel of a channel-list entry
    u8 (*entry_kind6)(u16 entry);         // the entry's network is of system kind 6
    u8 (*entry_network_hold)(u16 entry);  // the entry's network holds the radio on its member
};
void scan_eng_set_ops(const ScanEngineOps &ops);

// Control operations (the scan control messages).
void scan_eng_init(void);
void scan_eng_start(u32 resume, u16 list, u16 entry);
void scan_eng_stop(void (*callback)(void));
void scan_eng_hold(void);
void scan_eng_release(u32 force);
void scan_eng_pause(void);
void scan_eng_resume(void);
void scan_eng_revert_release(void);
void scan_eng_select_entry(u16 entry);
void scan_eng_select_list(u16 list);
void scan_eng_nuisance_delete(void);
void scan_hang_suspend(void);
void scan_hang_unsuspend(void);

// Reports.
void scan_on_activity(void);     // 0x1013
void scan_on_no_activity(void);  // 0x1014
void scan_on_channel_loaded(void);  // 0x1029
void scan_on_reload_request(u32 value);  // 0x1028
void scan_on_hang_expired(void);     // 0x1017
void scan_on_interval_expired(void); // 0x1018
void scan_on_sample_result(const TaskMessage *message);  // 0x1076
void scan_on_service_channel(u16 entry);
void scan_on_service_active(u16 entry);
void scan_on_gate(u32 open);     // the receive-audio gate opened (1) or closed (0)
void scan_on_tx_refused(void);   // the transmit arbitration refused a request
void scan_eng_event(u32 event);

// Queries.
u32 scan_eng_not_idle(void);
u32 scan_eng_state(void);
u32 scan_in_state_4_or_5_unqualified(void);
u32 scan_owns_receiver(void);
u32 vote_owns_receiver(void);  // the vote scan's (its own module)
u32 scan_is_active(void);      // the engine is not idle, or the vote scan is active
u32 scan_is_busy(void);
u32 scan_is_paused_any(void);
u32 scan_has_active_any(void);
u32 scan_eng_held(void);
u32 scan_eng_paused(void);
u32 scan_eng_sweeping(void);
u32 scan_eng_stop_announced(void);
u16 scan_eng_list(void);
u32 scan_eng_has_active(void);
u32 scan_list_option_enabled(void);
void scan_remember_current(void);

// The hang and interval timers and the priority look (callctl/scan_timers.cpp).
void scan_timers_init(void);
void scan_hang_evaluate(void);
void scan_hang_cancel(void);
void scan_hang_pause(void);
u32 scan_hang_expired_take(void);  // reads and clears the expired mark
void scan_interval_start(u32 kind);
void scan_interval_cancel(void);
void scan_interval_pause(void);
void scan_interval_resume(void);
u32 scan_interval_idle(void);
u32 scan_interval_kind(void);
u32 scan_interval_expired_take(void);
void scan_settle_start(u32 ms);
void scan_settle_cancel(void);
void scan_priority_look_step(u32 first);
void scan_eng_sample_done(u32 context, u32 threshold_value, u8 result, s16 level);

struct ScanEngineView {
    u32 state;
    ScanMember current, active, active_alt, revert;
    u8 held, paused, sweeping, network_hold, look_in_flight;
    u32 deferred_event;
    u32 hang_state, hang_ms;
    u32 interval_state, interval_kind;
};
ScanEngineView scan_eng_view_for_tests(void);
void scan_eng_reset_for_tests(void);
