// ui/engine/ui_remote.cpp
#include "ui/engine/ui_remote.h"

// MINIMAL BODY until the remote function switches are built: nothing happens.
void ui_remote_on_result(const TaskMessage *) {}

// MINIMAL BODY until the call report is built: the caller is not remembered.
void ui_remote_note_caller(const UiCallRecord *) {}
// MINIMAL BODY until the remote results are built: nothing happens.
void ui_remote_c_result(u32, u32, u8) {}
