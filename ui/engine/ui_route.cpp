// ui/engine/ui_route.cpp
#include "ui/engine/ui_route.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Route {
    MessageId id;
    u32 task;
};
// Sorted by id.
constexpr Route ROUTES[] = {
    {0x1CC8, TASK_CP},
    {0x1CC9, TASK_CP},
};

UilowBoardRequestFn g_board_request = nullptr;

}  // namespace

u32 uilow_route_lookup(MessageId id, u32 *task) {
    u32 low = 0;
    u32 high = sizeof ROUTES / sizeof ROUTES[0];
    *task = TASK_PERS;
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (ROUTES[mid].id == id) {
            *task = ROUTES[mid].task;
            break;
        }
        if (ROUTES[mid].id < id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return 1;
}

void uilow_route_ui_message(const TaskMessage *message) {
    if (uimsg_has_head(message) && uimsg_src_sub(message) == UIMSG_SUB_FORWARDED) {
        // The PERS task's copy of a radio-side message: it has been to the radio side already.
        evlog_record(UILOW_EVLOG_FORWARDED_COPY, SYS_HERE(), message->id, uimsg_src_node(message));
        return;
    }
    u32 task = TASK_PERS;
    uilow_route_lookup(message->id, &task);
    msg_send_copy(task, message);
}

void uilow_set_board_request_handler(UilowBoardRequestFn handler) { g_board_request = handler; }

void uilow_board_request(TaskMessage *message) {
    if (g_board_request != nullptr) {
        g_board_request(message);
    }
}
