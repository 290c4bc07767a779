// ui/engine/ui_route.cpp
#include "ui/engine/ui_route.h"

#include "runtime/task.h"

// MINIMAL BODY until the routing is built: everything goes to the PERS task.
u32 uilow_route_lookup(MessageId, u32 *task) {
    *task = TASK_PERS;
    return 1;
}
// MINIMAL BODY until the routing is built: nothing is sent.
void uilow_route_ui_message(const TaskMessage *) {}
void uilow_set_board_request_handler(UilowBoardRequestFn) {}
