// ui/engine/uimsg_call.cpp
#include "ui/engine/ui_request.h"
#include "ui/engine/uimsg_call.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_call_ops.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_identity.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_key_lock.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_lock_state.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_alert.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc_acc.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_vann.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"

namespace {
// The operating state taken from the start-up message is 1.
bool operating(void) { return ui_param_radio_kind_not_1() == 0; }
u8 current_head(void) { return ui_current_head(); }
// The reminder of the message's head is re-evaluated after its record took the message.
void reminder_of_source(const TaskMessage *m) {
    u8 head = UI_HEAD_INDEX_NONE;
    if (ui_head_from_node(uimsg_src_node(m), &head) != 0) {
        ui_reminder_restart(head, 0);
    }
}
}  // namespace

// 0x1C0B, by the type at 12 and the value at 20: types 0, 4 and above 9 have no reaction (result
// 0); types 1, 6, 7, 8 and 9 are handed to the screen as well.
u8 uimsg_on_indication(const TaskMessage *m) {
    const u32 type = uimsg_u32(m, 12);
    const u32 v = uimsg_u32(m, 20);
    switch (type) {
    case 1:
        if (v == 1) {
            if (ui_get_mode() == UI_MODE_NORMAL && ui_hs_activity_on(current_head()) != 0) {
                ui_suspend_event(6);
            } else {
                ui_indication_1_on();
            }
        } else if (v == 3) {
            ui_indication_1_alt();
        }
        break;
    case 2:
    case 3:
        // The display mode: type 2 asks for mode 2, type 3 for mode 1; another value ends it.
        if (v == 1) {
            ui_display_mode_request(type == 2 ? 2 : 1);
        } else {
            ui_display_mode_restore();
        }
        return 1;
    case 5: ui_engine_hold(v == 1 ? 1 : 0); return 1;
    case 6:
    case 7:
        // The radio side's key lock: value 1 sets it, 2 clears it; not during an emergency.
        if (ui_call_display_ready() != 0 || ui_emerg_active() != 0) {
            break;
        }
        if (v == 2) {
            ui_key_lock_clear_bits(UI_KEY_LOCK_RADIO);
        } else if (v == 1) {
            ui_key_lock_set_bits(UI_KEY_LOCK_RADIO);
        }
        break;
    case 8:
    case 9: {
        const u32 bits = type == 8 ? 1 : 4;
        if (v == 1) {
            ui_hold_mask_set(1, bits);
        } else if (v == 2) {
            ui_hold_mask_set(0, bits);
        }
        break;
    }
    default: return 0;
    }
    scr_forward_to_active(m);
    return 1;
}

// 0x1C1D, the answer to a head request: outside head mode 6 the lock alarm takes its flag and the
// screen has it; in mode 6 the backlight wakes with event 76 (success) or 77 and notice 76.
void uimsg_on_head_mode_report(const TaskMessage *m) {
    const u8 value = uimsg_u8(m, 12);
    if (ui_head_mode(current_head()) != 6) {
        ui_lock_alarm(value);
        scr_forward_to_active(m);
    } else if (value != 0) {
        ui_alert_76_wake();
    } else {
        ui_alert_77_wake();
    }
}

void uimsg_on_1c4b(const TaskMessage *m) { ui_call_alert_set(uimsg_u32(m, 12) == 1 ? 1 : 0); }

void uimsg_on_1c6c(const TaskMessage *) {
    if (ui_head_count_get() > 1) {
        ui_head_tell_others(1);  // 0x1C7E with value 1 to the heads that are not current
    }
}

// 0x1C70 by the sub-command at 24, then the link alert; the screen has it afterwards in every
// case.
void uimsg_on_1c70(const TaskMessage *m) {
    switch (uimsg_u32(m, 24)) {
    case 0:
        if (uimsg_u32(m, 16) == 3) {
            if (scr_selector_notice_enabled() != 0) {
                ShowTimedNotice(0x11E);
            } else {
                ui_post_event_code6();
            }
        }
        break;
    case 1:
        uisvc_acc_on_node(m);
        if (ui_call_mark_pending() != 0) {
            uimsg_send_1ce7(0, 1);
            ui_call_mark_set(0);
        }
        break;
    case 2:
        if (uisvc_display_local_present() == 0) {
            UiPostEvent(0, 0x52, 0);
        }
        uisvc_vann_cancel_all();
        break;
    default: break;
    }
    ui_link_alert(m);
    scr_forward_to_active(m);
}

// 0x1C7F: the call list's update; the answer is the dispatcher's new latch.
u8 uimsg_on_call_list_update(const TaskMessage *m, u8 latch) {
    if (operating()) {
        return latch;
    }
    if (uimsg_u8(m, 158) != 0) {
        ui_hold_mask_set(1, 2);
        scr_forward_to_active(m);
        return latch;
    }
    const u8 b159 = uimsg_u8(m, 159);
    ui_call_list_mode(1);
    ui_hold_mask_set(0, 2);
    scr_forward_to_active(m);
    if (latch == 0) {
        ui_engine_vann_step();
        return 1;
    }
    if (b159 == 0) {
        return 1;
    }
    ui_call_list_event();
    return b159;
}

void uimsg_on_1c80(const TaskMessage *m) {
    switch (uimsg_u32(m, 20)) {
    case 1:
        ui_call_list_mode(0);
        ui_on_1c80_refused(m);
        break;
    case 2:
        if (uimsg_u32(m, 24) == 1) {
            ui_hold_mask_set(0, 2);
        }
        break;
    case 3: ui_call_list_mode(1); break;
    default: break;
    }
}


void uimsg_on_1c82(const TaskMessage *m) {
    if (uimsg_u8(m, 178) != 0) {
        ui_reminder_period_set(uimsg_u16(m, 232));
        scr_forward_to_active(m);
        scr_status_bar_request_refresh_soon();
    }
    reminder_of_source(m);
}

void uimsg_on_1c83(const TaskMessage *m) {
    if (ui_param_radio_kind_not_1() == 1) {
        ui_on_1c83(m);
    }
}

void uimsg_on_1c89(const TaskMessage *m) {
    ui_emerg_status_message(m);
    switch (uimsg_u32(m, 12)) {
    case 0:
    case 1: ui_suspend_event(3); break;
    case 2: ui_suspend_event(5); break;
    case 4:
    case 5: ui_suspend_event(4); break;
    default: break;
    }
}

// 0x1CA1 from the radio side: its words 12 and 13 name screen actions 4 and 6, which no screen of
// this radio has, so the message ends here.
void uimsg_on_1ca1(const TaskMessage *) {}

// 0x1CAA by the words at 16 and 20; then the current head's refresh.
void uimsg_on_call_setup(const TaskMessage *m) {
    const u32 a = uimsg_u32(m, 16);
    const u32 b = uimsg_u32(m, 20);
    if (a == 0) {
        if (b == 0) {
            ui_call_end(uimsg_src_node(m), uimsg_u8(m, 28));
        } else {
            ui_call_refused();
        }
        scr_forward_to_active(m);
    } else if (a == 1) {
        if (b == 1) {
            ui_call_end_reason(m);
            ui_call_list_mode(0);
            scr_forward_to_active(m);
        } else {
            scr_forward_to_active(m);
        }
    } else {
        evlog_record_input(UIMSG_CALL_EVLOG_SETUP, SYS_HERE(), a, b);
    }
    reminder_of_source(m);
}

// 0x1CAB: the call list's text; the dispatcher hands it to the screen afterwards.
u8 uimsg_on_call_list_reset(const TaskMessage *m, u8 latch) {
    if (latch == 0) {
        ui_engine_vann_step();
    }
    ui_call_list_mode(1);
    ui_call_start_message(m);
    return 1;
}

// 0x1CAE by the command at 12; then the current head's refresh.
void uimsg_on_call_command(const TaskMessage *m) {
    switch (uimsg_u32(m, 12)) {
    case 0:
        ui_call_alert_off();
        scr_forward_to_active(m);
        break;
    case 1:
        ui_call_alert_on_text();
        scr_forward_to_active(m);
        break;
    case 3: ui_call_notice_80(); break;
    case 4: ui_call_result_alert(uimsg_u16(m, UIMSG_CALL_COMMAND_FLAG_AT)); break;
    default: break;  // 5: the status indicator's update follows in the dispatcher
    }
    reminder_of_source(m);
}

void uimsg_on_1cb0(const TaskMessage *m, u8 head) {
    const u16 value = uimsg_u16(m, 18);
    if (uimsg_u32(m, 12) == 1 && value != 0xFFFF) {
        ui_key_selector_set(value, head);
    }
}

void uimsg_on_1cbb(const TaskMessage *m) { scr_forward_to_active(m); }

void uimsg_on_1cca(const TaskMessage *m) {
    switch (uimsg_u32(m, 12)) {
    case 0: uisvc_acc_req_a_set(uimsg_u8(m, 16)); break;
    case 1: uisvc_feat17_set(uimsg_u8(m, 16), uimsg_u8(m, 17), uimsg_src_node(m)); break;
    default: break;
    }
}

// 0x1C84: the status refresh and the reporting head's reminder; while the operating state is 1
// the screen has it, otherwise the data-state tracker runs.
void uimsg_on_1c84(const TaskMessage *message) {
    scr_status_bar_invalidate();
    reminder_of_source(message);
    if (ui_param_radio_kind_not_1() == 0) {
        scr_forward_to_active(message);
        return;
    }
    ui_data_state_track();
}

void uimsg_on_1d1c(const TaskMessage *m) {
    if (uimsg_u32(m, 12) == 0) {
        ui_alert_56_337();
    }
}

void uimsg_on_1d42(const TaskMessage *m) {
    u8 head = UI_HEAD_INDEX_NONE;
    if (ui_head_from_node(uimsg_src_node(m), &head) != 0) {
        ui_remote_c_result(uimsg_u32(m, 12), uimsg_u32(m, 16), head);
    }
}

// 0x1D4C: one handler for its kinds by the word at 12; kind 4 selects an entry by its number and
// reports it with 0x1D21; any other word is a user function's code (through table C).
void uimsg_on_1d4c(const TaskMessage *m) {
    switch (uimsg_u32(m, 12)) {
    case 4: uimsg_send_1d21(uimsg_u16(m, 16)); break;  // the entry number goes back as 0x1D21
    default: ui_function_by_code(uimsg_u32(m, 12)); break;  // a user function by its code
    }
}

// 0x1D5D: key 23 as the radio side reports it, pressed while the word at 12 is not 0.
void uimsg_on_key23_report(const TaskMessage *m) {
    KeyEventBody body{};
    body.code = 23;
    body.kind = uimsg_u32(m, 12) != 0 ? 1 : 0;
    body.node = uimsg_src_node(m);
    body.extra = 0;
    body.value = uimsg_u32(m, 16);
    ui_key_event_apply(body);
}

// 0x1CE0 from the radio side, by the word at 12: 0 switches the indicator reports on or off (the
// u16 at 16), 2 asks for a report of every output, 3 for one screen refresh.
void uimsg_on_1ce0(const TaskMessage *message) {
    switch (uimsg_u32(message, 12)) {
    case 0: ui_ind_set_reporting(uimsg_u16(message, 16) != 0 ? 1 : 0); break;
    case 2: ui_ind_report_all(); break;
    case 3: ui_post_refresh_once(); break;
    default: break;
    }
}

// 0x1C13: the call records take the request; then UI event 0xBC when a head asks for it.
void uimsg_on_call_request(const TaskMessage *message) {
    ui_call_on_request(message);
    if (ui_request_any_active()) {
        UiPostEvent(0, 0xBC, 0);
    }
}

// 0x1C20 from the current head: the second party of the matching call is updated; the message is
// kept while the head's mode word is 1 or 2 and the call state 1 or 3, else the screen has it.
void uimsg_on_call_progress(const TaskMessage *message) {
    ui_call_update_party_b(message);
    const u32 mode = ui_head_mode(ui_current_head());
    const u32 state = ui_call_state();
    if ((mode == 1 || mode == 2) && (state == 1 || state == 3)) {
        ui_call_store_progress(message);
    } else {
        scr_forward_to_active(message);
    }
}

// 0x1C29: byte 20 at 0 is answered with 0x1C27; otherwise the screen has it.
void uimsg_on_1c29(const TaskMessage *m) {
    if (uimsg_u8(m, 20) == 0) {
        uimsg_send_1c27(uimsg_u16(m, 12), 2, uimsg_u32(m, 16), uimsg_u16(m, 22), uimsg_u32(m, 28),
                        uimsg_u8(m, 24));
    } else {
        scr_forward_to_active(m);
    }
}

void uimsg_on_1c47(const TaskMessage *m) {
    if (!operating()) {
        scr_forward_to_active(m);
    }
}

void uimsg_on_1c68(const TaskMessage *m) {
    if (uimsg_u32(m, 12) == 1) {
        UiPostEvent(1, 0xB7, 0);
        scr_forward_to_active(m);
    }
}

// 0x1C86, by the word at 20 (byte 16 at 0: no effect). The answer is the dispatcher's result.
u8 uimsg_on_1c86(const TaskMessage *m) {
    const u8 flag = uimsg_u8(m, 16);
    if (flag == 0) {
        return 0;
    }
    const u32 w = uimsg_u32(m, 20);
    switch (w) {
    case 1:
        if (!operating()) {
            scr_forward_to_active(m);
        }
        UiPostEvent(0, 4, 0);
        return flag;
    case 2: {
        const u8 t = ui_hs_once1_unshown();
        if (t == 0) {
            return flag;
        }
        if (operating()) {
            msg_send_byte(TASK_UIMMI_ENGINE, 0x802D, 0);
        } else {
            scr_forward_to_active(m);
        }
        UiPostEvent(1, 4, 0);
        ui_hs_once1_mark();
        return t;
    }
    case 3:
    case 4:
    case 5: {
        // A control head's report refreshes that head; a node that names no head is recorded.
        const u8 node = uimsg_src_node(m);
        u8 head = UI_HEAD_INDEX_NONE;
        if (!uimsg_is_head_node(node)) {
            evlog_record_input(UIMSG_CALL_EVLOG_NO_HEAD, SYS_HERE(), node, w);
        } else if (ui_head_from_node(node, &head) != 0) {
            ui_reminder_restart(head, 0);
        }
        scr_status_bar_request_refresh_soon();
        return flag;
    }
    default:
        if (operating()) {
            scr_forward_to_active(m);
        }
        return 0;
    }
}

void uimsg_on_1c9d(const TaskMessage *m) { ui_ioline_set(uimsg_u32(m, 12), uimsg_u8(m, 16)); }

// 0x1CA2 by kind (word 16) and report (word 20): kind 8 is a play report. The PERS task sends
// the requester's value as the whole word 12 (the dialogs read it so); the value is its low half.
void uimsg_on_1ca2(const TaskMessage *m) {
    const u32 k = uimsg_u32(m, 16);
    const u32 r = uimsg_u32(m, 20);
    const u16 value = static_cast<u16>(uimsg_u32(m, 12));
    if (k == 8) {
        if (r == 1) {
            ui_post_event_ended(value);  // the tone of this event has finished
        } else if (r == 2) {
            uimsg_alert_play_done(value);
        }
        return;
    }
    if (k != 0 && k != 7 && (r == 2 || r == 3)) {
        ShowTimedNotice(0x204);
    }
    scr_forward_to_active(m);
}

// 0x1CBD: the result's notice by the low byte of word 48; codes 10 and 11 switch the result mode.
u8 uimsg_on_result_notice(const TaskMessage *m, u8 found, u8) {
    static constexpr u16 kNotices[] = {0x126, 0x31F, 0x127, 0x128, 0x129, 0x12A, 0x17C};
    const u32 c = uimsg_u32(m, 48) & 0xFF;
    switch (c) {
    case 0:
    case 1:
    case 2:
        if (found != 0) {
            ShowTimedNotice(kNotices[c]);
        }
        return 1;
    case 3:
    case 4:
    case 6: ShowTimedNotice(kNotices[c]); return 1;
    case 5:
        if (uimsg_u8(m, 12) == 0) {
            ShowTimedNotice(kNotices[5]);
        } else {
            char text[UIMSG_RESULT_TEXT_BYTES] = {};
            uimsg_copy_out(m, 13, text, sizeof text - 1);
            scr_show_dialog_timed(0x92, 1, 0x275, text, nullptr, nullptr);
        }
        return 1;
    case 9: scr_forward_to_active(m); return 1;
    case 10:
    case 11:
        ui_start_check_reply(c == 10 ? 1 : 0);
        return 1;
    default: return 0;
    }
}

u8 uimsg_on_1cd3(const TaskMessage *m) {
    if (!operating()) {
        return 1;
    }
    const u32 type = uimsg_u32(m, 12);
    if (type == 0 || type == 2 || type == 5) {
        scr_forward_to_active(m);
        return 1;
    }
    return 0;
}

void uimsg_on_1cec(const TaskMessage *m) {
    const u32 w = uimsg_u32(m, 12);
    if (w == 0) {
        ShowTimedNotice(0x97);
    } else if (w <= 3) {
        scr_forward_to_active(m);
    }
}

// 0x1D26 is answered at once with 0x1D27 carrying its words at 12 and 16.
void uimsg_on_echo_request(const TaskMessage *m) {
    UiMessageBuf<20> a(0x1D27);
    a.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    a.put32(12, uimsg_u32(m, 12));
    a.put32(16, uimsg_u32(m, 16));
    msg_send_copy(TASK_PERS, a.msg());
}
