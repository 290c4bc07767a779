// net/sndcp_mm.h: SNDCP's mobility state (CLOSED, IDLE, STANDBY, READY, READY_ROAMING: may the
// radio use packet data at all, and is a data channel at hand) with the Ready timer (how long the
// radio stays READY without traffic) and the Standby timer (how long it keeps its contexts in
// STANDBY). The network sets both durations in every activation accept; both are 10 s at start
// and after every shutdown, and SNDCP_TIMER_INDEFINITE means no timeout (the timer is not
// started).
//
// The Ready timer runs only in READY and READY_ROAMING: every received SNDCP PDU restarts it, a
// PDU being handed to the LLC stops it and the send's outcome restarts it; its expiry asks the
// packet-data channel access to release the channel (ready expired). The Standby timer starts on
// entry to STANDBY and stops on entry to any other state; its expiry removes every context, after
// which the radio drops to IDLE.
//
// Calls: the PERS task only; the two expiry routines run in the timer's context and only post a
// call to the PERS task.
#pragma once
#include "platform/types.h"

enum : u32 {
    SNDCP_MM_CLOSED = 0,
    SNDCP_MM_IDLE = 1,
    SNDCP_MM_STANDBY = 2,
    SNDCP_MM_READY = 3,
    SNDCP_MM_READY_ROAMING = 4,
};
constexpr u32 SNDCP_TIMER_START_MS = 10'000;
// The notify value of the contexts the mobility state removes (their owners get a ConInd).
constexpr u32 SNDCP_NOTIFY_MOBILITY = 2;

void sndcp_mm_init(void);
void sndcp_mm_shutdown(void);
void sndcp_mm_set_state(u32 state);
u32 sndcp_mm_get_state(void);
void sndcp_mm_enter_idle(void);
void sndcp_mm_force_idle(void);
void sndcp_mm_force_closed(void);
void sndcp_mm_idle_if_standby(void);
void sndcp_mm_enter_standby(void);
void sndcp_mm_standby_if_ready(void);
void sndcp_mm_ready_end(void);
void sndcp_mm_enter_ready(void);
void sndcp_mm_enter_roaming(void);
// The codes of an accept: the value of the code (an invalid code gives the indefinite value and
// an event); a running timer is restarted with the new value (not at all when indefinite).
void sndcp_set_ready_code(u32 code);
void sndcp_set_standby_code(u32 code);
void sndcp_ready_timer_start(void);
void sndcp_standby_timer_start(void);
void sndcp_ready_timer_stop(void);
void sndcp_standby_timer_stop(void);
void sndcp_ready_timer_refresh(void);
void sndcp_ready_timer_expired(void);
void sndcp_standby_timer_expired(void);

// The current values in milliseconds and whether each timer runs (tests and the console's view).
u32 sndcp_ready_value_ms(void);
u32 sndcp_standby_value_ms(void);
bool sndcp_ready_timer_running(void);
bool sndcp_standby_timer_running(void);

enum : s32 {
    SNDCP_MM_EVLOG_READY_RESULT = 272,  // the ready-expired request failed (result, 0)
    SNDCP_MM_EVLOG_KIND3_RESULT = 298,  // the ready-end request failed (result, second value)
    SNDCP_MM_EVLOG_STANDBY_CODE = 383,  // a Standby code without a duration (code, 0)
    SNDCP_MM_EVLOG_READY_CODE = 501,    // a Ready code without a duration (code, 0)
    SNDCP_MM_EVLOG_ROAMING = 790,       // a roaming notice outside READY (state, 0)
};
