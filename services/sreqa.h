// services/sreqa.h: the service-request adapters' UI notices.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void sreqa_send_entry_names_marked(TaskMessage *message);
void sreqa_send_entry_names(TaskMessage *message);
