// ui/engine/uimsg_call.cpp
#include "ui/engine/uimsg_call.h"

#include "ui/engine/ui_call.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_identity.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_manager.h"

// MINIMAL BODY until the call, status and display reactions are built: nothing happens; results say handled, nothing set.
u8 uimsg_on_indication(const TaskMessage *) { return 1; }
void uimsg_on_head_mode_report(const TaskMessage *) {}
void uimsg_on_1c29(const TaskMessage *) {}
void uimsg_on_1c47(const TaskMessage *) {}
void uimsg_on_1c4b(const TaskMessage *) {}
void uimsg_on_1c68(const TaskMessage *) {}
void uimsg_on_1c6c(const TaskMessage *) {}
void uimsg_on_1c70(const TaskMessage *) {}
void uimsg_on_call_list_update(const TaskMessage *, u8) {}
void uimsg_on_1c80(const TaskMessage *) {}
void uimsg_on_1c81(const TaskMessage *) {}
void uimsg_on_1c82(const TaskMessage *) {}
void uimsg_on_1c83(const TaskMessage *) {}
u8 uimsg_on_1c86(const TaskMessage *) { return 1; }
void uimsg_on_1c89(const TaskMessage *) {}
void uimsg_on_1c9d(const TaskMessage *) {}
void uimsg_on_1ca1(const TaskMessage *) {}
void uimsg_on_1ca2(const TaskMessage *) {}
void uimsg_on_call_setup(const TaskMessage *) {}
u8 uimsg_on_call_list_reset(const TaskMessage *, u8 latch) { return latch; }
void uimsg_on_call_command(const TaskMessage *) {}
void uimsg_on_1cb0(const TaskMessage *, u8) {}
void uimsg_on_1cbb(const TaskMessage *) {}
u8 uimsg_on_result_notice(const TaskMessage *, u8, u8) { return 1; }
void uimsg_on_1cca(const TaskMessage *) {}
u8 uimsg_on_1cd3(const TaskMessage *) { return 1; }

// 0x1C84: while the operating state is 1 the screen has it; otherwise the data-state tracker runs.
// MINIMAL BODY until the status refreshes are built: no status or head refresh runs first.
void uimsg_on_1c84(const TaskMessage *message) {
    if (ui_op_state_not_1() == 0) {
        scr_forward_to_active(message);
        return;
    }
    ui_data_state_track();
}

void uimsg_on_1cec(const TaskMessage *) {}
void uimsg_on_1d1c(const TaskMessage *) {}
void uimsg_on_echo_request(const TaskMessage *) {}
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
