// ui/engine/ui_route.h: the UILOW task's routing of the UI engine's requests to the radio side.
//
// 0x1CC8 and 0x1CC9 go to the CP task, every other UI message to the PERS task. A forwarded copy
// (source sub-address 4) is the PERS task's own copy of a radio-side message coming back from the
// engine: it is never routed again. Messages of the block 0x2400-0x27FF go to the board-request
// handler that system/ registers (the radio services' 0x24xx stage).
//
// Calls: the UILOW task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Always 1; *task is the routing table's task for id, or the PERS task.
u32 uilow_route_lookup(MessageId id, u32 *task);
// Sends a copy of message to the task that uilow_route_lookup gives, unless it is a forwarded
// copy (source sub-address 4), which is dropped and recorded.
void uilow_route_ui_message(const TaskMessage *message);

using UilowBoardRequestFn = void (*)(TaskMessage *message);
// The handler of the block 0x2400-0x27FF in the UILOW task (null: none).
void uilow_set_board_request_handler(UilowBoardRequestFn handler);
// Hands message to the registered handler (none: dropped).
void uilow_board_request(TaskMessage *message);

enum : s32 {
    UILOW_EVLOG_FORWARDED_COPY = 41,  // a forwarded copy came back from the engine (id, source node)
};
