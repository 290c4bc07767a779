// features/feat_alarm.h: the emergency's alarm cycle and its acknowledged-alarm procedure, as the
// emergency controller and the transmit session drive them.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Alarm cycle.
void feat_alarm_reset(void);
void feat_alarm_start(void);
// Stops the cycle; true when it is idle afterwards (the caller then feeds its next event).
bool feat_alarm_stop(void);
bool feat_alarm_idle(void);
void feat_alarm_continue(void);
void feat_alarm_suspend(u32 hold);
void feat_alarm_resume(void);
// The open transmission's operation slot, 6 when none; *waiting: 1 while it is held and the
// attempt waits for it to start.
u32 feat_alarm_open_query(u32 *waiting);

// Acknowledged-alarm procedure.
void feat_ackalarm_reset(void);
void feat_ackalarm_start(void);
// Stops the procedure; true when it is idle afterwards.
bool feat_ackalarm_stop(void);
u32 feat_ackalarm_state_query(void);  // bit 0: starting
