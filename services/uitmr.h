// services/uitmr.h: the UI countdown timers.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uitmr_init(void);
void uitmr_on_request(TaskMessage *message);
