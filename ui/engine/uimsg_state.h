// ui/engine/uimsg_state.h: the state and notice command messages.
//
// 0x1C5C, the state command: sub-command (u32 at 12), selector (u32 at 16), bytes a (20) and b
// (21); the source node names the head. Each sub-command switches a radio-state alert on or off,
// shows a notice or hands the message to its reaction; a sub-command or selector without an
// action is recorded (its event line below) and otherwise ignored.
// 0x1C65, the notice command: sub-command (u32 at 12) and value (u16 at 16): the three-way alert
// state behind the head's show-once flags, the screens' notice flag and the status warnings.
// Sub-commands without an action are ignored without a record.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_on_state_command(const TaskMessage *msg);
void uimsg_on_notice_command(const TaskMessage *msg);

// Event lines of the state command: a selector without an action, by sub-command, and a
// sub-command without an action.
enum : s32 {
    UIMSG_STATE_EVLOG_CMD0 = 76,
    UIMSG_STATE_EVLOG_CMD1 = 98,
    UIMSG_STATE_EVLOG_CMD2 = 130,
    UIMSG_STATE_EVLOG_CMD4 = 155,
    UIMSG_STATE_EVLOG_CMD11 = 203,
    UIMSG_STATE_EVLOG_UNKNOWN = 315,
    UIMSG_STATE_EVLOG_CMD20 = 342,
};
