// ui/engine/ui_low.cpp
#include "ui/engine/ui_low.h"

#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_route.h"

// MINIMAL BODY until ui/engine/ is built: there is no user interface yet.
void ui_low_init(void) {}

// The engine's UI requests are routed to the radio side; the block 0x2400-0x27FF goes to the
// registered board-request handler. MINIMAL BODY until ui/engine/ is built: nothing else.
void ui_low_handle_message(TaskMessage *message) {
    if (uimsg_is_ui_id(message->id)) {
        uilow_route_ui_message(message);
    } else if (message->id >= 0x2400 && message->id <= 0x27FF) {
        uilow_board_request(message);
    }
}
