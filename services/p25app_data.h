// services/p25app_data.h: the P25 data mode. While a data request of the service-request manager
// is in force, the radio rests on the members of a scan list and moves to the one on which it is
// wanted: a trunked member through the talkgroup selection, a conventional member after measuring
// it. This machine owns the data-mode record (shared with the readiness services of
// services/p25app_ready.h): it enters and leaves the mode, listens, asks the channel-access
// arbiter for the radio, measures the conventional members through call control, chooses a
// candidate and asks for data-mode channel access on it (the scan hold then takes over), and
// re-evaluates its choice when the talkgroup selection or the affiliation changes. It also
// answers the call machines' questions about talkgroups (class, acceptance, own groups).
// The radio is asked of the channel-access arbiter (priority 4) by a periodic check; once granted,
// the conventional members are measured one at a time through call control's job queue.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "net/dsvc_access.h"
#include "runtime/timer.h"

constexpr u16 P25APP_DATA_NONE = 0xFFFF;

enum : u32 {
    P25APP_DATA_IDLE = 0,
    P25APP_DATA_ENTERING = 1,
    P25APP_DATA_LISTENING = 2,
    P25APP_DATA_REQUESTING_RADIO = 3,
    P25APP_DATA_MEASURING = 4,
    P25APP_DATA_ACCESS_REQUESTED = 5,
    P25APP_DATA_HOLD_ENDING = 6,
    P25APP_DATA_RESUMING = 7,
    P25APP_DATA_CALL_ENDING = 8,
    P25APP_DATA_LEAVING = 9,
};

struct DataModeState {
    u32 state;
    u8 active;
    u16 member_under_test = P25APP_DATA_NONE;   // 0xFFFF none
    u32 selection_mode;      // configuration 0x1100A of the record
    u32 fixed_member;        // configuration 0x11009
    u8 return_flag;          // configuration 0x1101C
    u16 record_index;        // the data-mode record in database 1
    u16 attempts;
    u16 selected = P25APP_DATA_NONE;            // 0xFFFF none
    u16 candidate = P25APP_DATA_NONE;           // 0xFFFF none
    u8 fixed_flag;
    u8 selection_held;
    u8 entered_by_hook;
    u8 wake;
    u8 call_pending;
    u8 selection_finished;
    u16 requested = P25APP_DATA_NONE;           // 0xFFFF none; with fixed_flag the fixed wish
    Timer *check_timer;
    u8 cursor_wrapped;
    u16 cursor_position;
    u32 dwell_ms;            // configuration 0x11105, read once
};

// The one record (PERS task).
DataModeState &p25app_data_state(void);
bool p25app_data_active(void);  // the mode is entered

// Entry and leave.
void p25app_data_mode_enter(u16 record, u16 option, u8 wake, u32 unused_a, u32 unused_b);
void p25app_data_mode_leave_mode(void);
void p25app_data_call_ended(void);
void p25app_data_wake_handler(void);
void p25app_data_listen(void);
void p25app_data_measurement_result(u16 member, u8 result, s16 level);
void p25app_data_activity(u16 channel, s16 level);
// The periodic check (state 2): the radio is asked for when the mode is idle.
void p25app_data_check(void);
// The arbiter's answers for the data mode's radio access client.
void p25app_data_radio_granted(void);
void p25app_data_radio_withdrawn(void);
void p25app_data_radio_refused(void);
const DsvcClient &p25app_data_radio_client(void);
// The data-mode access result with busy clear (the access was not granted): listen again.
void p25app_data_access_result(u32 code);
// The scan hold ends (posted by the application in state 5), and has finished (states 6 and 8).
void p25app_data_hold_ending(void);
void p25app_data_hold_finished(void);

// Re-evaluation and selection.
void p25app_data_reselect(void);
u32 p25app_data_reselect_check(void);  // 1 when no candidate remains
// t: a talkgroup, or 0 for a local selection; posted: the selection came from a grant.
void p25app_data_select(u16 talkgroup, u8 posted);
void p25app_data_finish_selection(void);
// Posts a selection to the service-request manager with the member's priority class.
void p25app_data_post_selection(u16 member, u8 flag);

// The service-request manager's start of a trunked list: the data mode entered on it (second: the
// selected entry; flag: entered woken).
void p25app_start_trunked_list(u16 list, u16 second, u32 flag);
// The application's target refreshed (the data talkgroup told to the scan, the selection
// refreshed); 1 when the data talkgroup is set.
int p25app_target_set(void);

// The call service: the slot that last won channel access or started a call (4 none).
constexpr u32 P25APP_CALL_SERVICE_NONE = 4;
u32 p25app_data_call_service(void);
void p25app_data_set_call_service(u32 slot);
void p25app_data_mode_leave(void);
// The call services (services/p25app_data_calls.cpp). Open, on a channel change: once until the
// next close, starts the call-service slots with this record's callback and creates slots 0..2;
// every time, starts the radio unit monitor for the channel's network and posts the start of the
// emergency alarm service. Close (an emergency start, a channel change): ends the current call
// service and stops the slots, so that the next open starts them again.
void p25app_data_call_service_open(void);
void p25app_data_call_service_close(void);
// While a call service is current, its slot is polled (the unit call's accept, the interconnect
// call's answer; the group call has no poll).
void p25app_data_call_service_poll(void);

// Tests the call machines use.
u32 p25app_data_requested_set(void);
u32 p25app_data_wake(void);
u32 p25app_data_group_is_own(u16 talkgroup);
u32 p25app_data_group_is_own_or_all(u16 talkgroup);
u32 p25app_data_group_is_local(u16 talkgroup);
u32 p25app_data_group_class(u16 talkgroup);
u32 p25app_data_accepts_group(u16 talkgroup);
void p25app_data_post_monitored(u16 talkgroup);

// Event lines (aux1, aux2).
enum : s32 {
    P25APP_DATA_EVLOG_OTHER_MEMBER = 950,   // a measurement for another member (member, expected)
    P25APP_DATA_EVLOG_NO_LIST = 1190,       // entry with at most one scan member (record, count)
    P25APP_DATA_EVLOG_REMOVE_FAILED = 2428, // a member could not be removed from the scan (member, 0)
    P25APP_DATA_EVLOG_NO_CURRENT = 2429,    // listening without a current scan channel (state, notified)
    P25APP_DATA_EVLOG_NOT_LISTED = 2430,    // a posted selection neither trunked nor listed (member, record)
};

// The radio access priority and the measuring job's values.
constexpr u32 P25APP_DATA_RADIO_PRIORITY = 4;
constexpr s16 P25APP_DATA_BUSY_LEVEL = -1300;  // the result of a job call control could not run
// The dwell of the periodic check when the record gives none.
constexpr u32 P25APP_DATA_DEFAULT_DWELL_MS = 1000;

// The state query of the service-request manager (reason 0 outside the mode).
void p25app_data_report(void);

// For tests (PERS task).
void p25app_data_reset_for_tests(void);
