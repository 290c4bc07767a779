// services/linefn.h: the accessory line functions' kept values.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void linefn_keep_restore_byte(TaskMessage *message);
void linefn_keep_restore_value(TaskMessage *message);
