// callctl/chan_change.h: the channel-change procedure. Before the radio leaves its channel (for a
// call on another channel, a service, or power-down) the services that use the channel get a
// chance to finish, the trunked site machine of the CP task gives up or suspends its site, and
// afterwards the requesters' completions run.
//
// Change types: 0 ordinary, 1 power-down, 2 service change (the site is suspended, not left).
//
// Machine (new state by state and event; '-' ignores; F is fatal with state and event):
//
//   state \ event        0 start 1 ready 2 site done 3 requests done 4 finish 5 timeout 6 restart
//   0 idle                  1       -        -            -             0        -        F
//   1 preparing             F       2        -            -             F        2        1
//   2 leaving site          F       -        3            -             F        -        1
//   3 waiting for requests  F       -        -            4             F        4        1
//   4 completing            F       -        -            -             0        -        1
//
// Entering a state (again too) runs its entry action: 0 runs and clears the completions; 1
// (re)starts the 2200 ms change timer, leaves the data mode, tells the packet-data link (CP
// 0x1875) and asks the channel observers to get ready; 2 hands the change to the site machine
// with the time left (at least 500 ms); 3 waits for the maker-specific requests (50 ms); 4 tells
// the observers the change is complete.
//
// Up to three channel observers (the packet-data layer, the group call machine) can hold a change
// until they are ready.
//
// Calls: PERS task only, apart from the chan_post_* operations, chan_observer_ready and
// chan_register_observer, which post to it.
// Failures: a fatal cell of the table, a third completion, a fourth observer, an ordinary
// request while an ordinary change runs (the radio's own services serialise their changes), a
// change type other than 0 to 2 in state 2 and an observer slot above 2 are fatal: each is our
// own fault, never outside input.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    CHAN_CHANGE_ORDINARY = 0,
    CHAN_CHANGE_POWER_DOWN = 1,
    CHAN_CHANGE_SERVICE = 2,
};

enum : u32 {
    CHAN_CHANGE_IDLE = 0,
    CHAN_CHANGE_PREPARING = 1,
    CHAN_CHANGE_LEAVING_SITE = 2,
    CHAN_CHANGE_WAITING = 3,
    CHAN_CHANGE_COMPLETING = 4,
};

enum : u32 {
    CHAN_CHANGE_EV_START = 0,
    CHAN_CHANGE_EV_READY = 1,
    CHAN_CHANGE_EV_SITE_DONE = 2,
    CHAN_CHANGE_EV_REQUESTS_DONE = 3,
    CHAN_CHANGE_EV_FINISH = 4,
    CHAN_CHANGE_EV_TIMEOUT = 5,
    CHAN_CHANGE_EV_RESTART = 6,
    CHAN_CHANGE_EV_NONE = 8,
};

constexpr u32 CHAN_CHANGE_TIMER_MS = 2200;
constexpr u32 CHAN_CHANGE_MIN_BUDGET_MS = 500;
constexpr u32 CHAN_CHANGE_REQUESTS_MS = 50;
constexpr u32 CHAN_CHANGE_OBSERVERS = 3;
constexpr MessageId CP_MSG_PDATA_CHANNEL_CHANGE = 0x1875;  // byte 0: the channel is changing

// A completion; the code it gets carries nothing its callers read (0).
using ChanChangeDoneFn = void (*)(u32 code);

// A channel observer's operations, any of them may be null.
struct ChanObserverOps {
    void (*network_changed)(const u16 *network);
    void (*change_completed)(u32 code);
    void (*change_starting)(void);
};

// Starts a change of type to channel (flag: the requester insists on the change); done runs once
// the change is complete (at once when none is needed).
void chan_change_request(u32 type, ChanChangeDoneFn done, u32 flag, u16 channel);
// 1 when a change of type to channel is needed, else 0.
int chan_change_needed(u32 type, u16 channel, u32 flag);
void chan_change_init(void);
// Registers the power-down hook with the radio features, then chan_change_init.
void chan_change_start_up(void);
void chan_change_power_down(ChanChangeDoneFn done);
void chan_change_post_ready(void);
void chan_post_change_done(void);     // any task: event 2 (the site machine gave up its site)
void chan_post_requests_done(void);   // any task: event 3 (the maker-specific requests ended)
void chan_change_on_timer(void);
void chan_change_event(u32 event);

// Observers: the first free slot (0..2); all taken is fatal. The slot's registration step runs in
// the PERS task.
u32 chan_register_observer(const ChanObserverOps *ops);
void chan_observer_ready(const u8 *slot);
void chan_notify_network(u16 network);
void chan_observers_init(void);

// What the procedure asks of the services beside it (the service-request manager, the P25
// application services, the maker-specific services, the location reports, the radio features);
// the system's wiring fills it, a null entry keeps a stand-in (no usable group, nothing pending).
struct ChanChangeServices {
    u32 (*usable_group)(void);          // the service-request manager reports a usable group/link
    u32 (*notified_state)(void);        // the service-request manager's notified state is on
    void (*notify_change_start)(void);  // ... and is told that a change starts
    u32 (*needs_registration)(void);    // the P25 application services need a registration
    u32 (*data_condition)(void);        // the P25 application services' data condition
    void (*leave_data_mode)(void);
    void (*app_change_starting)(void);  // network type 3: the P25 application's listeners
    void (*app_status_step)(void);      // state 0 with completions (type 1: app_power_down_step)
    void (*app_power_down_step)(void);
    u32 (*maker_request_pending)(void);
    void (*location_end_activity)(void);
    void (*persinit_notify)(u32 value);
    u32 (*shutdown_started)(void);
    u32 (*add_shutdown_hook)(void (*hook)(ChanChangeDoneFn done));  // 1 when accepted
    // The data status of the service-request manager for an observer's registration step: kind
    // (0 stored entry, 2 selected value), its entry or value, and kind 2's flag.
    void (*data_status)(u32 *kind, u16 *value, u8 *flag);
};
void chan_change_set_services(const ChanChangeServices &services);

// For tests and diagnostics.
u32 chan_change_state(void);
u32 chan_change_type(void);
u32 chan_change_is_ready(void);
void chan_change_reset_for_tests(void);

enum : s32 {
    CHAN_CHANGE_EVLOG_TIMER = 5290,   // an expiry outside state 1 (state, type)
    CHAN_CHANGE_EVLOG_TYPE = 5291,    // an unexpected change type in the change-needed test (type, network type)
    CHAN_CHANGE_EVLOG_NET = 5292,     // network type 4 or 5 in the trunked rule (type, 0)
    CHAN_CHANGE_EVLOG_DB_CLOSED = 5293,  // database 1 closed: the change is taken (channel, slot)
};
