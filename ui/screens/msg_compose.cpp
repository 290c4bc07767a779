// ui/screens/msg_compose.cpp
#include "ui/screens/msg_compose.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"

// MINIMAL BODY until the message composer is built: the composer does not open.
u8 msg_compose_position(void) { return 0; }

void msg_status_request(void) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(MSG_STATUS_REQUEST, UIMSG_HEAD_BYTES, own, 0, own, 0);
    if (m != nullptr) {
        msg_send(TASK_PERS, MSG_STATUS_REQUEST, m);
    }
}

// MINIMAL BODY until the message menus are built: no menu opens.
PwWindow *msg_menu_open(PwWindow *) { return nullptr; }
// MINIMAL BODY until the message menus are built: no menu opens.
PwWindow *msg_alert_menu_open(MessageAlert *) { return nullptr; }
