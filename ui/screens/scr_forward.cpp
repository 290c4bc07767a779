// ui/screens/scr_forward.cpp: the screen manager's message forwarding to the active screen.
#include "hooks/evlog.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_manager.h"

namespace {
constexpr MessageId MSG_QUIET_DROP = 0x8000;
}

void scr_forward_to_active(const TaskMessage *msg) {
    if (msg == nullptr) {
        return;
    }
    if (scr_display_is_up() == 0) {
        if (ui_get_mode() != UI_MODE_SHUTDOWN && msg->id != MSG_QUIET_DROP) {
            evlog_record(SCR_MGR_EVLOG_DROPPED, __builtin_return_address(0), ui_get_mode(),
                         msg->id);
        }
        return;
    }
    scr_refresh_if_pending();
    PwWindow *focus = scr_focus_window_get();
    if (focus != nullptr) {
        pw_window_bubble_message(focus, reinterpret_cast<const UiMessage *>(msg));
    }
}
