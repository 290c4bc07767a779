// ui/engine/ui_alerts_off.cpp: the off halves and message reactions of the head features' alerts.
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_alerts.h"

#include "hooks/evlog.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/status_bar.h"
#include "ui/screens/status_ind.h"

namespace {

constexpr u32 AT_STATE = 16;  // 0x1C5C: the feature's state (u32)
constexpr u32 AT_A = 20;
constexpr u32 AT_B = 21;
constexpr u32 MASK_BIT8 = 1u << 8;
constexpr u32 AT_KIND_1CD2 = 12;  // 0x1CD2: the kind (u32); kind 3's on byte is at 16

void notice(u32 reason, u32 text_id) {
    if (reason == 1) {
        ShowTimedNotice(text_id);
    }
}

}  // namespace

void ui_alert_124_off(u32 reason, u32 value, u8 node) {
    scr_ind6_set(0);
    UiPostEvent(0, 124, value);
    notice(reason, 52);
    ui_lamp_off(15, node);
}

void ui_alert_49_off(u32 reason, u32 value, u8 node) {
    UiPostEvent(0, 49, value);
    notice(reason, 102);
    ui_lamp_off(5, node);
}

void ui_alert_51_off(u32 reason, u32 value, u8 flag, u8 node) {
    if (flag != 0 && reason == 1) {
        UiPostEvent(0, 51, value);
        ShowTimedNotice(251);
    }
    ui_lamp_off(6, node);
    scr_ind14_request_refresh();
}

void ui_alert_119_off(u32 reason, u32 value, u8 node) {
    UiPostEvent(0, 119, value);
    notice(reason, 149);
    ui_lamp_off(19, node);
}

void ui_alert_122_off(u32 reason, u32 value, u8 node) {
    UiPostEvent(0, 122, value);
    notice(reason, 172);
    ui_lamp_off(23, node);
}

// 0x1CD2 with kind 3 (u32 at 12): byte 16 switches feature 23 on or off; other kinds are not
// this feature's.
void ui_alert_122_message(const TaskMessage *message) {
    if (uimsg_u32(message, AT_KIND_1CD2) != 3) {
        return;
    }
    const u8 node = uimsg_src_node(message);
    if (uimsg_u8(message, AT_STATE) != 0) {
        ui_alert_122_on(1, 0, node);
    } else {
        ui_alert_122_off(1, 0, node);
    }
}

void ui_alert_43_off(u32 reason, u32 value, u8 node) {
    UiPostEvent(0, 43, value);
    notice(reason, 61);
    ui_lamp_off(2, node);
    scr_ind2_request_refresh();
    scr_status_bar_invalidate();
    if (ui_hs_any_free_activity() != 0) {
        UiPostEvent(1, 60, 0);
    }
}

void ui_alert_53_a(u8 flag) {
    if (flag != 0) {
        UiPostEvent(1, 53, 0);
        ShowTimedNotice(252);
    }
}

void ui_alert_53_b(u8 flag) {
    if (flag != 0) {
        UiPostEvent(1, 53, 0);
        ShowTimedNotice(336);
    }
}

void ui_alert_37_off(u32 reason, u32 value, u8 flag, u8 node) {
    scr_ind8_update();
    if (flag != 0) {
        UiPostEvent(0, 37, value);
        notice(reason, 49);
    }
    ui_lamp_off(1, node);
}

void ui_alert_37_message(const TaskMessage *message) {
    const bool asked = (uimsg_u8(message, AT_A) & 1u) != 0;
    const u32 reason = asked ? 1 : 2;
    const u32 value = asked ? 0 : 1;
    const u8 flag = uimsg_u8(message, AT_B);
    const u8 node = uimsg_src_node(message);
    const u32 state = uimsg_u32(message, AT_STATE);
    if (state == 0) {
        if (ui_hs_current_mask_test(MASK_BIT8) == 0) {
            ui_alert_37_on(reason, value, flag, node);
        }
    } else if (state == 1) {
        ui_alert_37_off(reason, value, flag, node);
    } else {
        evlog_record_input(UI_ALERT_EVLOG_STATE_37, __builtin_return_address(0), state, 0);
    }
}

void ui_alert_86_message(const TaskMessage *message) {
    const bool asked = uimsg_u8(message, AT_B) != 0;
    const u32 reason = asked ? 1 : 2;
    const u32 value = asked ? 0 : 1;
    const u8 node = uimsg_src_node(message);
    const u32 state = uimsg_u32(message, AT_STATE);
    if (state == 0) {
        scr_ind3_set(1);
        UiPostEvent(1, 86, value);
        notice(reason, 121);
        ui_lamp_on(11, node);
    } else if (state == 1) {
        scr_ind3_set(0);
        UiPostEvent(0, 86, value);
        notice(reason, 122);
        ui_lamp_off(11, node);
        if (ui_alert_83_mark_state() != 0) {
            uimsg_send_1c5b(26, 1, 0);
        }
    } else {
        evlog_record_input(UI_ALERT_EVLOG_STATE_86, __builtin_return_address(0), state, 0);
    }
}

// Feature 8 follows the head's mode; with no mode reported (this radio's heads report none) a
// switch asked for (byte 21 set) is refused with the beep, whatever the state.
void ui_alert_176_message(const TaskMessage *message) {
    u32 mode = 0;
    if (ui_head_mode_query(&mode) == 0 && uimsg_u8(message, AT_B) != 0) {
        UiPostEvent(1, 6, 0);  // the refusal beep
    }
}
void ui_alert_83_off(u32 reason, u32 value, u8 node) {
    scr_ind3_set(0);
    UiPostEvent(0, 83, value);
    UiPostEvent(0, 86, 1);
    notice(reason, 472);
    ui_lamp_off(3, node);
    if (ui_alert_83_mark_state() != 0) {
        uimsg_send_1c5b(26, 1, 0);
    }
}

namespace {

// The head's call state: the call state the engine keeps from the radio side's call records (it
// leaves idle while a call is offered or received) or a call the current head reports itself.
bool head_call_state_holds() {
    return ui_call_active() != 0 || ui_hs_call_active(ui_current_head()) != 0;
}

// The activity timer: the radio side restarts its inactivity timer on each activity notice.
void activity_timer_restart() { uimsg_send_activity_notice(1); }

}  // namespace

void ui_alert_83_message(const TaskMessage *message) {
    // A change while a call goes on, or while a call alert sounds, replays without its notice.
    const u32 reason = head_call_state_holds() || ui_call_alert_active() != 0 ? 2 : 1;
    const u32 value = uimsg_u8(message, AT_B) == 0 ? 1 : 0;
    const u8 how = uimsg_u8(message, AT_A);
    const u8 node = uimsg_src_node(message);
    const u32 state = uimsg_u32(message, AT_STATE);
    if (state == 0) {
        if (how == 1) {
            scr_ind3_set(1);
            UiPostEvent(1, 83, 1);
            ui_lamp_on(3, node);
        } else {
            ui_alert_83_on(reason, value, node);
        }
    } else if (state == 1) {
        switch (how) {
        case 0: ui_alert_83_off(reason, value, node); break;
        case 2:
            ui_alert_83_off(reason, 1, node);
            UiPostEvent(1, 75, 0);
            break;
        case 3:
            activity_timer_restart();
            UiPostEvent(1, 75, 0);
            break;
        default: break;
        }
    } else {
        evlog_record_input(UI_ALERT_EVLOG_STATE_83, __builtin_return_address(0), state, 0);
    }
}

void ui_alert_34_message(const TaskMessage *message) {
    const u8 node = uimsg_src_node(message);
    const u32 state = uimsg_u32(message, AT_STATE);
    if (state == 0) {
        ui_lamp_on(34, node);
    } else if (state == 1) {
        ui_lamp_off(34, node);
    } else {
        evlog_record_input(UI_ALERT_EVLOG_STATE_34, __builtin_return_address(0), state, 0);
        return;
    }
    if (uimsg_u8(message, AT_B) == 0) {
        return;
    }
    if (uimsg_u8(message, AT_A) != 14) {
        UiPostEvent(state == 0 ? 1 : 0, 37, 0);
    }
    ShowTimedNotice(state == 0 ? 292 : 293);
}
