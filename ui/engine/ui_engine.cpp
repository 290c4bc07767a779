// ui/engine/ui_engine.cpp
#include "ui/engine/ui_engine.h"

// MINIMAL BODY until ui/engine/ is built: there is no UI engine yet.
void ui_engine_init(void) {}

// MINIMAL BODY until ui/engine/ is built: every message is ignored.
void ui_engine_handle_message(TaskMessage *message) {}
