// services/p25app_hold.h: the P25 data mode's channel support. The scan hold suspends the scan
// while the radio holds a data-mode channel and resumes it after a delay (1,000 ms after a hold
// starts; the data-mode record's hang times after an own or a received call). The data-mode
// access client asks the service-request manager for data-mode channel access for its current
// user (two users at most, the later one current). Beside them: the data mode's events (the
// scan-member change, the hook-point change event, the idle test), the measuring jobs handed to
// call control when it is free, and the receive-gate byte posted to call control.
//
// Calls: the PERS task (the scan callback and the access answers arrive as deferred calls).
#pragma once
#include "callctl/cp_job.h"
#include "platform/types.h"
#include "services/p25app.h"

// Scan hold states.
enum : u32 {
    P25APP_HOLD_HOLDING = 0,
    P25APP_HOLD_RESUME_AFTER_OWN = 1,       // resumes after the hang time 0x11004
    P25APP_HOLD_RESUME_AFTER_RECEIVED = 2,  // resumes after the hang time 0x11005
    P25APP_HOLD_RESUME_PENDING = 3,
    P25APP_HOLD_RESUMED = 4,
    P25APP_HOLD_IDLE = 5,
};
constexpr u32 P25APP_HOLD_FIRST_DELAY_MS = 1000;

void p25app_hold_start(void);
void p25app_hold_arm(void);
void p25app_hold_check(void);
void p25app_hold_resume(void);
void p25app_hold_finish(void);
void p25app_hold_after_own(void);
void p25app_hold_after_received(void);
void p25app_hold_rearm(void);
void p25app_hold_continue(void);
void p25app_hold_stop_if_active(void);
void p25app_hold_scan_callback(u8 value);
u32 p25app_hold_state(void);
u32 p25app_hold_delay_ms(void);
void p25app_data_select_channel(u16 channel, u8 flag);
// A selection's class as the manager reads it: 1, 2 or 3 for bit 0, 1 or 2 of the member's class
// (8 for the override's group, the regroup flags for a regroup key, else its scan priority), 0
// for none of them.
u32 p25app_selection_class(u16 channel);

// Data-mode access client.
enum : u32 {
    P25APP_DACCESS_IDLE = 0,
    P25APP_DACCESS_REQUESTED = 1,
    P25APP_DACCESS_STARTED = 2,
    P25APP_DACCESS_RELEASING = 3,
};
constexpr u32 P25APP_DACCESS_TOKEN_NONE = 5;
// Its users have the three operations of the data access client slots (services/p25app.h).
void p25app_daccess_register(const DataAccessClientOps *ops);
void p25app_daccess_unregister(const DataAccessClientOps *ops);
void p25app_daccess_reset(void);
// 1 when the access was already started (the user told at once).
u32 p25app_daccess_request(u8 use_channel, u16 channel);
void p25app_daccess_release(void);
u16 p25app_daccess_channel(void);
u32 p25app_daccess_state(void);
u32 p25app_daccess_token(void);
// The data mode's own user, registered once (at the end of the group call machine's start, which
// also clears the recent group table).
void p25app_data_register_access(void);

// Data-mode events.
u32 p25app_data_idle(void);
void p25app_data_on_change(void);
void p25app_data_clear_fixed(void);
void p25app_data_on_member_change(u16 member);
// The measuring job goes to call control when it is free; otherwise the data mode hears the
// refusal at once (the job's member, result 0, level -1300) and 0 is answered.
u32 p25app_submit_when_idle(const CpJobDescriptor &job);
// Receive-gate byte to call control: non-zero gives the gate events 15 and 17, zero gives 18.
void p25app_post_rxgate(u8 value);

// Event lines.
enum : s32 {
    P25APP_HOLD_EVLOG_REARM = 206,        // a re-arm while pending without a known channel (state)
    P25APP_HOLD_EVLOG_FINISH = 280,       // a finish outside RESUMED (state)
    P25APP_DACCESS_EVLOG_STATE = 373,     // an answer in a state that does not expect it (state, op)
    P25APP_DACCESS_EVLOG_START_TOKEN = 601,
    P25APP_DACCESS_EVLOG_COMPLETE_TOKEN = 619,
    P25APP_DACCESS_EVLOG_END_TOKEN = 654,
    P25APP_DACCESS_EVLOG_RELEASE_TOKEN = 670,
    P25APP_DACCESS_EVLOG_USER = 768,      // a user registered again, or a third one
    P25APP_DACCESS_EVLOG_NO_USER = 825,   // a request without a current user
    P25APP_DACCESS_EVLOG_NO_USER_RELEASE = 851,
    P25APP_DATA_EVLOG_BAD_STATE = 1678,   // a member change in a state above 9 (state)
};
enum : u32 {
    P25APP_HOLD_FATAL_START = 7105,  // a hold started outside IDLE (state)
};

// For tests (PERS task).
void p25app_hold_reset_for_tests(void);
