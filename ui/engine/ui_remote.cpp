// ui/engine/ui_remote.cpp
#include "ui/engine/ui_remote.h"

// MINIMAL BODY until the remote function switches are built: nothing happens.
void ui_remote_on_result(const TaskMessage *) {}
