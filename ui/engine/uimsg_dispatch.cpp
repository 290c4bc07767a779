// ui/engine/uimsg_dispatch.cpp
#include "ui/engine/ui_request.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_lock_state.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/uimsg_dispatch.h"

#include <array>

#include "ui/engine/ui_address.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_countdown.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_preview_msg.h"
#include "ui/engine/ui_battery.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_ioline.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_reactions.h"
#include "ui/engine/ui_remote.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_alert.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_state.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_acc.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/screens/msg_alert.h"
#include "ui/engine/uisvc_vann.h"
#include "ui/engine/ui_query.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/screens/status_ind.h"

namespace {

// What the dispatcher hands a reaction besides the message: whether the source node is a
// control head, and which (UI_HEAD_INDEX_NONE when none).
struct Sender {
    u8 found;
    u8 head;
};
using Reaction = u8 (*)(const TaskMessage *m, const Sender &s);

enum class EntryKind : u8 { NONE, FORWARD, REACTION };
struct Entry {
    EntryKind kind;
    Reaction reaction;
};

// The latch byte that 0x1C7F reads and 0x1CAB rewrites, from one message to the next.
u8 g_call_list_latch;

u8 forward(const TaskMessage *m) {
    scr_forward_to_active(m);
    return 1;
}

bool from_current_head(const TaskMessage *m) {
    return ui_msg_from_current_head(reinterpret_cast<const UiMessage *>(m)) != 0;
}

struct ReactionRow {
    MessageId id;
    Reaction reaction;
};
using S = const Sender &;
using M = const TaskMessage *;

// Reactions by id; the result is 1 unless the reaction returns its own.
constexpr ReactionRow kReactions[] = {
    {0x1C04, [](M m, S) -> u8 { if (uimsg_u32(m, 12) != 2) { ui_light_wake(); } return forward(m); }},
    {0x1C0B, [](M m, S) -> u8 { return uimsg_on_indication(m); }},
    {0x1C0F, [](M m, S) -> u8 { if (from_current_head(m)) { ui_call_on_event(m); } return 1; }},
    {0x1C11, [](M m, S) -> u8 { ui_preview_on_complete(m); return 1; }},
    {0x1C12, [](M m, S) -> u8 { ui_preview_on_selection(m); return 1; }},
    {0x1C13, [](M m, S) -> u8 { uimsg_on_call_request(m); return 1; }},
    {0x1C14, [](M m, S) -> u8 { ui_call_on_release(m); return forward(m); }},
    {0x1C17, [](M m, S) -> u8 { forward(m); return 1; }},
    {0x1C1B, [](M m, S) -> u8 { ui_block_a_message(m); return 1; }},
    {0x1C1C, [](M m, S) -> u8 { ui_message_text_message(m); return 1; }},
    {0x1C1D, [](M m, S) -> u8 { uimsg_on_head_mode_report(m); return 1; }},
    {0x1C20, [](M m, S) -> u8 { if (from_current_head(m)) { uimsg_on_call_progress(m); } return 1; }},
    {0x1C21, [](M m, S) -> u8 { if (ui_request_any_active()) { UiPostEvent(0, 0xBC, 0); } return forward(m); }},
    {0x1C23, [](M m, S) -> u8 { ui_event_117_message(m); if (uimsg_u8(m, 12) == 0 && uimsg_u8(m, 13) == 0) uisvc_vann_schedule_check(); return 1; }},
    {0x1C25, [](M, S) -> u8 { ShowTimedNotice(0xA3); return 1; }},
    {0x1C29, [](M m, S) -> u8 { uimsg_on_1c29(m); return 1; }},
    {0x1C2B, [](M m, S) -> u8 { ui_block_b_message(m); return 1; }},
    {0x1C42, [](M m, S) -> u8 { if (ui_post_event_72(m) == 0) { forward(m); } return 1; }},
    {0x1C47, [](M m, S) -> u8 { uimsg_on_1c47(m); return 1; }},
    {0x1C48, [](M m, S) -> u8 { ui_post_event_7x(m); return forward(m); }},
    {0x1C4B, [](M m, S) -> u8 { uimsg_on_1c4b(m); forward(m); return 1; }},
    {0x1C5C, [](M m, S) -> u8 { uimsg_on_state_command(m); return forward(m); }},
    {0x1C60, [](M m, S) -> u8 { ui_on_msg_1c60(m); ui_lock_event_message(m); return 1; }},
    {0x1C62, [](M m, S) -> u8 { ui_on_msg_1c62(m); ui_lock_state_message(m); return forward(m); }},
    {0x1C63, [](M m, S) -> u8 { ui_on_msg_1c63(m); return 1; }},
    {0x1C65, [](M m, S) -> u8 { uimsg_on_notice_command(m); return 1; }},
    {0x1C68, [](M m, S) -> u8 { uimsg_on_1c68(m); return 1; }},
    {0x1C6C, [](M m, S) -> u8 { uimsg_on_1c6c(m); return 1; }},
    {0x1C6F, [](M m, S) -> u8 { ui_battery_message(m); uimsg_vann_battery(m); scr_battery_ind_request_refresh(); return 1; }},
    {0x1C70, [](M m, S) -> u8 { uimsg_on_1c70(m); return 1; }},
    {0x1C72, [](M m, S) -> u8 { ui_on_activity_message(m); forward(m); uimsg_on_alert_hold_b(m); return 1; }},
    {0x1C79, [](M m, S) -> u8 { ui_key_forward_clear(); return 1; }},
    {0x1C7B, [](M m, S) -> u8 { ui_post_event_45_plus(m); return 1; }},
    {0x1C7F, [](M m, S) -> u8 { g_call_list_latch = uimsg_on_call_list_update(m, g_call_list_latch); return 1; }},
    {0x1C80, [](M m, S) -> u8 { uimsg_on_1c80(m); return forward(m); }},
    {0x1C81, [](M m, S) -> u8 { return forward(m); }},
    {0x1C82, [](M m, S) -> u8 { uimsg_on_1c82(m); return 1; }},
    {0x1C83, [](M m, S) -> u8 { uimsg_on_1c83(m); uimsg_on_alert_hold_c(m); scr_signal_ind_request_refresh(); return 1; }},
    {0x1C84, [](M m, S) -> u8 { uimsg_on_1c84(m); scr_ind20_request_refresh(); scr_ind8_update(); return 1; }},
    {0x1C86, [](M m, S) -> u8 { return uimsg_on_1c86(m); }},
    {0x1C87, [](M m, S) -> u8 { ui_quiet_message(m); return 1; }},
    {0x1C89, [](M m, S) -> u8 { uimsg_on_1c89(m); uimsg_on_alert_hold_d(m); return forward(m); }},
    {0x1C8A, [](M m, S) -> u8 { ui_emerg_notice_message(m); return forward(m); }},
    {0x1C9A, [](M m, S) -> u8 { ui_ioline_request(m); return 1; }},
    {0x1C9B, [](M m, S) -> u8 { ui_key_state_message(m); return 1; }},
    {0x1C9D, [](M m, S) -> u8 { uimsg_on_1c9d(m); return 1; }},
    {0x1C9E, [](M m, S) -> u8 { ui_indication_message(m); return 1; }},
    {0x1CA1, [](M m, S) -> u8 { uimsg_on_1ca1(m); return 1; }},
    {0x1CA2, [](M m, S) -> u8 { uimsg_on_1ca2(m); return 1; }},
    {0x1CA8, [](M m, S) -> u8 { scr_activity_ind_request_refresh(); return 1; }},
    {0x1CAA, [](M m, S) -> u8 { uimsg_on_call_setup(m); return 1; }},
    {0x1CAB, [](M m, S) -> u8 { g_call_list_latch = uimsg_on_call_list_reset(m, g_call_list_latch); return forward(m); }},
    {0x1CAE, [](M m, S) -> u8 { uimsg_on_call_command(m); scr_ind8_update(); return 1; }},
    {0x1CB0, [](M m, S s) -> u8 { if (s.found != 0) { uimsg_on_1cb0(m, s.head); } return forward(m); }},
    {0x1CBB, [](M m, S) -> u8 { uimsg_on_1cbb(m); scr_on_head_state_word(ui_hs_value_c(ui_current_head())); scr_ind8_update(); return 1; }},
    {0x1CBD, [](M m, S s) -> u8 { return uimsg_on_result_notice(m, s.found, s.head); }},
    {0x1CC0, [](M, S) -> u8 { return 1; }},
    {0x1CCA, [](M m, S) -> u8 { uimsg_on_1cca(m); return 1; }},
    {0x1CCB, [](M m, S) -> u8 { uisvc_acc_on_release(m); uimsg_on_alert_hold_a(m); return 1; }},
    {0x1CCE, [](M m, S) -> u8 { if ((uimsg_u32(m, 12) & 0x8) != 0) { uisvc_vann_load_settings(); uisvc_powerdown_screen_flag_set(1); } return 1; }},
    {0x1CCF, [](M m, S) -> u8 { ui_on_input_report(m); return 1; }},
    {0x1CD2, [](M m, S) -> u8 { ui_alert_122_message(m); return forward(m); }},
    {0x1CD3, [](M m, S) -> u8 { return uimsg_on_1cd3(m); }},
    {0x1CD7, [](M m, S) -> u8 { if (ui_param_radio_kind_not_1() == 0) { forward(m); } return 1; }},
    {0x1CD8, [](M m, S) -> u8 { if (ui_param_radio_kind_not_1() == 0) { forward(m); } return 1; }},
    {0x1CDB, [](M m, S) -> u8 { ui_on_msg_1cdb(m); return 1; }},
    {0x1CE0, [](M m, S) -> u8 { uimsg_on_1ce0(m); return 1; }},
    {0x1CEC, [](M m, S) -> u8 { uimsg_on_1cec(m); return 1; }},
    {0x1CF5, [](M m, S) -> u8 { ui_request_text_message(m); return forward(m); }},
    {0x1CF7, [](M m, S) -> u8 { ui_on_address_report(m); return 1; }},
    {0x1D03, [](M m, S) -> u8 { uimsg_clock_report(m); return 1; }},
    {0x1D05, [](M m, S) -> u8 { uimsg_clock_set_result(m); return forward(m); }},
    {0x1D07, [](M m, S) -> u8 { uimsg_clock_capability(m); return 1; }},
    {0x1D09, [](M m, S) -> u8 { uimsg_bt_ready(m); return 1; }},
    {0x1D0B, [](M m, S) -> u8 { return forward(m); }},
    {0x1D19, [](M m, S) -> u8 { ui_remote_on_result(m); return 1; }},
    {0x1D1B, [](M, S) -> u8 { return 1; }},
    {0x1D1C, [](M m, S) -> u8 { uimsg_on_1d1c(m); return 1; }},
    {0x1D1D, [](M m, S) -> u8 { if (ui_param_radio_kind_not_1() == 0) { forward(m); } return 1; }},
    {0x1D22, [](M m, S) -> u8 { uimsg_bt_status(m); return 1; }},
    {0x1D26, [](M m, S) -> u8 { uimsg_on_echo_request(m); return 1; }},
    {0x1D42, [](M m, S) -> u8 { uimsg_on_1d42(m); return 1; }},
    {0x1D47, [](M m, S) -> u8 { uimsg_clock_zone(m); return forward(m); }},
    {0x1D4C, [](M m, S) -> u8 { uimsg_on_1d4c(m); return 1; }},
    {0x1D51, [](M m, S) -> u8 { ui_query_received(m); return 1; }},
    {0x1D53, [](M m, S) -> u8 { ui_query_result(m); return 1; }},
    {0x1D5C, [](M m, S) -> u8 { alert_on_message(m); return 1; }},
    {0x1D5D, [](M m, S) -> u8 { uimsg_on_key23_report(m); return 1; }},
    {0x1D5F, [](M m, S) -> u8 { scr_on_msg_1d5f(m); return 1; }},
    {0x1D61, [](M m, S) -> u8 { uimsg_bt_event(m); return 1; }},
    {0x1D65, [](M m, S) -> u8 { uimsg_on_alert_command(m); return 1; }},
    {0x1D68, [](M m, S) -> u8 { msg_on_notice(m); return 1; }},
    {0x1D7C, [](M m, S) -> u8 { msg_on_status(m); return forward(m); }},
    {0x1D7F, [](M m, S) -> u8 { ui_on_countdown_request(m); return 1; }},
    {0x1D80, [](M m, S) -> u8 { ui_on_countdown_report(m); return 1; }},
    {0x1D90, [](M m, S) -> u8 { if (ui_param_op_flag_get() == 0) { scr_progress_dialog_message(m); } return 1; }},
};

// Handed to the active screen and nothing else, result 1.
constexpr MessageId kForwardOnly[] = {
    0x1C18, 0x1C1F, 0x1C22, 0x1C26, 0x1C2A, 0x1C3D, 0x1C3F, 0x1C40, 0x1C46, 0x1C4A,
    0x1C4C, 0x1C51, 0x1C53, 0x1C55, 0x1C58, 0x1C5A, 0x1C74, 0x1C75, 0x1C7A, 0x1C85,
    0x1C94, 0x1CAD, 0x1CAF, 0x1CBC, 0x1CD9, 0x1CE6, 0x1CE8, 0x1CE9, 0x1CEA, 0x1D0E,
    0x1D10, 0x1D11, 0x1D38, 0x1D3B, 0x1D4B, 0x1D56, 0x1D57, 0x1D59, 0x1D5B, 0x1D87,
};

using Table = std::array<Entry, UIMSG_DISPATCH_ENTRIES>;

// Every id not listed has no reaction.
constexpr Table build_table() {
    Table t{};
    for (Entry &e : t) {
        e = {EntryKind::NONE, nullptr};
    }
    for (MessageId id : kForwardOnly) {
        t[id - UIMSG_DISPATCH_FIRST] = {EntryKind::FORWARD, nullptr};
    }
    for (const ReactionRow &r : kReactions) {
        t[r.id - UIMSG_DISPATCH_FIRST] = {EntryKind::REACTION, r.reaction};
    }
    return t;
}
constexpr Table kTable = build_table();

constexpr u32 count_of(EntryKind kind) {
    u32 n = 0;
    for (const Entry &e : kTable) {
        n += e.kind == kind ? 1 : 0;
    }
    return n;
}
// No id is listed twice: the three kinds add up to the whole range.
static_assert(count_of(EntryKind::FORWARD) == 40 && count_of(EntryKind::REACTION) == 96 &&
              count_of(EntryKind::NONE) == 261);

}  // namespace

u8 UiMessageDispatcher(const TaskMessage *message) {
    Sender s{0, UI_HEAD_INDEX_NONE};
    s.found = ui_head_from_node(uimsg_u8(message, 10), &s.head);
    const u16 index = static_cast<u16>(message->id - UIMSG_DISPATCH_FIRST);
    if (index >= UIMSG_DISPATCH_ENTRIES) {
        return 0;
    }
    const Entry &e = kTable[index];
    switch (e.kind) {
    case EntryKind::FORWARD:
        return forward(message);
    case EntryKind::REACTION:
        return e.reaction(message, s);
    case EntryKind::NONE:
        break;
    }
    return 0;
}
