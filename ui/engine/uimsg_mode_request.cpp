// ui/engine/uimsg_mode_request.cpp
#include "ui/engine/uimsg_mode_request.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"

void uimsg_on_mode_request(const TaskMessage *message) {
    const u32 value = uimsg_u32(message, 12);
    switch (value) {
    case 0:
    case 3:
        ui_enter_powerdown_by_radio();
        break;
    case 1:
    case 2:
        ui_enter_shutdown(0);
        break;
    case 4:
        ui_enter_shutdown(1);
        break;
    default:
        evlog_record(UIMSG_EVLOG_MODE_REQUEST_VALUE, SYS_HERE(), value, uimsg_src_node(message));
        break;
    }
}
