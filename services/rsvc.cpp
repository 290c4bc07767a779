// services/rsvc.cpp
#include "services/rsvc.h"

#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_info.h"
#include "features/feat_preq.h"
#include "features/feat_time.h"
#include "features/feat_tprof_feature.h"
#include "features/feat_ui_notify.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lines/cadence.h"
#include "location/loc_emg.h"
#include "location/loc_unitpos.h"
#include "location/locrep_ui.h"
#include "net/rquery.h"
#include "net/txtmsg.h"
#include "runtime/task.h"
#include "services/p25app.h"
#include "services/pers_ui.h"
#include "services/rsvc_ident.h"
#include "services/rsvc_main.h"
#include "services/sglue.h"
#include "services/unitrep.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_pairs.h"
#include "services/ids_names.h"
#include "ui/screens/bt_device_lists.h"
#include "ui/screens/list_services.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/list_view_service.h"

namespace {

constexpr u32 BLOCK_1C = 0x1C00 >> 10;
constexpr u32 BLOCK_2C = 0x2C00 >> 10;
constexpr MessageId ID_PLAIN_LIMIT = 0xA000;  // ids from here on go to the common handler only

constexpr u32 NETWORK_FIELD_TARGET = db_field_id(1, 0x15, 0x73);  // a network's default target

u32 g_ui_mode = 0;

using ModeHandler = void (*)(TaskMessage *message);
constexpr ModeHandler MODE_TABLE[RSVC_UI_MODE_COUNT] = {
    rsvc_mode0_handle,     rsvc_mode12_handle,    rsvc_mode12_handle,    rsvc_ui_common_handle,
    rsvc_ui_common_handle, rsvc_ui_common_handle, rsvc_ui_common_handle,
};

u32 block_of(MessageId id) { return id >> 10; }
bool plain_id(MessageId id) { return id == 0 || id >= ID_PLAIN_LIMIT; }


// The mode that the start-up information's report value selects; RSVC_UI_MODE_COUNT keeps mode 0.
u32 mode_for_report(u32 report) {
    switch (report) {
    case 0: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 5;
    case 5: return 3;
    default: return 0;
    }
}

// Copies at most max characters of src (stopping at a NUL) into dst with a NUL; answers the count.
u32 copy_text(char *dst, const char *src, u32 max) {
    u32 n = 0;
    if (src != nullptr) {
        while (n < max && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
    return n;
}

// The UI's request 0x1C6E: the PERS event, the indication, then the call signal notice 0x1C71.
void on_1c6e(TaskMessage *message) {
    ioline_post_pers_event(0x2842);
    p25ind_on_1c6e(message);
    UiMessageBuf<28> m(0x1C71);
    const u8 own = board_local_platform();
    m.address(own, 0, own, 0);
    uimsg_put32(m.b + 12, 4);
    m.b[16] = uimsg_u8(message, 30);
    uimsg_put32(m.b + 20, 3);
    msg_send_copy(TASK_PERS, m.msg());
}

void on_1cfd(TaskMessage *message) {
    switch (uimsg_u32(message, 12)) {
    case LOCREP_UI_UNIT_SELECT: case LOCREP_UI_MODE_QUERY: case LOCREP_UI_MODE_SET:
        locrep_on_ui_request(message);  // the location requests; the other kinds are the store's
        return;
    default:
        break;
    }
    unitrep_on_request(message);
    if (uimsg_u32(message, 12) == 2) {
        // The list views see a copy that keeps the id and the destination (bytes 8 and 9) only.
        alignas(8) u8 head[12] = {};
        std::memcpy(head, message, 10);
        const u16 length = 10;
        std::memcpy(head, &length, sizeof length);
        list_view_notify_change(reinterpret_cast<TaskMessage *>(head));
    }
}

// The UI's data transmission request 0x1D54: the outcome, then its messages.
void on_data_request(TaskMessage *message) {
    RsvcDataOutcome out;
    rsvc_data_request_decide(message, &out);
    if (out.send_transmit) {
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(out.transmit));
    }
    if (out.send_notice) {
        rsvc_send_id_notice(out.notice_kind, out.notice_detail, out.notice_value, out.network,
                            out.no_name, out.text, out.node, out.sub);
    }
}

}  // namespace

void rsvc_init(void) {
    // The line module's inputs and outputs start with the module itself, at the radio services'
    // start (ioline_functions_init), once database 1 is read.
    rsvc_holdoff_init();
    list_view_reset_all();
    list_browse_reset();
    unitrep_init();
    txtmsg_init();
    preq_reset();
    rquery_terminal_start();  // the terminal's remote queries (command 'b')
}

void rsvc_preprocess(TaskMessage *message) {
    rsvc_24xx_handle(message);
    uimsg_forward_to_mmi(message);
    rsvc_main_handle(message);
    if (g_ui_mode >= RSVC_UI_MODE_COUNT) {
        fatal(g_ui_mode, RSVC_UI_MODE_COUNT, SYS_HERE());
    }
    MODE_TABLE[g_ui_mode](message);
}

void rsvc_set_ui_mode(u32 mode) { g_ui_mode = mode; }
u32 rsvc_ui_mode(void) { return g_ui_mode; }

void rsvc_mode0_handle(TaskMessage *message) {
    // Only the start-up information chooses the mode; everything then goes to the common handler.
    if (message->id == RSVC_MSG_UI_START_INFO && g_ui_mode == 0) {
        const u32 mode = mode_for_report(uimsg_u32(message, 12));
        if (mode != 0) {
            rsvc_set_ui_mode(mode);
        }
    }
    rsvc_ui_common_handle(message);
}

void rsvc_mode12_handle(TaskMessage *message) {
    const MessageId id = message->id;
    if (plain_id(id)) {
        rsvc_ui_common_handle(message);
        return;
    }
    switch (block_of(id)) {
    case BLOCK_1C:
        switch (id) {
        case 0x1C27: {
            const u32 v = uimsg_u32(message, 24);
            if (v != 2) {
                evlog_record(RSVC_EVLOG_1C27, SYS_HERE(), v, 0);
            }
            break;
        }
        case 0x1C7E: {
            const u8 a = uimsg_u16(message, 16) != 0;
            switch (uimsg_u32(message, 12)) {
            case 0: feat_1c7e_op0(message, list_get_selected_group()); break;
            case 1: sglue_on_1c7e(a, uimsg_u8(message, 8), uimsg_u8(message, 9)); break;
            case 2: feat_1c7e_op2(message, list_get_selected_group()); break;
            case 3: feat_1c7e_op3(a, uimsg_u16(message, 18) != 0); break;
            default: break;
            }
            break;
        }
        case 0x1CED:
            if (uimsg_u32(message, 12) == 1) {
                pair_request_for_browsed(message);
            }
            break;
        default:
            rsvc_ui_common_handle(message);
            break;
        }
        break;
    case BLOCK_2C:
        switch (id) {
        case 0x2C00: {
            list_browse_reset_and_notify(message);
            u32 entry = 0xFFFF;  // host order, as its sender builds it
            if (message->length >= 16) {
                std::memcpy(&entry, reinterpret_cast<const u8 *>(message) + 12, sizeof entry);
            }
            feat_2c00_note(static_cast<u16>(entry & 0xFFFF));
            break;
        }
        case 0x2C0F: list_browse_set_group_mark(message); break;
        case 0x2C16:
            list_browse_start(message);
            feat_2c16_note(uimsg_u16(message, 12));
            break;
        case 0x2C17: list_browse_end(); break;
        case 0x2C1D: list_browse_set_preset_list(message); break;
        case 0x2C34: pair_context_store(message); break;
        default: break;
        }
        rsvc_ui_common_handle(message);
        break;
    default:
        rsvc_ui_common_handle(message);
        break;
    }
}

void rsvc_ui_common_handle(TaskMessage *message) {
    switch (message->id) {
    case 0x1C50: list_view_serve_open(message); break;
    case 0x1C52: list_view_serve_read(message); break;
    case 0x1C54: list_view_serve_close(message); break;
    case 0x1C56: list_view_serve_select(message); break;
    case 0x1C57: list_view_serve_detail(message); break;
    case 0x1C6E: on_1c6e(message); break;
    case 0x1C7C: rsvc_reply_identity_text(message); break;
    case 0x1CA0: p25ind_on_1ca0(message); break;
    case 0x1CA1: p25ind_on_1ca1(message); break;
    case 0x1CC5: p25ind_set_option(uimsg_u8(message, 12)); break;
    case 0x1CFD: on_1cfd(message); break;
    case LOC_EMG_MSG_STATE: loc_emg_on_request(message); break;
    case LOC_UNITPOS_MSG:
    case LOC_UNITPOS_MSG_REQUEST:
        loc_unitpos_on_message(message);
        break;
    case RSVC_MSG_DATA_REQUEST: on_data_request(message); break;
    case uimsg_1d67::ID: txtmsg_handle_ui_request(message); break;
    case uimsg_1d02::ID: feat_time_query(message); break;
    case uimsg_1d04::ID: feat_time_set(message); break;
    case uimsg_1d06::ID: tod_report_selection(message); break;
    case 0x1D7D: txtmsg_post_all_counts(); break;
    case 0x2C44: found_devices_notify(message); break;
    case 0x2C45:
    case 0x2C46:
    case 0x2C4B:
    case 0x2C4C:
    case 0x2C5A:
    case 0x2C5B:
        list_view_notify_change(message);
        break;
    case TPROF_MSG_TICK_A: feat_tprof_tick_a(); break;
    case 0x2C5D: feat_tprof_quiet_input(uimsg_u8(message, 8)); break;
    default: break;
    }
}

void rsvc_send_id_notice(u32 kind, u32 detail, u32 value, u16 network, u8 no_name,
                         const char *text, u8 dest_node, u8 dest_sub) {
    UiMessageBuf<RSVC_NOTICE_BYTES> m(RSVC_MSG_ID_NOTICE);
    m.address(dest_node, dest_sub, board_local_platform(), board_local_sub_id());
    uimsg_put32(m.b + 12, 1);
    uimsg_put32(m.b + 16, kind);
    uimsg_put32(m.b + 20, detail);
    uimsg_put32(m.b + 128, value);

    char *identity = reinterpret_cast<char *>(m.b + 133);
    u32 identity_length;
    if (value != 0) {
        identity_length = static_cast<u32>(std::snprintf(identity, 35, "%u", value));
    } else {
        identity_length = copy_text(identity, text, 34);
    }
    m.b[132] = static_cast<u8>(identity_length);

    char *name = reinterpret_cast<char *>(m.b + 29);
    if (no_name == 0 && value != 0) {
        ids_lookup_name(value, network, name, 98, 0, 0);
        name[98] = '\0';
    }
    if (no_name != 0 || name[0] == '\0') {
        copy_text(name, identity, 34);
    }
    m.b[28] = static_cast<u8>(std::strlen(name));
    msg_send_copy(TASK_PERS, m.msg());
}

void rsvc_data_request_decide(const TaskMessage *message, RsvcDataOutcome *out) {
    *out = RsvcDataOutcome{};
    if (message->length < RSVC_DATA_REQUEST_BYTES) {
        evlog_record(RSVC_EVLOG_DATA_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    const u8 *req = reinterpret_cast<const u8 *>(message);
    out->node = req[8];
    out->sub = req[9];
    out->send_notice = true;
    out->notice_kind = RSVC_NOTICE_REFUSED;
    const u16 channel = uimsg_u16(message, 12);

    // More data than one transmission carries: refused before anything is looked up or sent.
    const u16 data_length = uimsg_u16(message, 24);
    if (data_length > RSVC_DATA_MAX) {
        evlog_record(RSVC_EVLOG_DATA_TOO_LONG, SYS_HERE(), data_length, 0);
        out->notice_detail = RSVC_DETAIL_DATA_TOO_LONG;
        return;
    }
    // Without the programming no channel has a network; the request comes from outside, so it
    // is refused rather than stopping the radio.
    if (!db_is_open(1)) {
        evlog_record(RSVC_EVLOG_DB_CLOSED, SYS_HERE(), message->id, 0);
        out->notice_detail = RSVC_DETAIL_NO_NETWORK;
        return;
    }
    u16 network = 0;
    if (!cfg_channel_network_index(channel, &network)) {
        out->notice_detail = RSVC_DETAIL_NO_NETWORK;
        return;
    }

    u32 kind = 0;  // 0: no target
    u32 value = 0;
    char text[9] = {};
    const u16 text_length = uimsg_u16(message, 26);
    if (text_length != 0) {
        kind = 4;
        char raw[9] = {};
        std::memcpy(raw, req + 188, 8);
        if (copy_text(text, raw, 8) != text_length) {
            evlog_record(RSVC_EVLOG_TARGET_TEXT, SYS_HERE(), text_length, 0);
        }
    } else {
        const u32 target = uimsg_u32(message, 20);
        switch (uimsg_u32(message, 16)) {
        case 1:
            kind = 3;
            break;
        case 2: {
            const u16 system = cfg_network_system_kind(network);
            if (system == 5 || system == 6) {
                kind = 1;
                value = db_has_instance(nullptr, NETWORK_FIELD_TARGET, network)
                            ? db_read_field(nullptr, NETWORK_FIELD_TARGET, network, 0, 32, false,
                                            false)
                            : 0;
            }
            break;
        }
        case 3:
        case 4:
        case 7:
            kind = 1;
            value = target;
            break;
        case 5:
            kind = 2;
            value = target;
            break;
        case 6:
            kind = target != 0 ? 1 : 3;
            value = target;
            break;
        default:  // 0 names no target; the UI sends none
            break;
        }
    }
    if (kind == 0) {
        out->notice_detail = RSVC_DETAIL_NO_TARGET;
        return;
    }

    u8 *m = out->transmit;
    std::memset(m, 0, RSVC_DATA_TRANSMIT_BYTES);
    const TaskMessage head{static_cast<u16>(RSVC_DATA_TRANSMIT_BYTES), RSVC_MSG_DATA_TRANSMIT,
                           MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = out->node;
    m[9] = out->sub;
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    uimsg_put32(m + 12, 1);
    uimsg_put16(m + 16, channel);
    uimsg_put32(m + 20, kind);
    if (kind == 4) {
        std::memcpy(m + 24, text, sizeof text);
    } else {
        uimsg_put32(m + 24, value);
    }
    std::memcpy(m + 36, req + 28, data_length);
    uimsg_put16(m + 196, data_length);
    u16 reference = uimsg_u16(message, 198);
    if (reference == 0) {
        reference = txtmsg_add_sent(req + 28, data_length, value, chan_get_unit_id(),
                                    kind == 3 ? 1 : 0, channel);
    }
    uimsg_put16(m + 198, reference);
    out->send_transmit = true;

    out->notice_kind = RSVC_NOTICE_SENT;
    out->notice_detail = 0;
    out->notice_value = kind == 4 ? 0 : value;
    out->network = network;
    out->no_name = kind == 2 || kind == 3 ? 1 : 0;
    std::memcpy(out->text, kind == 4 ? text : "", kind == 4 ? sizeof text : 1);
}

void rsvc_reset_for_tests(void) { g_ui_mode = 0; }
