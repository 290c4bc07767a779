// ui/engine/ui_call_event.cpp
#include "ui/engine/ui_call_event.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/ui_message.h"

// MINIMAL BODY until the UI call lock is built: the event is posted; there is no lock to release.
void uimsg_report_call_event_to(const UiCallEvent *event, u8 node, u8 sub, u32, u32) {
    UiMessageBuf<24> m(UIMSG_CALL_EVENT);
    m.address(node, sub, board_local_platform(), board_local_sub_id());
    uimsg_put32(m.b + 12, event->kind);
    uimsg_put32(m.b + 16, event->code);
    uimsg_put32(m.b + 20, event->value);
    msg_send_copy(TASK_PERS, m.msg());
}
