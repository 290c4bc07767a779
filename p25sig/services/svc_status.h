// p25sig/services/svc_status.h: the status and message services (status update, status query,
// the preset status, message update) and their stop operations.
//
// Calls: the PERS task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "p25sig/services/svc.h"
#include "platform/types.h"
#include "runtime/message.h"

void svc_send_status_update(const P25Address &target, u16 status, u32 urgent, u32 low_priority,
                            u32 timeout_ms, ServiceCallback callback);
void svc_send_status_query(u32 target_unit, ServiceCallback callback);
void svc_send_preset_status(void);
void svc_send_message_update(const P25Address &target, u16 message, u32 low_priority,
                             u32 timeout_ms, ServiceCallback callback);
u16 svc_status_current(void);
u32 svc_status_current_text(char *buffer, u32 size);
void svc_status_select(const TaskMessage *request);
void svc_status_stop(void);
void svc_msg_stop(void);
