// ui/engine/ui_call.cpp
#include "ui/engine/ui_call.h"

// MINIMAL BODY until the UI call records are built: nothing happens.
void ui_call_on_release(const TaskMessage *) {}
void ui_call_on_event(const TaskMessage *) {}
