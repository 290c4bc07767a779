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
#include "serial/sci_hooks.h"
#include "services/acc_status.h"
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
    case 0x2C18: on_2c18(message); break;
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
    sci_on_pers_message(message);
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
        sci_on_pers_message(message);
        break;
    }
}
