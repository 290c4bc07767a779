// features/feat_p25calls.h: what the radio features tell the P25 call services and hear from
// them: whether a group call is refused now, the active modes, the conventional emergency
// signalling and the failure of an emergency call request.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// 1 when the radio features refuse a group call now.
u32 feat_group_call_blocked(void);
// Withdraws mode bits from the active modes and re-evaluates (8 from the emergency).
void feat_clear_mode(u32 mask);
void feat_emerg_conventional_alarm(void);
void feat_emerg_alarm_failed(void);
