// ui/engine/ui_engine.h: the UIMMI_ENGINE task (8): the UI engine.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_engine_init(void);
void ui_engine_handle_message(TaskMessage *message);
u32 ui_get_mode(void);
