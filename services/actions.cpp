// services/actions.cpp: the programmed actions: their records, the function-index table, the
// requests of the UI and the dispatcher.
#include "services/actions.h"

#include <cstring>

#include "bluetooth/btapp_mgr.h"
#include "board/platform_table.h"
#include "features/feat_appf.h"
#include "features/feat_emerg.h"
#include "features/feat_flags.h"
#include "features/feat_lines.h"
#include "features/feat_pers.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "features/feat_uimsg.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lines/ioline_out.h"
#include "lines/ioline_services.h"
#include "location/gps_request.h"
#include "location/locrep_ui.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "services/accaud.h"
#include "services/dreq_client.h"
#include "services/ids_group.h"
#include "services/lreq.h"
#include "services/p25app_emerg.h"
#include "services/p25app_status.h"
#include "services/pers_state.h"
#include "services/rxhold.h"
#include "services/ids_secure.h"
#include "services/scan_state.h"
#include "services/sreq_change.h"
#include "services/svc_glue.h"
#include "services/svcg.h"
#include "services/txstat.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_keys.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/list_view_service.h"
#include "ui/screens/zone_lists.h"

namespace {

constexpr u16 NO_INSTANCE = 0xFFFF;
constexpr u32 REPLY_KIND = 2;  // byte 11 of the record answers

// Function indexes 9 to 97 and their action codes (0: none).
constexpr u8 kIndexCodes[ACT_INDEX_LAST - ACT_INDEX_FIRST + 1] = {
    30, 1,  2,  3,  4,  5,  6,  7,  8,  9,   // 9..18
    10, 11, 12, 13, 14, 36, 37, 15, 16, 17,  // 19..28
    19, 20, 21, 22, 0,  24, 29, 25, 26, 0,   // 29..38
    27, 28, 0,  0,  38, 0,  0,  0,  0,  0,   // 39..48
    0,  31, 32, 33, 0,  0,  0,  0,  35, 0,   // 49..58
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 59..68
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 69..78
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 79..88
    0,  0,  0,  0,  0,  48, 0,  50, 52,      // 89..97
};
static_assert(sizeof kIndexCodes == 89);

u8 g_toggle_output = 0;

u8 own_node(void) { return board_local_platform(); }

bool long_enough(const TaskMessage *m, u32 bytes) {
    if (m->length >= bytes) {
        return true;
    }
    evlog_record_input(ACT_EVLOG_SHORT, SYS_HERE(), m->id, m->length);
    return false;
}

template <u32 N>
void post(UiMessageBuf<N> &m) {
    msg_send_copy(TASK_PERS, m.msg());
}

u16 read16(u32 field, u16 instance) {
    return static_cast<u16>(db_read_field(nullptr, field, instance, 0, 16, false, false));
}

// The completion of the selections of codes 4 and 49: (completion type, node, sub-address, the
// word with the key in its low 16 bits and the byte in bits 16 to 23).
void finish_selection(u32 type, u32 node_word, u32 sub_word, u32 word, bool notice) {
    const u8 node = static_cast<u8>(node_word);
    const u8 sub = static_cast<u8>(sub_word);
    const u16 key = static_cast<u16>(word);
    if (notice && type != 2) {
        uimsg_send_1c7b_to(node, sub, static_cast<u8>(word >> 16));  // the selection notice
        feat_timer_feature_event(0);
    }
    if (key != 0) {
        act_post_record_result(node, sub, key, type == 2 ? ACT_FAILED : ACT_DONE);
    }
}

void code4_done(u32 type, u32, u32 node, u32 sub, u32 word) {
    finish_selection(type, node, sub, word, true);
}
void act_selection_done_cb(u32 type, u32, u32 node, u32 sub, u32 word) {
    finish_selection(type, node, sub, word, false);
}

u32 submit_selection(u8 node, u8 sub, u16 entry, u32 word, SreqSelectionResult done) {
    const u8 flag = sreq_group_or_link_usable() != 0 || !cfg_entry_is_type_3(entry) ? 1 : 0;
    (void)sreq_submit_selection(1, node, sub, 1, nullptr, done, nullptr, entry, flag, 0, 0xFFFF,
                                word);
    return ACT_PENDING;
}

// The 0x1C17 reply of the service-client requests of codes 16, 17 and 22.
void reply_call(void *payload) {
    SvccResult r;
    std::memcpy(&r, payload, sizeof r);
    uimsg_send_1c17_to(static_cast<u8>(r.node), static_cast<u8>(r.sub), r.a, r.b, 1);
}

}  // namespace

void act_reply_cb(const SvccResult *result) {
    void *payload = msg_alloc_call(TASK_PERS, reply_call, sizeof *result);
    std::memcpy(payload, result, sizeof *result);
    msg_post(TASK_PERS);
}

namespace {

// The kind-32 request's and the procedure requests' outcomes carry the requester's node and
// sub-address as their two context words.
void kind32_reply(u32 result, u32 code, u32 node, u32 sub) {
    const SvccResult r{result, code, node, sub, 0};
    act_reply_cb(&r);
}

void procedure_reply(const LreqOutcome *outcome) {
    const SvccResult r{outcome->result, outcome->code, outcome->context0, outcome->context1, 0};
    act_reply_cb(&r);
}

}  // namespace

u16 act_find_record(u16 key) {
    const u32 personality = pers_get_personality();
    if (personality > 2) {
        evlog_record(ACT_EVLOG_PERSONALITY, SYS_HERE(), personality, key);
    }
    if (!db_is_open(1)) {
        return NO_INSTANCE;
    }
    u16 first = 0;
    u16 last = db_record_count(nullptr, ACT_FIELD_SELECTOR);
    if (last == 0 || !db_find_range(nullptr, ACT_FIELD_SELECTOR, 1, &first, &last)) {
        return NO_INSTANCE;
    }
    u16 end = last;
    if (!db_find_range(nullptr, ACT_FIELD_KEY, key, &first, &end)) {
        return NO_INSTANCE;
    }
    return first;
}

u32 act_read_record(u16 key, u16 *code, u16 *a, u16 *b) {
    *code = 0;
    *a = 0;
    *b = 0;
    const u16 instance = act_find_record(key);
    if (instance == NO_INSTANCE) {
        return 0;
    }
    if (!db_is_open(1)) {
        fatal(key, instance, SYS_HERE());  // found in a database that closed: our own fault
    }
    *code = read16(ACT_FIELD_CODE, instance);
    *a = read16(ACT_FIELD_A, instance);
    *b = read16(ACT_FIELD_B, instance);
    return 1;
}

u32 act_code_of_index(u32 index) {
    if (index < ACT_INDEX_FIRST || index > ACT_INDEX_LAST) {
        return 0;
    }
    return kIndexCodes[index - ACT_INDEX_FIRST];
}

void act_on_record_query(const TaskMessage *request) {
    namespace q = uimsg_1c76;
    namespace r = uimsg_1c77;
    if (!long_enough(request, q::ENTRIES)) {
        return;
    }
    // The reply holds at most 64 entries, and only the entries the request carries are read.
    u32 count = uimsg_u8(request, q::COUNT);
    const u32 carried = (request->length - q::ENTRIES) / q::ENTRY_BYTES;
    const u32 room = carried < q::ENTRIES_MAX ? carried : q::ENTRIES_MAX;
    if (count > room) {
        evlog_record_input(ACT_EVLOG_COUNT, SYS_HERE(), count, room);
        count = room;
    }
    UiMessageBuf<r::REPLY_BYTES> m(r::ID);
    m.address(uimsg_u8(request, 8), uimsg_u8(request, 9), own_node(), REPLY_KIND);
    m.put8(r::COUNT, static_cast<u8>(count));
    for (u32 i = 0; i < count; ++i) {
        const u32 in = q::ENTRIES + i * q::ENTRY_BYTES;
        const u32 out = r::ENTRIES + i * r::ENTRY_BYTES;
        const u16 key = uimsg_u16(request, in);
        u16 code = 0;
        u16 a = 0;
        u16 b = 0;
        (void)act_read_record(key, &code, &a, &b);
        if (code == ACT_CODE_TOGGLE_OUTPUT) {
            act_mark_toggle_output();
        }
        m.put16(out + r::E_ID, key);
        m.put8(out + r::E_TAG, uimsg_u8(request, in + 2));
        m.put8(out + r::E_FEATURE, static_cast<u8>(code));
        m.put16(out + r::E_PARAM1, a);
        m.put8(out + r::E_PARAM2, static_cast<u8>(b));
    }
    post(m);
}

void act_on_record_request(const TaskMessage *request) {
    namespace q = uimsg_1c78;
    if (!long_enough(request, q::BYTES)) {
        return;
    }
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    const u16 key = uimsg_u16(request, q::KEY);
    const u32 operation = uimsg_u32(request, q::OPERATION);
    const u8 byte = uimsg_u8(request, q::BYTE);
    if (operation == 0) {
        u16 code = 0;
        u16 a = 0;
        u16 b = 0;
        u32 result = ACT_FAILED;
        if (act_read_record(key, &code, &a, &b) != 0) {
            result = act_run_or_forward(node, sub, plat_get_active_sel_id(), code, a, b, byte, key);
        }
        if (result != ACT_PENDING && key != 0) {
            act_post_record_result(node, sub, key, result);
        }
        return;
    }
    if (operation != 1) {
        evlog_record_input(ACT_EVLOG_OPERATION, SYS_HERE(), operation, key);
        return;
    }
    const u16 instance = act_find_record(key);
    if (instance == NO_INSTANCE || !db_is_open(1)) {
        return;
    }
    namespace l = uimsg_1c7a;
    char label[l::LABEL_ROOM] = {};
    const u16 n = db_read_string(nullptr, ACT_FIELD_LABEL, instance, ACT_LABEL_MAX, 0, label, false);
    if (n == 0) {
        return;
    }
    UiMessageBuf<l::BYTES> m(l::ID);
    m.address(node, sub, own_node(), REPLY_KIND);
    m.put16(l::KEY, key);
    m.put_bytes(l::LABEL, label, n);  // the buffer's zeros give the terminator
    m.put8(l::LENGTH, static_cast<u8>(n));
    m.put8(l::BYTE, byte);
    post(m);
}

void act_on_function_run(const TaskMessage *request) {
    namespace q = uimsg_1d21;
    if (!long_enough(request, q::INDEX + 4)) {
        return;
    }
    const u32 code = act_code_of_index(uimsg_u32(request, q::INDEX));
    (void)act_run_or_forward(uimsg_u8(request, 8), uimsg_u8(request, 9), plat_get_active_sel_id(),
                             code, 0, 0, uimsg_u8(request, q::BYTE), 0);
}

void act_on_function_request(const TaskMessage *request) {
    namespace q = uimsg_1d51;
    if (!long_enough(request, q::BYTES)) {
        return;
    }
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    const u32 index = uimsg_u32(request, q::INDEX);
    const u32 code = act_code_of_index(index);
    const u32 result =
        code == 0 ? ACT_NOT_AVAILABLE
                  : act_run(node, sub, uimsg_u16(request, q::CHANNEL), code, uimsg_u32(request, q::A),
                            uimsg_u32(request, q::B), uimsg_u8(request, q::BYTE), 0);
    namespace r = uimsg_1d53;
    UiMessageBuf<r::BYTES> m(r::ID);
    m.address(node, sub, own_node(), 0);
    m.put32(r::INDEX, index);
    m.put32(r::RESULT, result);
    post(m);
}

void act_on_text_query(const TaskMessage *request) {
    namespace r = uimsg_1d89;
    if (!long_enough(request, uimsg_1d88::BYTES) || !db_is_open(1)) {
        return;
    }
    const u8 first_key = uimsg_u8(request, 13);
    const u8 second_key = uimsg_u8(request, 12);
    u16 first = 0;
    u16 last = db_record_count(nullptr, ACT_FIELD_TEXT_KEY1);
    if (last == 0 || !db_find_range(nullptr, ACT_FIELD_TEXT_KEY1, first_key, &first, &last)) {
        return;
    }
    if (!db_find_range(nullptr, ACT_FIELD_TEXT_KEY2, second_key, &first, &last)) {
        return;
    }
    const u32 value = db_read_field(nullptr, ACT_FIELD_TEXT_VALUE, first, 0, 8, false, false);
    char text[r::TEXT_ROOM] = {};
    const u16 n = db_read_string(nullptr, ACT_FIELD_TEXT, first, ACT_TEXT_MAX, 0, text, false);
    UiMessageBuf<r::REPLY_BYTES> m(r::ID);
    m.address(own_node(), uimsg_u8(request, 9), own_node(), uimsg_u8(request, 9));
    m.put8(r::SECOND_KEY, second_key);
    m.put32(r::VALUE_A, value);
    m.put32(r::VALUE_B, value);
    m.put_bytes(r::TEXT, text, n);
    post(m);
}

void act_post_record_result(u8 node, u8 sub, u16 key, u32 result) {
    namespace r = uimsg_1c79;
    UiMessageBuf<r::BYTES> m(r::ID);
    m.address(node, sub, own_node(), REPLY_KIND);
    m.put16(r::KEY, key);
    m.put32(r::RESULT, result);
    post(m);
}

void act_post_done_notice(u32 flag, u32 kind) {
    namespace r = uimsg_1d5d;
    UiMessageBuf<r::BYTES> m(r::ID);
    m.address(own_node(), 0, own_node(), 0);
    m.put32(r::VALUE, 1 - flag);
    m.put32(r::KIND, kind);
    post(m);
}

void act_post_channel_info(u8 node, u8 sub, u16 channel, u32 type, u32 show, u16 value) {
    u8 level = 100;
    u32 status = 0;
    u8 valid = 1;
    if (show != 0) {
        u16 network = 0;
        u16 index = 0;
        if (type == 4 || !cfg_channel_index_valid(channel, &index) ||
            !cfg_channel_network_index(channel, &network)) {
            valid = 0;
        } else {
            status = 0x07FF0000u | channel;
            if (cfg_channel_system_kind(channel) == 1) {
                status |= 0x80000000u;
            }
            if (cfg_network_system_kind(network) == 1) {
                u16 id = 0;
                if (type == 1) {
                    if (!cfg_network_system_item(network, value, &id)) {
                        valid = 0;
                    } else {
                        status &= ~0x80000000u;
                        list_group_level(id, &level);
                    }
                } else if (type == 0) {
                    if (!cfg_channel_item_value(channel, value & 0xFFu, &id)) {
                        valid = 0;
                    } else {
                        status |= 0x80000000u;
                        list_id_level(id, &level);
                    }
                }
            }
        }
    }
    uimsg_send_1c29_to(node, sub, channel, 0xFF, type, static_cast<u8>(show), 1, value, 1, level,
                       status, valid);
}

void act_post_user_toggle(u32 pressed, u8 byte) {
    msg_send_byte(TASK_PERS, pressed != 0 ? ACT_MSG_USER_PRESSED : ACT_MSG_USER_RELEASED, byte);
    act_mark_toggle_output();
}

void act_mark_toggle_output(void) {
    g_toggle_output = 1;
    msg_send_byte(TASK_PERS, ACT_MSG_TOGGLE_OUTPUT, 0);
}

u8 act_toggle_output_flag(void) { return g_toggle_output; }

u32 act_run_or_forward(u8 node, u8 sub, u16 channel, u32 code, u32 a, u32 b, u8 byte, u16 key) {
    if (code != ACT_CODE_FORWARDED) {
        return act_run(node, sub, channel, code, a, b, byte, key);
    }
    namespace r = uimsg_1d51;
    UiMessageBuf<r::BYTES> m(r::ID);
    m.address(own_node(), 0, own_node(), sub);
    m.put16(r::CHANNEL, channel);
    m.put32(r::INDEX, ACT_INDEX_FORWARDED);
    m.put8(r::BYTE, byte);
    m.put32(r::A, a);
    m.put32(r::B, b);
    post(m);
    (void)node;
    return ACT_DONE;
}

u32 act_run(u8 node, u8 sub, u16 channel, u32 code, u32 a, u32 b, u8 byte, u16 key) {
    if (!db_is_open(1)) {
        evlog_record_input(ACT_EVLOG_DB_CLOSED, SYS_HERE(), code, node);
        return ACT_NOT_AVAILABLE;
    }
    if (feat_emerg_is_active() != 0) {
        if (code != 12) {
            return ACT_NOT_AVAILABLE;
        }
        if (feat_emerg_state() == 1) {
            return ACT_NOT_AVAILABLE;
        }
        return feat_emerg_request(a, node, sub, b, 1) != 0 ? ACT_DONE : ACT_NOT_AVAILABLE;
    }
    switch (code) {
    case 1: {
        u16 network = 0;
        if (txstat_is_transmitting() != 0 || sreq_notified_state_on() != 0 ||
            feat_get_current_network(&network) == 0 || cfg_network_kind6_or_not_type1(network) != 0) {
            return ACT_NOT_AVAILABLE;
        }
        return feat_nv61_toggle();
    }
    case 2: feat_rxmode_option_toggle(); return ACT_DONE;
    case 3:
        feat_rxmode_refresh();
        // An idle receive mode leaves nothing to end: the service clients hold no call of their
        // own (their requests run as the manager's service procedures).
        if (feat_rxmode_idle() == 0) {
            svc_rxhold_leave_flag(1);
        }
        return ACT_DONE;
    case 4: return submit_selection(node, sub, static_cast<u16>(a), b << 16 | key, code4_done);
    case 5: return feat_appf_toggle();
    case 6:
        if (svcg_active_on_channel(channel) != 0) {
            svcg_stop_on_channel(channel);
        } else {
            svcg_start_on_channel(1, channel);
        }
        return ACT_DONE;
    case 7:
        scan_select_list(node, sub, static_cast<u16>(a), 0);
        feat_timer_feature_event(0);
        return ACT_DONE;
    case 8: svcg_mode_request(node, sub); return ACT_DONE;
    case 9: act_post_channel_info(node, sub, channel, 1, 1, static_cast<u16>(a)); return ACT_DONE;
    case 10: act_post_channel_info(node, sub, channel, 0, 1, static_cast<u16>(a)); return ACT_DONE;
    case 20: act_post_channel_info(node, sub, channel, 2, 1, static_cast<u16>(a)); return ACT_DONE;
    case 21: act_post_channel_info(node, sub, channel, 3, 1, static_cast<u16>(a)); return ACT_DONE;
    case 24: act_post_channel_info(node, sub, channel, 4, 0, static_cast<u16>(a)); return ACT_DONE;
    case 11:
        if (sreq_notified_state_on() != 0) {
            return ACT_NOT_AVAILABLE;
        }
        feat_rxmode_request3();
        return ACT_DONE;
    case 12:
        if (gps_output_hook_active() != 0) {
            gps_output_hook_run();
            return ACT_DONE;
        }
        return feat_emerg_request(a, node, sub, b, 1) != 0 ? ACT_DONE : ACT_NOT_AVAILABLE;
    case 13:
        feat_rxmode_release(0);
        feat_rxmode_cancel(0, 0);
        svc_rxhold_leave_flag(1);
        p25app_status_refresh();
        return ACT_DONE;
    case 14:
    case 29:
    case 37: return ACT_DONE;
    case 15: {
        alignas(8) u8 m[12] = {};
        TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
        head->length = sizeof m;
        head->id = ACT_MSG_2C32;
        head->kind = MSG_KIND_INLINE;
        m[8] = node;
        m[9] = sub;
        be16_put(m + 10, 0x0402);
        msg_send_copy(TASK_PERS, head);
        return ACT_DONE;
    }
    case 16: svc_kind32_submit(kind32_reply, node, sub, channel, b); return ACT_DONE;
    case 17: return lreq_class9(procedure_reply, node, sub, channel, b) != 0 ? ACT_DONE : ACT_NOT_AVAILABLE;
    case 19: systab_post_cp_refresh(); return ACT_DONE;
    case 22: (void)lreq_class10(procedure_reply, node, sub, channel, b); return ACT_DONE;
    case 30: locrep_toggle(); return ACT_DONE;
    case 31: return zone_step(node, sub, 0);  // the current zone down
    case 32: return zone_step(node, sub, 1);  // and up
    case 33: {
        if (!db_is_open(1)) {
            return ACT_FAILED;
        }
        u16 network = 0;
        if (feat_get_current_network(&network) == 0 ||
            db_field_element_count(nullptr, ACT_FIELD_NET_EMERGENCY, network) != 1 ||
            db_read_field(nullptr, ACT_FIELD_NET_EMERGENCY, network, 0, 8, false, false) == 0) {
            return ACT_FAILED;
        }
        p25app_emergency_set(2, 1, node, sub);
        return ACT_DONE;
    }
    case 34: return ids_secure_toggle();
    case 36: ioline_pair_toggle(0); return ACT_DONE;
    case 39: btapp_start_connect_walk(); return ACT_DONE;
    case 40: btapp_disconnect_all(0); return ACT_DONE;
    case 41: act_post_done_notice(0, 1); return ACT_DONE;
    case 42: act_post_done_notice(1, 1); return ACT_DONE;
    case 45: act_post_done_notice(0, 2); return ACT_DONE;
    case 46: act_post_done_notice(1, 2); return ACT_DONE;
    case 47: feat_timer_feature_restart(0); return ACT_DONE;
    case 48: {
        DataRequestStatus status{};
        if (sreq_get_data_status(&status) == 0) {
            return ACT_FAILED;
        }
        if (status.list != 0) {
            nvrows_set(byte, static_cast<u16>(status.list_index), 1);
        } else {
            nvrows_set(byte, status.target, 0);
        }
        return ACT_DONE;
    }
    case 49: {
        u16 id = 0xFFFF;
        u8 flag = 0;
        nvrows_get(byte, &id, &flag);
        if (id == 0xFFFF) {
            return ACT_FAILED;
        }
        if (flag == 1) {
            scan_submit_selection(own_node(), 0, id, nullptr, 0);
            return ACT_DONE;
        }
        return submit_selection(node, sub, id, static_cast<u32>(byte) << 16 | key,
                                act_selection_done_cb);
    }
    case 54: return accaud_toggle_output_mode();
    default: return ACT_NOT_AVAILABLE;
    }
}

void act_reset_for_tests(void) { g_toggle_output = 0; }
