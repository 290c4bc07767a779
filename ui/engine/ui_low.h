// ui/engine/ui_low.h: the UILOW task (7), which starts the user interface.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_low_init(void);
void ui_low_handle_message(TaskMessage *message);
