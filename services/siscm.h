// services/siscm.h: the SISCM_LOW_LATENCY task (10).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void siscm_handle_message(TaskMessage *message);
