// ui/engine/uimsg_state.cpp
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/uimsg_state.h"

#include "hooks/evlog.h"
#include "runtime/task.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"

namespace {

constexpr u32 AT_SUB = 12;
constexpr u32 AT_SELECTOR = 16;
constexpr u32 AT_A = 20;
constexpr u32 AT_B = 21;
constexpr u32 AT_VALUE = 16;  // 0x1C65: u16
constexpr u32 HEAD_INDICATOR_47 = 47;

void record(s32 line, u32 sub, u32 selector) {
    evlog_record_input(line, __builtin_return_address(0), sub, selector);
}

void post_to_engine(MessageId id) { msg_send_byte(TASK_UIMMI_ENGINE, id, 0); }

}  // namespace

void uimsg_on_state_command(const TaskMessage *msg) {
    const u32 sub = uimsg_u32(msg, AT_SUB);
    const u32 w = uimsg_u32(msg, AT_SELECTOR);
    const u8 a = uimsg_u8(msg, AT_A);
    const u8 b = uimsg_u8(msg, AT_B);
    const u8 node = uimsg_src_node(msg);
    switch (sub) {
    case 0:
        if (w == 0) {
            ui_alert_124_on(1, static_cast<u32>(b ^ 1), node);
        } else if (w == 1) {
            ui_alert_124_off(1, 0, node);
        } else {
            record(UIMSG_STATE_EVLOG_CMD0, sub, w);
        }
        break;
    case 1:
        if (w == 0) {
            ui_alert_49_on(1, 0, node);
            post_to_engine(0x800C);
        } else if (w == 1) {
            ui_alert_49_off(1, 0, node);
        } else {
            record(UIMSG_STATE_EVLOG_CMD1, sub, w);
        }
        break;
    case 2:
        switch (w) {
        case 0: ui_alert_51_on(1, 0, a != 0 ? 1 : 0, node); break;
        case 1: ui_alert_51_off(1, 0, a != 0 ? 1 : 0, node); break;
        case 6: ui_alert_53_a(a != 0 ? 1 : 0); break;
        case 7: ui_alert_53_b(a != 0 ? 1 : 0); break;
        default: record(UIMSG_STATE_EVLOG_CMD2, sub, w); break;
        }
        break;
    case 4:
        switch (w) {
        case 0: ui_alert_119_on(1, 0, node); break;
        case 1: ui_alert_119_off(1, 0, node); break;
        case 4: ui_post_event_code6(); break;
        default: record(UIMSG_STATE_EVLOG_CMD4, sub, w); break;
        }
        break;
    case 8: ui_alert_176_message(msg); break;
    case 9: ui_alert_86_message(msg); break;
    case 10: ui_alert_83_message(msg); break;
    case 11: {
        const u32 reason = b == 0 ? 2 : 1;
        if (w == 0) {
            ui_alert_43_on(reason, static_cast<u32>(b ^ 1), node);
        } else if (w == 1) {
            ui_alert_43_off(reason, static_cast<u32>(b ^ 1), node);
        } else {
            record(UIMSG_STATE_EVLOG_CMD11, sub, w);
        }
        break;
    }
    case 12: ui_alert_37_message(msg); break;
    case 13: ui_alert_34_message(msg); break;
    case 20:
        if (w == 0) {
            ui_head_indicator_on(HEAD_INDICATOR_47, node);
            if (b != 0) {
                ShowTimedNotice(0x33B);
                UiPostEvent(1, 0x85, 0);
            }
        } else if (w == 1) {
            ui_head_indicator_off(HEAD_INDICATOR_47, node);
            if (b != 0) {
                ShowTimedNotice(0x33C);
                UiPostEvent(1, 0x84, 0);
            }
        } else {
            record(UIMSG_STATE_EVLOG_CMD20, sub, w);
        }
        break;
    case 26: ui_alert_83_mark(w); break;
    case 27: uisvc_feat98_on_state(msg); break;
    case 5:
    case 6:
    case 7:
    case 16:
    case 22:
    case 24: break;
    default: record(UIMSG_STATE_EVLOG_UNKNOWN, sub, w); break;
    }
}

void uimsg_on_notice_command(const TaskMessage *msg) {
    const u32 sub = uimsg_u32(msg, AT_SUB);
    const u8 on = uimsg_u16(msg, AT_VALUE) != 0 ? 1 : 0;
    switch (sub) {
    case 0:
        if (ui_hs_once3_unshown() != 0) {
            ui_alert_state_54();
        }
        ui_hs_once3_mark();
        break;
    case 1:
        if (ui_hs_once4_unshown() != 0) {
            ui_alert_state_55();
        }
        ui_hs_once4_mark();
        break;
    case 2:
        if (ui_hs_once5_unshown() != 0) {
            ui_alert_state_56(0);
        }
        ui_hs_once5_mark();
        break;
    case 3: ui_alert_state_off(); break;
    case 4:
        if (ui_hs_once2_unshown() != 0) {
            UiPostEvent(1, 0xB6, 0);
            ShowTimedNotice(0x10C);
            scr_notice_flag_set(1);
            scr_forward_to_active(msg);
            ui_hs_once2_mark();
        }
        break;
    case 5:
        scr_notice_flag_set(0);
        scr_forward_to_active(msg);
        break;
    case 6:
        UiPostEvent(1, 0x87, 0);
        ShowTimedNotice(0x11F);
        break;
    case 7:
        if (ui_hs_once6_unshown() != 0) {
            ui_status_warning_request(sub, on);
            ui_hs_once6_mark();
        }
        post_to_engine(0x8057);
        break;
    case 8:
    case 10:
    case 11:
    case 13:
    case 14:
        ui_status_warning_request(sub, on);
        post_to_engine(0x8057);
        break;
    default: break;
    }
}
