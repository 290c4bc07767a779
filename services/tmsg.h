// services/tmsg.h: the text and status message service.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void tmsg_load_settings(void);
