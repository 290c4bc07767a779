// services/pers_ui.cpp
#include "services/pers_ui.h"

#include <cstring>

#include "board/platform_table.h"
#include "console/console.h"
#include "features/feat_flags.h"
#include "features/feat_ui_notify.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/gps_request.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "services/acc_status.h"
#include "services/head_link.h"
#include "services/rsvc_rssi.h"
#include "services/sreqa.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 FIELD_2C05_FLAG = db_field_id(1, 0x19, 0x08);     // 0x11908
constexpr u32 NETWORK_CALL_FLAG = db_field_id(1, 0x15, 0x07);   // 0x11507
constexpr u32 LIST_FIELD_FIRST_ITEM = db_field_id(1, 0x10, 0x19);  // a member list's first item
constexpr MessageId MSG_2C1D_ACK = 0x1CB0;
constexpr MessageId MSG_2C18_MEMBERSHIP = 0x1CA8;

// Member lists (record 16) as the details reply reads them, groups (record 3), name texts.
constexpr u32 LIST_TYPE = db_field_id(1, 0x10, 2);
constexpr u32 LIST_SELECT = db_field_id(1, 0x10, 6);
constexpr u32 LIST_MODE = db_field_id(1, 0x10, 10);
constexpr u32 LIST_MODE_CODE = db_field_id(1, 0x10, 13);
constexpr u32 LIST_MODE_CODE_TYPED = db_field_id(1, 0x10, 29);
constexpr u32 LIST_NAME_INDEX = db_field_id(1, 0x10, 31);
constexpr u32 LIST_VALUE = db_field_id(1, 0x10, 32);
constexpr u32 LIST_FLAG_36 = db_field_id(1, 0x10, 36);
constexpr u32 GROUP_NAME_INDEX = db_field_id(1, 0x03, 3);
constexpr u32 GROUP_VALUE = db_field_id(1, 0x03, 4);
constexpr u32 NAME_TEXT = db_field_id(1, 0x49, 0);
constexpr u32 ENTRY_LIST_KEY = db_field_id(1, 0x07, 0);
constexpr u16 NONE = 0xFFFF;

// The name block of the list details and group replies: value at 100, length at 104, text at
// 105 (at most 34 characters and a NUL).
constexpr u32 NAME_TEXT_MAX = 34;
// The item block: length at 0, text at 1 (at most 98 characters and a NUL), position at 100.
constexpr u32 ITEM_TEXT_MAX = 98;

// A flag field of database 1, 0 when the database is closed or the field is not programmed: the
// requests come from the UI, so a missing field is answered, not fatal.
u32 flag_field(u32 id, u16 instance, MessageId request) {
    if (!db_has_instance(nullptr, id, instance)) {
        evlog_record(RSVC_EVLOG_FIELD_ABSENT, SYS_HERE(), request, id);
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 8, false, false) != 0 ? 1 : 0;
}

// The board requests of the block 0x2400 carry host-order words, unlike the UI block.
u32 board_request_u32(const TaskMessage *m, u32 offset) {
    u32 v = 0;
    if (offset + 4 <= m->length) {
        std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, 4);
    }
    return v;
}

// A programmed field of any width, 0 when the database is closed or the instance not programmed.
u32 field_or_0(u32 id, u16 instance, u8 width) {
    return db_has_instance(nullptr, id, instance) ? db_read_field(nullptr, id, instance, 0, width, false, false)
                                                  : 0;
}

template <u32 N>
void put_name_block(UiMessageBuf<N> *m, u32 at, u32 value, u16 name_index) {
    m->put32(at + 100, value);
    char text[NAME_TEXT_MAX + 1] = {};
    u16 n = 0;
    if (db_has_instance(nullptr, NAME_TEXT, name_index)) {
        n = db_read_string(nullptr, NAME_TEXT, name_index, NAME_TEXT_MAX, 0, text, false);
    }
    m->put8(at + 104, static_cast<u8>(n));
    m->put_bytes(at + 105, text, n);
}

// A group record's (record 3) name block; empty for 0xFFFF or a group that is not programmed.
template <u32 N>
void put_group_block(UiMessageBuf<N> *m, u32 at, u16 group) {
    if (group == NONE || !db_has_instance(nullptr, GROUP_VALUE, group)) {
        return;
    }
    put_name_block(m, at, field_or_0(GROUP_VALUE, group, 32),
                   static_cast<u16>(field_or_0(GROUP_NAME_INDEX, group, 16)));
}

// The list name of a channel-list entry: text (at most max) and position; false when the entry
// is not programmed.
bool entry_list_name(u16 entry, char *text, u32 max, u32 *length, u16 *position) {
    *length = 0;
    *position = 0;
    text[0] = '\0';
    if (entry == NONE || !db_has_instance(nullptr, ENTRY_LIST_KEY, entry)) {
        return false;
    }
    cfg_entry_list_name(entry, text, max + 1, length, position);
    return true;
}

template <u32 N>
void reply_to(UiMessageBuf<N> *reply, const TaskMessage *request) {
    reply->address(uimsg_dest_node(request), uimsg_dest_sub(request), board_local_platform(),
                   board_local_sub_id());
}

void on_2c05(TaskMessage *message) {
    const u32 flag = flag_field(FIELD_2C05_FLAG, 0, message->id);
    feat_post_tx_notice(uimsg_u8(message, 8), uimsg_u8(message, 9), uimsg_u32(message, 12),
                        uimsg_u32(message, 16), flag != 0 ? 1 : 0, 1);
}

void on_2c06(TaskMessage *message) {
    u16 network = 0;
    u32 flag = 0;
    if (!db_is_open(1)) {
        evlog_record(RSVC_EVLOG_FIELD_ABSENT, SYS_HERE(), message->id, NETWORK_CALL_FLAG);
    } else if (cfg_channel_network_index(uimsg_u16(message, 22), &network)) {
        flag = flag_field(NETWORK_CALL_FLAG, network, message->id);
    }
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    if (uimsg_u32(message, 16) != 0) {
        const UiCallEvent started{1, 19, 0};
        uimsg_report_call_event_to(&started, node, sub, 0, 0);
    }
    const UiCallEvent state{3, 0, flag};
    uimsg_report_call_event_to(&state, node, sub, 0, 0);
}

// The membership reply: whether the member belongs to the list (an unknown list: no).
void on_2c18(TaskMessage *message) {
    const u16 list = uimsg_u16(message, 12);
    u16 item = 0;
    bool member = false;
    if (db_has_instance(nullptr, LIST_FIELD_FIRST_ITEM, list)) {
        member = cfg_list_find_member(list, uimsg_u16(message, 14), &item);
    } else {
        evlog_record(RSVC_EVLOG_FIELD_ABSENT, SYS_HERE(), message->id, list);
    }
    UiMessageBuf<16> m(MSG_2C18_MEMBERSHIP);
    reply_to(&m, message);
    m.b[12] = member ? 1 : 0;
    msg_send_copy(TASK_PERS, m.msg());
}

u32 list_mode_code(u32 value) {
    switch (value) {
    case 2: return 2;
    case 3: return 1;
    case 4: return 3;
    default: return 0;
    }
}

}  // namespace

// The member-list details: the list's settings and name, the two members' names, whether member
// B belongs to the list, the item the list mode points at.
void rsvc_list_details_reply(const TaskMessage *message, UiMessageBuf<RSVC_LIST_DETAILS_BYTES> &m) {
    const u16 list = uimsg_u16(message, 12);
    const u16 member_a = uimsg_u16(message, 14);
    const u16 member_b = uimsg_u16(message, 16);
    if (!db_has_instance(nullptr, LIST_TYPE, list)) {
        evlog_record(RSVC_EVLOG_FIELD_ABSENT, SYS_HERE(), message->id, list);
    }
    const u32 type = field_or_0(LIST_TYPE, list, 8);
    const u32 select = field_or_0(LIST_SELECT, list, 8);
    const u32 mode_code =
        list_mode_code(field_or_0(type != 0 ? LIST_MODE_CODE_TYPED : LIST_MODE_CODE, list, 8));
    const bool has_items = db_has_instance(nullptr, LIST_FIELD_FIRST_ITEM, list);
    reply_to(&m, message);
    m.put16(12, list);
    m.put32(16, mode_code);
    m.put32(20, type == 1 ? 1 : 0);
    m.put32(24, select >= 1 && select <= 3 ? select : 0);
    m.put8(28, static_cast<u8>(field_or_0(LIST_MODE, list, 8)));
    put_name_block(&m, 32, field_or_0(LIST_VALUE, list, 16),
                   static_cast<u16>(field_or_0(LIST_NAME_INDEX, list, 16)));
    put_group_block(&m, 172, member_a);
    put_group_block(&m, 312, member_b);
    u16 item = 0;
    const bool member =
        type != 1 && select != 0 && has_items && cfg_list_find_member(list, member_b, &item);
    m.put8(452, member ? 1 : 0);
    char text[ITEM_TEXT_MAX + 1] = {};
    u32 length = 0;
    u16 position = 0;
    if (mode_code == 2 || mode_code == 3) {
        entry_list_name(mode_code == 2 ? member_a : member_b, text, ITEM_TEXT_MAX, &length, &position);
    } else if (has_items) {
        cfg_list_name(list, text, sizeof text, &length, &position);
    }
    m.put8(456, static_cast<u8>(length));
    m.put_bytes(457, text, length);
    m.put32(456 + 100, position);
    m.put8(596, field_or_0(LIST_FLAG_36, list, 8) != 0 ? 1 : 0);
    m.put8(597, has_items && cfg_list_usable_member_count(list) != 0 ? 1 : 0);
    m.put8(598, uimsg_u8(message, 9) != 1 ? 1 : 0);
    m.put16(600, member_a);
}

bool rsvc_group_info_reply(const TaskMessage *message, UiMessageBuf<RSVC_GROUP_INFO_BYTES> &m) {
    const u16 group = uimsg_u16(message, 12);
    u32 kind = 0;
    u32 word_a = 4;
    u32 word_b = 2;
    u16 last = 0;
    switch (message->id) {
    case 0x2C19:
        if (group == NONE) {
            return false;
        }
        kind = 1;
        word_a = uimsg_u32(message, 16);
        word_b = uimsg_u32(message, 20);
        last = uimsg_u8(message, 24);
        break;
    case 0x2C1B: kind = 2; break;
    default: kind = 5; last = group; break;
    }
    reply_to(&m, message);
    m.put32(12, kind);
    put_group_block(&m, 16, group);
    char text[NAME_TEXT_MAX + 1] = {};
    u32 length = 0;
    u16 position = 0;
    entry_list_name(group, text, NAME_TEXT_MAX, &length, &position);
    m.put32(156 + 100, position);
    m.put8(156 + 104, static_cast<u8>(length));
    m.put_bytes(156 + 105, text, length);
    m.put32(296, word_a);
    m.put32(300, word_b);
    m.put16(304, last);
    return true;
}

namespace {

void on_2c16(TaskMessage *message) {
    UiMessageBuf<RSVC_LIST_DETAILS_BYTES> m(RSVC_MSG_LIST_DETAILS);
    rsvc_list_details_reply(message, m);
    msg_send_copy(TASK_PERS, m.msg());
}

void on_group_info(TaskMessage *message) {
    UiMessageBuf<RSVC_GROUP_INFO_BYTES> m(RSVC_MSG_GROUP_INFO);
    if (rsvc_group_info_reply(message, m)) {
        msg_send_copy(TASK_PERS, m.msg());
    }
}

void on_2c1d(TaskMessage *message) {
    UiMessageBuf<20> m(MSG_2C1D_ACK);
    reply_to(&m, message);
    uimsg_put32(m.b + 12, 1);
    uimsg_put16(m.b + 18, uimsg_u16(message, 12));
    msg_send_copy(TASK_PERS, m.msg());
}

}  // namespace

void uimsg_forward_to_mmi(TaskMessage *message) {
    const MessageId id = message->id;
    if (id != 0 && uimsg_is_ui_id(id) && uimsg_has_head(message)) {
        head_link_carry(message);  // the link's messages for a remote head, as they stand
        u8 *b = reinterpret_cast<u8 *>(message);
        const u8 dest_node = b[8];
        const u8 dest_sub = b[9];
        const u8 source_node = b[10];
        const u8 source_sub = b[11];
        const u8 own = board_local_platform();
        if (!uimsg_is_head_node(dest_node)) {
            b[8] = own;
            b[9] = board_local_sub_id();
        }
        b[10] = own;
        b[11] = UIMSG_SUB_FORWARDED;
        msg_send_copy(TASK_UIMMI_ENGINE, message);
        // The PERS task's own handlers still see the sender's node bytes (they check who asks).
        b[8] = dest_node;
        b[9] = dest_sub;
        b[10] = source_node;
        b[11] = source_sub;
    }
    if (id >= 0x2C00 && id <= 0x2FFF) {
        rsvc_2cxx_handle(message);
    }
}

void rsvc_2cxx_handle(TaskMessage *message) {
    switch (message->id) {
    case 0x2C00: sreqa_send_entry_names_marked(message); break;
    case 0x2C03: sreqa_send_entry_names(message); break;
    case 0x2C05: on_2c05(message); break;
    case 0x2C06: on_2c06(message); break;
    case 0x2C16: on_2c16(message); break;
    case 0x2C18: on_2c18(message); break;
    case 0x2C19:
    case 0x2C1B:
    case 0x2C1C: on_group_info(message); break;
    case 0x2C1D: on_2c1d(message); break;
    case 0x2C35: rsvc_rssi_set_flag0(1); break;
    case 0x2C36: rsvc_rssi_set_flag0(0); break;
    default: break;
    }
}

void rsvc_24xx_handle(TaskMessage *message) {
    if (message->id == CON_MSG_REPLY) {
        con_on_2400(message);
        return;
    }
    if (message->id >= ACC_STATUS_MSG_PING && message->id <= GPS_MSG_2408) {
        rsvc_board_request_handle(message);
        return;
    }
    sci_radio_message_hook(message);
}

void rsvc_board_request_handle(TaskMessage *message) {
    switch (message->id) {
    // The accessory status link holds serial-port service 7.
    case ACC_STATUS_MSG_PING:
        acc_status_ping();
        break;
    case ACC_STATUS_MSG_RESEND:
        acc_status_resend();
        break;
    case ACC_STATUS_MSG_SET:
        if (message->length >= 12) {
            acc_status_set(board_request_u32(message, 8));
        }
        break;
    case ACC_STATUS_MSG_CONFIGURE:
        if (message->length >= 14) {
            acc_status_configure(message);
        }
        break;
    case GPS_MSG_FIX_REQUEST:
        gps_on_2405(message);
        break;
    case GPS_MSG_2406:
        gps_on_2406(board_request_u32(message, 12));
        break;
    case GPS_MSG_2407:
        gps_on_2407(message);
        break;
    case GPS_MSG_2408:
        gps_on_2408();
        break;
    default:
        sci_radio_message_hook(message);
        break;
    }
}
