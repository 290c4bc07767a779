// ui/engine/uimsg_call.cpp
#include "ui/engine/uimsg_call.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_identity.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

// MINIMAL BODY until the call, status and display reactions are built: of the indications only
// type 1 with value 1 reacts (the unlock start); every result says handled.
u8 uimsg_on_indication(const TaskMessage *m) {
    if (m->length >= 24 && uimsg_u32(m, 12) == 1 && uimsg_u32(m, 20) == 1) {
        ui_indication_1_on();
    }
    return 1;
}
// MINIMAL BODY until the call, status and display reactions are built: nothing happens; results say handled, nothing set.
void uimsg_on_head_mode_report(const TaskMessage *) {}
void uimsg_on_1c4b(const TaskMessage *) {}
void uimsg_on_1c6c(const TaskMessage *) {}
void uimsg_on_1c70(const TaskMessage *) {}
void uimsg_on_call_list_update(const TaskMessage *, u8) {}
void uimsg_on_1c80(const TaskMessage *) {}
void uimsg_on_1c81(const TaskMessage *) {}
void uimsg_on_1c82(const TaskMessage *) {}
void uimsg_on_1c83(const TaskMessage *) {}
void uimsg_on_1c89(const TaskMessage *) {}
void uimsg_on_1ca1(const TaskMessage *) {}
void uimsg_on_call_setup(const TaskMessage *) {}
u8 uimsg_on_call_list_reset(const TaskMessage *, u8 latch) { return latch; }
void uimsg_on_call_command(const TaskMessage *) {}
void uimsg_on_1cb0(const TaskMessage *, u8) {}
void uimsg_on_1cbb(const TaskMessage *) {}
void uimsg_on_1cca(const TaskMessage *) {}

// 0x1C84: while the operating state is 1 the screen has it; otherwise the data-state tracker runs.
// MINIMAL BODY until the status refreshes are built: no status or head refresh runs first.
void uimsg_on_1c84(const TaskMessage *message) {
    if (ui_op_state_not_1() == 0) {
        scr_forward_to_active(message);
        return;
    }
    ui_data_state_track();
}

void uimsg_on_1d1c(const TaskMessage *) {}
void uimsg_on_1d42(const TaskMessage *) {}
void uimsg_on_1d4c(const TaskMessage *) {}
void uimsg_on_key23_report(const TaskMessage *) {}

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
    if (ui_heads_flag_any() != 0) {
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

namespace {
bool operating(void) { return ui_op_state_not_1() == 0; }
}  // namespace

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
    case 5:
        // MINIMAL BODY until the head and status refreshes are built: a head's report changes
        // nothing; a node that names no head is recorded.
        if (!uimsg_is_head_node(uimsg_src_node(m))) {
            evlog_record_input(UIMSG_CALL_EVLOG_NO_HEAD, SYS_HERE(), uimsg_src_node(m), w);
        }
        return flag;
    default:
        if (operating()) {
            scr_forward_to_active(m);
        }
        return 0;
    }
}

void uimsg_on_1c9d(const TaskMessage *m) { ui_ioline_set(uimsg_u32(m, 12), uimsg_u8(m, 16)); }

// 0x1CA2 by kind (word 16) and report (word 20).
// MINIMAL BODY until the play reports are built: kind 8 changes nothing.
void uimsg_on_1ca2(const TaskMessage *m) {
    const u32 k = uimsg_u32(m, 16);
    const u32 r = uimsg_u32(m, 20);
    if (k == 8) {
        return;
    }
    if (k != 0 && k != 7 && (r == 2 || r == 3)) {
        ShowTimedNotice(0x204);
    }
    scr_forward_to_active(m);
}

// 0x1CBD: the result's notice by the low byte of word 48.
// MINIMAL BODY until the result modes are built: codes 10 and 11 change nothing.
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
    case 11: return 1;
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
