// services/pers_state.h: the PERS task's radio state as the board layer asks it: the operating
// personality, the start mode, the status refresh and the alert report.
//
// Calls: any task; pers_request_status_refresh and sreq_report_alert post to the PERS task.
#pragma once
#include "platform/types.h"

constexpr u16 PERS_MSG_STATUS_REFRESH = 0x1C04;  // 16 bytes: u32 kind at 12

u32 pers_get_personality(void);          // 0..6
bool pers_start_mode_is_1_or_2(void);    // the start mode (NV item 72) is 1 or 2
bool pers_state_test(void);              // a radio-state word is not 0
// Sends 0x1C04 {kind} (1 or 2) to the PERS task.
void pers_request_status_refresh(u32 kind);
// Reports UI call event kind 5: an alert cadence started a long run.
void sreq_report_alert(void);
