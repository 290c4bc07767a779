// ui/engine/ui_low.cpp
#include "ui/engine/ui_low.h"

// MINIMAL BODY until ui/engine/ is built: there is no user interface yet.
void ui_low_init(void) {}

// MINIMAL BODY until ui/engine/ is built: every message is ignored.
void ui_low_handle_message(TaskMessage *message) {}
