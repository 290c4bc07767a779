// ui/engine/uimsg_alert.cpp: the alert hold and the alert messages (see uimsg_alert.h).
#include "ui/engine/uimsg_alert.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "ui/engine/ui_alert_rep.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_head.h"

namespace {

struct AlertHoldState {
    u32 mode = UI_ALERT_HOLD_MODE_START;
    u8 input_a = 0;
    u8 input_b = 0;
    u8 input_c = 0;
    u8 hold = 0;
};
AlertHoldState g_hold;

}  // namespace

void ui_alert_hold_update(void) {
    u8 h = ui_call_type_active() != 0 ? 1 : g_hold.input_c;
    if (ui_head_kind(ui_current_head()) == 0) {
        u8 inputs = 0;
        if (g_hold.input_b != 0) {
            inputs = 1;
        } else if (g_hold.mode != UI_ALERT_HOLD_MODE_START) {
            inputs = g_hold.input_a;
        }
        h = static_cast<u8>(h | inputs);
    }
    if (g_hold.hold == 0 && h != 0) {
        g_hold.hold = 1;
        ui_alert_suspend();
    } else if (g_hold.hold != 0 && h == 0) {
        g_hold.hold = 0;
        ui_alert_resume();
    }
}

void ui_call_output_update(u32) { ui_alert_hold_update(); }

void uimsg_on_alert_hold_a(const TaskMessage *msg) {
    g_hold.mode = uimsg_u32(msg, uimsg_1ccb::MODE);
    ui_alert_hold_update();
}

void uimsg_on_alert_hold_b(const TaskMessage *msg) {
    g_hold.input_a = uimsg_u32(msg, uimsg_1c72_hold::VALUE) == 1 ? 1 : 0;
    ui_alert_hold_update();
}

void uimsg_on_alert_hold_c(const TaskMessage *msg) {
    if (uimsg_u8(msg, uimsg_1c83_hold::PRESENT) == 0) {
        return;
    }
    g_hold.input_b = (uimsg_u8(msg, uimsg_1c83_hold::BITS) & 0x3) == 0x3 ? 1 : 0;
    ui_alert_hold_update();
}

void uimsg_on_alert_hold_d(const TaskMessage *msg) {
    switch (uimsg_u32(msg, uimsg_1c89_hold::VALUE)) {
    case 0:
    case 1:
    case 3: g_hold.input_c = 1; break;
    case 2: g_hold.input_c = 0; break;
    default: return;
    }
    ui_alert_hold_update();
}

u32 uimsg_alert_index(u32 code) {
    if (code < 2) {
        evlog_record(UIMSG_ALERT_EVLOG_INDEX, SYS_HERE(), code, 0);
        return 0;
    }
    return code < 8 ? code - 2 : code - 8;
}

void uimsg_on_alert_command(const TaskMessage *msg) {
    const u32 code = uimsg_u32(msg, uimsg_1d65::CODE);
    if (msg->length < uimsg_1d65::BYTES || code == 0) {
        // Not a valid request: dropped with an event rather than stopping the radio.
        evlog_record_input(UIMSG_ALERT_EVLOG_BAD_CODE, SYS_HERE(), code, msg->length);
        return;
    }
    if (code == 1) {
        ui_alert_stop_all();
    } else if (code <= 7) {
        ui_alert_start(uimsg_alert_index(code));
    } else if (code <= 13) {
        ui_alert_stop(uimsg_alert_index(code));
    }
}

void uimsg_alert_play_done(u16 value) {
    if (value < UI_ALERT_COUNT) {
        ui_alert_played(value);
    }
}

u8 ui_alert_hold(void) { return g_hold.hold; }
void ui_alert_hold_reset_for_tests(void) { g_hold = AlertHoldState{}; }
