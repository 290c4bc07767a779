// services/p25app_ready.h: small services of the P25 application that the call machines, the
// emergency and the P25 data mode rely on: the readiness of trunked P25 services, the talkgroup
// and hang-time rules of the data mode, the scan hold (the scan suspended while the radio holds a
// data-mode channel, resumed after a delay), the data mode's channel access client of the
// service-request manager, a table of the six most recent group addresses, a one-function delay
// timer, and the talkgroup override. The data-mode record is services/p25app_data.h's.
//
// Calls: the PERS task; p25app_trunk_link_ready from any task (it reads published words).
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "platform/types.h"

// Readiness.
u32 p25app_trunk_link_ready(void);
u32 p25app_data_channel_usable(void);
u32 p25app_data_current_is_trunked(void);
u32 p25app_trunk_unavailable(u32 flag);
u32 p25app_any_trunked_data_network(void);

// Talkgroups and times.
u32 p25app_hang_time(u32 field);  // field 0x11004 after an own call, 0x11005 after a received one
u16 p25app_data_fixed_talkgroup(void);
u16 p25app_override(void);
void p25app_set_override(u16 talkgroup);
u32 p25app_override_set(void);

// The recent group table: six addresses, each kept 400 ms after its last use.
constexpr u32 P25APP_RECENT_ENTRIES = 6;
constexpr u32 P25APP_RECENT_LIFE_MS = 400;
void p25app_recent_clear(void);
void p25app_recent_expire(void);
void p25app_recent_group_note(const P25GroupAddress &address, u16 value);
// The value of a noted address (its time refreshed); 0xFFFF when none.
u16 p25app_recent_group_find(const P25GroupAddress &address);

// The delay timer: one stored function. 0 started, 1 restarted for the same function, 2 busy
// with another (nothing done).
using P25AppDelayFn = void (*)(void);
u32 p25app_delay_call(P25AppDelayFn fn, u32 ms);
void p25app_delay_stop(void);
bool p25app_delay_running(void);

// The scan hold.
enum : u32 {
    P25APP_HOLD_HOLDING = 0,
    P25APP_HOLD_RESUME_AFTER_OWN = 1,       // after 0x11004
    P25APP_HOLD_RESUME_AFTER_RECEIVED = 2,  // after 0x11005
    P25APP_HOLD_RESUME_PENDING = 3,
    P25APP_HOLD_RESUMED = 4,
    P25APP_HOLD_IDLE = 5,
};
u32 p25app_hold_state(void);
void p25app_hold_start(void);
void p25app_hold_arm(void);
void p25app_hold_check(void);
void p25app_hold_resume(void);
void p25app_hold_finish(void);
void p25app_hold_after_own(void);
void p25app_hold_after_received(void);
void p25app_hold_stop_if_active(void);
void p25app_hold_set_channel_known(u8 flag);
u8 p25app_hold_used(void);
void p25app_hold_set_used(u8 flag);

// The data-mode channel access client.
struct DataModeAccessOps {
    void (*on_result)(u32 busy, u32 code);
    void (*on_released)(void);
    void (*on_ended)(u32 a, u32 b);
};
constexpr u32 P25APP_DACCESS_NO_TOKEN = 5;
enum : u32 {
    P25APP_DACCESS_IDLE = 0,
    P25APP_DACCESS_REQUESTED = 1,
    P25APP_DACCESS_STARTED = 2,
    P25APP_DACCESS_RELEASING = 3,
};
void p25app_daccess_register(const DataModeAccessOps *ops);
void p25app_daccess_unregister(const DataModeAccessOps *ops);
void p25app_daccess_reset(void);
u32 p25app_daccess_request(u32 use_channel, u16 channel);
void p25app_daccess_release(void);
u16 p25app_daccess_channel(void);
u32 p25app_daccess_state(void);
// The service-request manager's calls back (token checked).
void p25app_daccess_on_start(u32 token);
void p25app_daccess_on_complete(u32 token, u32 result);
void p25app_daccess_on_end(u32 token);
void p25app_daccess_on_release_done(u32 token);

// Event lines (aux1, aux2).
enum : s32 {
    P25APP_READY_EVLOG_HOLD_IDLE = 206,     // a re-arm without a known channel (state, 0)
    P25APP_READY_EVLOG_HOLD_FINISH = 280,   // a finish outside RESUMED (state, 0)
    P25APP_READY_EVLOG_STATE = 373,         // an access answer in an unexpected state (state, op)
    P25APP_READY_EVLOG_START_TOKEN = 601,
    P25APP_READY_EVLOG_COMPLETE_TOKEN = 619,
    P25APP_READY_EVLOG_END_TOKEN = 654,
    P25APP_READY_EVLOG_RELEASE_TOKEN = 670,
    P25APP_READY_EVLOG_USERS = 768,         // a user registered twice, or a third (0, 0)
    P25APP_READY_EVLOG_REQUEST_NO_USER = 825,
    P25APP_READY_EVLOG_RELEASE_NO_USER = 851,
};

// For tests (PERS task).
void p25app_ready_reset_for_tests(void);
