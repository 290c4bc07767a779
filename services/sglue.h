// services/sglue.h: the radio services' glue of the UI's selection requests.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void sglue_on_1c7e(u8 flag, u8 node, u8 sub);
void sglue_on_1cad(TaskMessage *message);
