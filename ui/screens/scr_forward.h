// ui/screens/scr_forward.h: handing a UI message to the screen on show.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// While the screens are up, delivers the UI message (borrowed) to the focus window.
void scr_forward_to_active(const TaskMessage *msg);
