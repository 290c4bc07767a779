// services/unitrep.h: the store of other units' position reports and its requests.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void unitrep_init(void);
void unitrep_on_request(TaskMessage *message);
void unitrep_on_report(TaskMessage *message);
