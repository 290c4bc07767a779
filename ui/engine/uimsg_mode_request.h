// ui/engine/uimsg_mode_request.h: the power-state request 0x1C67 (u32 value at 12): 0 and 3 enter
// the power-down mode as asked by the radio side, 1 and 2 the shutdown mode, 4 the shutdown mode
// with the restart for maintenance; other values are recorded and ignored.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_on_mode_request(const TaskMessage *message);

enum : s32 {
    UIMSG_EVLOG_MODE_REQUEST_VALUE = 109,  // a power-state value other than 0 to 4 (value)
};
