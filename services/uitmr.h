// services/uitmr.h: the UI countdown timers: up to six timers named by their owners' ids, each
// with an optional expiry and stop callback. Every change of a timer's running state goes to the
// UI as 0x1D7F (24 bytes: u32 id at 12, u8 running at 16); while any timer runs, the running
// timers go to the UI once a second as 0x1D80 (88 bytes: u8 count at 12, from 16 up to six
// entries of u32 id, u32 period ms, u32 remaining ms, in slot order). Both are sent to the PERS
// task, which forwards them to the UI engine. The UI's request 0x1D81 (u32 id at 12, u32
// operation at 16: 0 start, 1 stop, 2 restart, 3 pause) acts on a registered timer.
//
// A paused timer starts again with the time it had left; a restart runs the full period and
// leaves the paused mark as it was. Misuse (id 0, no free slot, an unknown id, pausing or
// restarting a stopped timer) is recorded and changes nothing.
//
// Calls: the PERS task; the timers' expiry posts to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UITMR_SLOTS = 6;
constexpr MessageId UITMR_MSG_STATE = 0x1D7F;
constexpr MessageId UITMR_MSG_REPORT = 0x1D80;
constexpr MessageId UITMR_MSG_REQUEST = 0x1D81;

enum : s32 {
    UITMR_EVLOG_ID_0 = 7142,        // a registration with id 0
    UITMR_EVLOG_FULL = 7143,        // a registration with six slots in use (id)
    UITMR_EVLOG_NO_SLOT = 7144,     // an id without a slot or timer (id, operation)
    UITMR_EVLOG_NOT_RUNNING = 7145, // pausing or restarting a stopped timer (id, operation)
};

using UitmrFn = void (*)(u32 id);

void uitmr_init(void);
void uitmr_register(u32 id, u32 period_ms, UitmrFn on_expiry, UitmrFn on_stop);
void uitmr_start(u32 id);
void uitmr_stop(u32 id);
void uitmr_pause(u32 id);
void uitmr_restart(u32 id);
void uitmr_unregister(u32 id);
u8 uitmr_is_registered(u32 id);
u8 uitmr_is_running(u32 id);
u32 uitmr_running_count(void);
void uitmr_send_report(void);  // 0x1D80 now
void uitmr_on_request(TaskMessage *message);
