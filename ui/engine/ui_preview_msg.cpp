// ui/engine/ui_preview_msg.cpp
#include "ui/engine/ui_preview_msg.h"

// MINIMAL BODY until the status preview capture is built: nothing happens.
void ui_preview_on_complete(const TaskMessage *) {}
void ui_preview_on_selection(const TaskMessage *) {}
