// services/rsvc_ident.h: identity text replies and signal-strength reports.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void rsvc_reply_identity_text(TaskMessage *message);
void rsvc_rssi_set_flag0(u32 on);
