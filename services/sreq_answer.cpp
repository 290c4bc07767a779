// services/sreq_answer.cpp
#include "services/sreq_answer.h"

#include "features/feat_flags.h"
#include "features/feat_rxmode.h"
#include "features/feat_uimsg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/locrep_select.h"
#include "services/scan_state.h"
#include "services/sreq_change.h"
#include "services/tmsg_scheme.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 kDb = 1;
constexpr u32 kActiveNoticeCode = 3;
constexpr u32 kFieldEntryChannel = 0x10701;
constexpr u32 kFieldChannelNetwork = 0x10518;
constexpr u32 kFieldNetSecure = 0x11509;      // 1 bit
constexpr u32 kFieldNetOption84 = 0x11554;    // 8 bits
constexpr u32 kFieldNetFlag110 = 0x1156E;     // 1 bit
constexpr u32 kFieldNetDisplay = 0x11570;     // 16 bits
constexpr u32 kFieldNetConfigCode = 0x11572;  // 16 bits
constexpr u32 kDisplayTextBytes = 140;

SreqNetworkHook g_hook = nullptr;

void answer(u32 node, u32 sub, u32 result, u32 index, u32 kind, u32 flag) {
    uimsg_send_1c80_to(static_cast<u8>(node), static_cast<u8>(sub), result, kind,
                       static_cast<u8>(index), flag);
}

bool config_open(u32 what, u32 step) {
    if (db_initialised() && db_is_open(kDb)) {
        return true;
    }
    // A radio without a configuration (or one closing it) announces nothing.
    evlog_record_input(SREQ_ANSWER_EVLOG_NO_CONFIG, SYS_HERE(), what, step);
    return false;
}

u32 net_field(u32 id, u16 network, u8 bits) {
    return db_read_field(nullptr, id, network, 0, bits, false, false);
}

}  // namespace

u32 sreq_answer_result_of_reason(u32 reason) {
    if (reason == 0) {
        return 0;
    }
    return reason == 2 || reason == 6 || reason == 13 ? 2 : 1;
}

void sreq_answer_failed(u32 node, u32 sub, u32 reason, u32 index) {
    answer(node, sub, sreq_answer_result_of_reason(reason), index, SREQ_ANSWER_FAILED, 0);
}
void sreq_answer_stopped(u32 index, u32 node, u32 sub) {
    answer(node, sub, 0, index, SREQ_ANSWER_STOPPED, 1);
}
void sreq_answer_active(u32 node, u32 sub, u32 index) {
    answer(node, sub, 0, index, SREQ_ANSWER_ACTIVE, 0);
    uimsg_send_1c86(0, kActiveNoticeCode);
}
void sreq_answer_waiting(u32 node, u32 sub, u32 index) {
    answer(node, sub, 0, index, SREQ_ANSWER_WAITING, 0);
}
void sreq_answer_waiting_flagged(u32 node, u32 sub, u32 index) {
    answer(node, sub, 0, index, SREQ_ANSWER_WAITING, 1);
}

void sreq_answer_by_type(u32 type, u32 index, u32 node, u32 sub) {
    switch (type) {
    case 1:
        sreq_answer_waiting(node, sub, index);
        return;
    case 2:
        sreq_answer_failed(node, sub, 2, index);
        return;
    case 3:
        return;
    default:
        sreq_answer_active(node, sub, index);
        return;
    }
}

void sreq_report_request_started(u32 slot, u32 word1, u32 word2, u16 target) {
    alignas(8) u8 m[20] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, SREQ_MSG_REQUEST_STARTED, MSG_KIND_INLINE};
    m[8] = static_cast<u8>(word1);
    m[9] = static_cast<u8>(word2);
    __builtin_memcpy(m + 12, &target, 2);
    __builtin_memcpy(m + 16, &slot, 4);
    msg_send_copy(TASK_PERS, head);
}

namespace {
// The selection request's result (code, status, word 1, word 2, tag) as the requester's answer.
void answer_selection(u32 code, u32 status, u32 word1, u32 word2, u32) {
    sreq_answer_by_type(code, status, word1, word2);
}
}  // namespace

void sreq_on_entry_selection_request(const TaskMessage *message) {
    if (message->length < SREQ_ENTRY_SELECTION_BYTES) {
        evlog_record_input(SREQ_CHANGE_EVLOG_NO_ENTRY, SYS_HERE(), message->length, 1);
        return;
    }
    // The entry is the u32 at 12 (host order, as the senders build it); its low half selects.
    const u16 entry = static_cast<u16>(msg_field_u32(message, 12));
    sreq_submit_selection(1, msg_field_u8(message, 8), msg_field_u8(message, 9), 0, nullptr,
                          answer_selection, nullptr, entry, msg_field_u8(message, 16),
                          msg_field_u8(message, 17), msg_field_u16(message, 18), 0);
}

void chan_announce(u16 channel, u32 extra) {
    u16 network = 0xFFFF;
    if (!cfg_channel_network_index(channel, &network) || network == 0xFFFF) {
        return;
    }
    if (!config_open(channel, 1)) {
        return;
    }
    const u16 kind = cfg_network_system_kind(network);
    const u32 status = kind == 1 ? 6 : kind == 6 ? 1 : 0;
    const u32 display = net_field(kFieldNetDisplay, network, 16);
    const u8 code = uimsg_map_config_code(static_cast<u16>(net_field(kFieldNetConfigCode, network, 16)));
    const u32 secure = net_field(kFieldNetSecure, network, 1);
    const CfgCapability cap = cfg_channel_capability(channel);
    const u8 empty[kDisplayTextBytes] = {};
    uimsg_send_channel_display(1, 0, code, cap.code, cap.flag_a, cap.flag_b, empty, 0, 0,
                               secure << 4, 0x1FFF, 0, nullptr, nullptr, 0, ui_query_stub_a(),
                               ui_query_stub_b(), 0, display != 0 ? 1 : 0, 0);
    u32 flags = 1u << 18;
    if (net_field(kFieldNetFlag110, network, 1) != 0) {
        flags |= 1u << 22;
    }
    if (net_field(kFieldNetOption84, network, 8) != 0) {
        flags |= 1u << 13;
    }
    const u8 simplex = sreq_notified_state_on() != 0 ? 0 : (cfg_channel_is_simplex(channel) ? 1 : 0);
    feat_post_channel_status(channel, status, flags, 0, simplex, 0, static_cast<u8>(extra));
    tmsg_publish_net_schemes(network, 0, 0);
}

void chan_refresh_channel(u16 channel) {
    if (!config_open(channel, 2)) {
        return;
    }
    const u16 network = static_cast<u16>(db_read_field(nullptr, kFieldChannelNetwork, channel, 0,
                                                       16, false, false));
    const u8 option = static_cast<u8>(net_field(kFieldNetOption84, network, 8));
    feat_rxmode_set_network_word(0);
    locrep_select_profile(network, option);
    chan_announce(channel, 0);
}

void chan_select_entry(u16 entry, u16 selection, u8 apply) {
    if (apply == 0 || !config_open(entry, 3)) {
        return;
    }
    const u16 channel = static_cast<u16>(db_read_field(nullptr, kFieldEntryChannel, entry, 0, 16,
                                                       false, false));
    plat_set_active_sel_id(selection);
    chan_refresh_channel(channel);
}

void sreq_apply_network_hooks(u16 network) {
    if (!cfg_network_is_special(network) && feat_nv61_get() != 0 && sreq_notified_state_on() == 0) {
        feat_nv61_set_off(0, 1, 0);
    }
    if (g_hook != nullptr) {
        g_hook(network);
    }
}

void sreq_set_network_hook(SreqNetworkHook hook) {
    g_hook = hook;
    DataRequestStatus status{};
    if (sreq_get_data_status(&status) != 1) {
        return;
    }
    u16 entry = 0xFFFF;
    if (status.list != 0) {
        entry = sreq_get_selected_value();
    } else if (status.target_state == 0) {
        entry = status.target;
    }
    if (entry == 0xFFFF) {
        return;
    }
    const u16 network = cfg_entry_network(entry);
    if (network != 0xFFFF) {
        sreq_apply_network_hooks(network);
    }
}

void sreq_answer_reset_for_tests(void) { g_hook = nullptr; }
