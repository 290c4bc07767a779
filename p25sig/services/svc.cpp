// p25sig/services/svc.cpp
#include "p25sig/services/svc.h"

#include <cstdio>
#include <cstring>

#include "callctl/chan_ctx.h"
#include "features/feat_report.h"
#include "hooks/evlog.h"
#include "p25sig/requests/treq.h"
#include "p25sig/services/svc_alert.h"
#include "p25sig/services/svc_extfn.h"
#include "p25sig/services/svc_status.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "p25sig/services/mfr_alias.h"

namespace {

// ---- the P25 application's stand-ins -------------------------------------------------------------
u32 zero(void) { return 0; }
void note_nothing(u32) {}
void format_decimal(const P25Address &a, char *out, u32 size) {
    std::snprintf(out, size, "%u", static_cast<unsigned>(a.unit_id));
}
void monitor_unavailable(u32, u32, void (*callback)(u8)) {
    if (callback != nullptr) {
        callback(SVC_RESULT_UNAVAILABLE);
    }
}
void unit_service_nothing(u32, u16, u32) {}
void nothing(void) {}
u32 group_request_unavailable(ServiceCallback callback) {
    if (callback != nullptr) {
        callback(SVC_RESULT_UNAVAILABLE);
    }
    return SVC_RESULT_UNAVAILABLE;
}
u32 status_request_unavailable(u32, u32) { return SVC_RESULT_UNAVAILABLE; }
u16 no_talkgroup(void) { return 0; }

SvcAppOps g_ops{};

struct AlertInputs {
    SvcAlertInputFn input_b;
    SvcAlertInputFn input_a;
};
AlertInputs g_alert_inputs{};

void fill_defaults(SvcAppOps &o) {
    if (o.group_usable == nullptr) o.group_usable = zero;
    if (o.data_mode_ok == nullptr) o.data_mode_ok = zero;
    if (o.note_received_id == nullptr) o.note_received_id = note_nothing;
    if (o.format_id_name == nullptr) o.format_id_name = format_decimal;
    if (o.monitor_request == nullptr) o.monitor_request = monitor_unavailable;
    if (o.unit_service == nullptr) o.unit_service = unit_service_nothing;
    if (o.finish_identity_request == nullptr) o.finish_identity_request = nothing;
    if (o.finish_app_request == nullptr) o.finish_app_request = nothing;
    if (o.assigned_group_request == nullptr) o.assigned_group_request = group_request_unavailable;
    if (o.status_send_request == nullptr) o.status_send_request = status_request_unavailable;
    if (o.selected_talkgroup == nullptr) o.selected_talkgroup = no_talkgroup;
}

const SvcAppOps &ops(void) {
    if (g_ops.group_usable == nullptr) {
        fill_defaults(g_ops);
    }
    return g_ops;
}

u32 trunk_usable(void) { return treq_app_ops().trunk_link_ready(); }

// ---- configuration -------------------------------------------------------------------------------
constexpr u32 CFG_DB = 1;

u32 (*g_reader)(u32 field, u16 instance) = nullptr;

u32 cfg_value(u32 field, u16 instance) { return svc_cfg_value(field, instance); }

u16 current_network(void) { return chan_get_network_index(); }

u32 network_type(u16 network) { return cfg_value(SVC_FIELD_NETWORK_TYPE, network); }

// ---- pending service and requester ----------------------------------------------------------------
struct Pending {
    u32 kind;
    u32 action;
    ServiceCallback callback;
    u32 context[2];
    u32 value;
    u32 target;
    u16 system_id;
    u32 wacn;
    char text[SVC_TEXT_MAX + 1];
};
Pending g_pending{};

struct Requester {
    u8 in_progress;
    u8 node;
    u8 sub;
};
Requester g_requester{};
u8 g_conv_ack = 0;

P25Address target_address(void) {
    return P25Address{g_pending.target, g_pending.system_id, g_pending.wacn};
}

void callback_pending(int result) {
    if (g_pending.callback != nullptr) {
        g_pending.callback(result);
    }
}

// ---- the call request record ---------------------------------------------------------------------
void put_text(u8 *record, u32 at_len, u32 at_text, const char *text, u32 max) {
    const u32 n = text != nullptr ? static_cast<u32>(strnlen(text, max)) : 0;
    record[at_len] = static_cast<u8>(n);
    if (n != 0) {
        std::memcpy(record + at_text, text, n);
    }
}

void fill_call_request(u8 *record, u32 action, const char *text, u32 target) {
    std::memset(record, 0, UI_CALL_RECORD_BYTES);
    uimsg_put32(record + UI_CALL_AT_REG_STATUS, treq_app_ops().registration_valid());
    uimsg_put32(record + UI_CALL_AT_PROFILE, chan_get_profile());
    uimsg_put32(record + UI_CALL_AT_TYPE, action);
    if (target > 0xFEEFFF) {
        uimsg_put16(record + UI_CALL_AT_FLAGS2, static_cast<u16>(UI_CALL_FLAGS2_GROUP));
    }
    const u32 own = treq_app_ops().working_unit_id();
    char digits[UI_CALL_ID_TEXT_MAX + 1] = {};
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(own));
    uimsg_put32(record + UI_CALL_AT_FIRST_ID, own);
    put_text(record, UI_CALL_AT_FIRST_ID_TEXT_LEN, UI_CALL_AT_FIRST_ID_TEXT, digits,
             UI_CALL_ID_TEXT_MAX);
    char name[UI_CALL_NAME_MAX + 1] = {};
    ops().format_id_name(P25Address{target, 0, 0}, name, sizeof name);
    put_text(record, UI_CALL_AT_SECOND_NAME_LEN, UI_CALL_AT_SECOND_NAME, name, UI_CALL_NAME_MAX);
    uimsg_put32(record + UI_CALL_AT_SECOND_ID, target);
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(target));
    put_text(record, UI_CALL_AT_SECOND_ID_TEXT_LEN, UI_CALL_AT_SECOND_ID_TEXT, digits,
             UI_CALL_ID_TEXT_MAX);
    put_text(record, UI_CALL_AT_TEXT_LEN, UI_CALL_AT_TEXT, text, UI_CALL_NAME_MAX);
    uimsg_put16(record + UI_CALL_AT_CHANNEL, static_cast<u16>(0));
}

void report_event(u32 kind, u32 code) {
    const UiCallEvent e{kind, code, 0};
    uimsg_report_call_event_to(&e, g_requester.node, g_requester.sub, 0, 0);
}

// ---- launching ------------------------------------------------------------------------------------
bool show(const char *text) {
    return svc_ui_call_request(g_pending.action, text, g_pending.target, g_requester.node,
                               g_requester.sub) != 0;
}

void monitor_answer(u8 result) { callback_pending(result); }

bool is_own_identity(u32 unit, u16 system_id, u32 wacn) {
    return unit == treq_app_ops().working_unit_id() && system_id == chan_get_system_id() &&
           wacn == chan_get_wacn();
}

// Actions 1, 12, 16 and actions without a service, with a target: the radio itself and the
// all-units address are errors to the requester; all services stop.
void target_errors(u32 target, u8 node, u8 sub) {
    if (target == treq_app_ops().working_unit_id()) {
        feat_report_result(4, node, sub);
    } else if (target == SVC_ALL_UNITS) {
        feat_report_result(3, node, sub);
    }
    svc_stop_all(0);
}

u32 rd_be32(const TaskMessage *m, u32 at) { return at + 4 <= m->length ? uimsg_u32(m, at) : 0; }
u16 rd_be16(const TaskMessage *m, u32 at) { return at + 2 <= m->length ? uimsg_u16(m, at) : 0; }

}  // namespace

// ---- operations table ------------------------------------------------------------------------------

void svc_set_app_ops(const SvcAppOps &o) {
    g_ops = o;
    fill_defaults(g_ops);
}
const SvcAppOps &svc_app_ops(void) { return ops(); }

// ---- enables and capabilities --------------------------------------------------------------------

u32 svc_cfg_value(u32 field, u16 instance) {
    if (g_reader != nullptr) {
        return g_reader(field, instance);
    }
    if (!db_is_open(CFG_DB) || !db_has_instance(nullptr, field, instance)) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, 32, false, false);
}

// The two inputs are kept by the PERS task, which is where the services raise them.
void svc_register_alert_inputs(SvcAlertInputFn input_b, SvcAlertInputFn input_a) {
    const AlertInputs inputs{input_b, input_a};
    void *payload = msg_alloc_call(TASK_PERS, [](void *p) {
        std::memcpy(&g_alert_inputs, p, sizeof g_alert_inputs);
    }, sizeof inputs);
    std::memcpy(payload, &inputs, sizeof inputs);
    msg_post(TASK_PERS);
}

SvcAlertInputFn svc_alert_input_a(void) { return g_alert_inputs.input_a; }
SvcAlertInputFn svc_alert_input_b(void) { return g_alert_inputs.input_b; }

u32 svc_net_flag_enabled(u32 field) {
    const u16 network = current_network();
    if (cfg_value(field, network) == 0) {
        return 0;
    }
    const u32 type = network_type(network);
    switch (type) {
    case 0: case 3: case 6: return 1;
    case 1: return 0;
    case 2: return cfg_value(SVC_FIELD_TYPE2_SERVICES, network) == 1 ? 1 : 0;
    default:
        evlog_record(SVC_EVLOG_NET_TYPE, SYS_HERE(), type, field);
        return 0;
    }
}

u32 svc_is_enabled(u32 service) {
    u32 field = 0;
    switch (service) {
    case SVC_UNIT_SERVICE: return svc_net_flag_enabled(SVC_FIELD_UNIT_SERVICE);
    case SVC_TUNNEL: {
        if (trunk_usable() == 0) {
            return 1;
        }
        u32 identity = 0;
        return treq_app_ops().tunnel_mode(&identity) != 0 ? 1 : 0;
    }
    case SVC_MESSAGE_UPDATE: field = SVC_FIELD_MESSAGE; break;
    case SVC_RADIO_CHECK: field = SVC_FIELD_RADIO_CHECK; break;
    case SVC_RADIO_MONITOR: field = SVC_FIELD_MONITOR; break;
    case SVC_CALL_ALERT: field = SVC_FIELD_CALL_ALERT; break;
    case SVC_EMERGENCY_ALARM: field = SVC_FIELD_EMERGENCY; break;
    case SVC_STATUS_QUERY: field = SVC_FIELD_STATUS_QUERY; break;
    case SVC_STATUS_UPDATE: field = SVC_FIELD_STATUS; break;
    case SVC_RADIO_INHIBIT: case SVC_RADIO_UNINHIBIT: field = SVC_FIELD_INHIBIT; break;
    default: return 0;
    }
    const u32 type = network_type(current_network());
    if ((ops().group_usable() != 0 && type != 3) ||
        (trunk_usable() != 0 && treq_app_ops().use_assigned_id() == 0)) {
        return 0;
    }
    return svc_net_flag_enabled(field);
}

u32 svc_capabilities(void) {
    const u16 network = current_network();
    const u32 type = network_type(network);
    u32 word = 0;
    auto bit_if = [&word](u32 bit, u32 field) {
        if (svc_net_flag_enabled(field) != 0) {
            word |= 1u << bit;
        }
    };
    if (ops().group_usable() == 0 || type == 3) {
        bit_if(7, SVC_FIELD_MESSAGE);
        bit_if(22, SVC_FIELD_CAP_22);
        bit_if(23, SVC_FIELD_CAP_23);
        bit_if(6, SVC_FIELD_STATUS);
        bit_if(5, SVC_FIELD_CALL_ALERT);
        if (svc_conv_ack_enabled() != 0) {
            bit_if(4, SVC_FIELD_STATUS_QUERY);
            bit_if(3, SVC_FIELD_RADIO_CHECK);
            bit_if(2, SVC_FIELD_MONITOR);
            bit_if(1, SVC_FIELD_INHIBIT);
        }
    }
    u32 identity = 0;
    if (trunk_usable() == 0 || treq_app_ops().tunnel_mode(&identity) != 0) {
        word |= 1u << 12;
    }
    switch (type) {
    case 0: case 3:
        word |= 1u << 8 | 1u << 9;
        if (cfg_value(SVC_FIELD_SYSTEM_KIND, network) == 3) {
            word |= 1u << 19;
        }
        break;
    case 2:
        word |= cfg_value(SVC_FIELD_TYPE2_SERVICES, network) == 1 ? (1u << 8 | 1u << 9) : 1u << 9;
        break;
    case 6:
        word |= 1u << 8 | 1u << 9;
        if (chan_get_mixed_submode() != 2) {
            word &= ~(1u << 6 | 1u << 7);
        }
        break;
    default: break;
    }
    if (trunk_usable() != 0 && ops().data_mode_ok() != 0) {
        word |= 1u << 10;
    }
    return word;
}

void svc_conv_ack_load(void) { g_conv_ack = cfg_value(SVC_FIELD_CONV_ACK, 0) != 0 ? 1 : 0; }

u32 svc_conv_ack_enabled(void) { return trunk_usable() != 0 ? 0 : g_conv_ack; }

// ---- start-up ----------------------------------------------------------------------------------------

void svc_register_all(void) {
    // The status, message and extended-function services register their keys with their own
    // modules; the emergency alarm and the call alert here.
    svc_alarm_register();
    svc_page_register();
    svc_status_register();
    svc_extfn_register();
}

// ---- dispatcher ------------------------------------------------------------------------------------

void svc_dispatch(u32 target, u32 action, u32 argument, u32, u32 argument3, u32 value, u32 timeout,
                  u8 node, u8 sub) {
    if (action < 1 || action > 22) {
        return;
    }
    if (target != 0) {
        ops().note_received_id(target);
    }
    g_requester.node = node;
    g_requester.sub = sub;
    if (action == 16) {
        if (svc_is_enabled(SVC_UNIT_SERVICE) == 0 || target == chan_get_unit_id()) {
            feat_report_result(3, node, sub);
            return;
        }
        svc_set_kind(SVC_KIND_UNIT_SERVICE, 16, svc_report_result, node, sub, value, target);
        if (target == 0) {
            return;
        }
        target_errors(target, node, sub);
        return;
    }
    if ((action == 2 || action == 8) && value == 0) {
        svc_set_kind(action == 2 ? SVC_KIND_MESSAGE_UPDATE : SVC_KIND_STATUS_UPDATE, action,
                     svc_report_result_loc, node, sub, 0, target);
        return;
    }
    if (target != 0 && svc_ui_call_request(action, nullptr, target, node, sub) == 0) {
        // Another requester holds the call display: this one is told it is busy.
        feat_report_result(5, node, sub);
        return;
    }
    const P25Address to{target, 0, 0};
    switch (action) {
    case 1: svc_launch(target, 0, 0); break;
    case 2:
        svc_send_message_update(to, static_cast<u16>(value), sub == 7 ? 1 : 0, timeout,
                                svc_report_result_loc);
        break;
    case 3: svc_set_kind(SVC_KIND_RADIO_CHECK, 3, svc_report_result, node, sub, 0, target); break;
    case 4: svc_set_kind(SVC_KIND_RADIO_MONITOR, 4, svc_report_result, node, sub, value, target); break;
    case 5: svc_set_kind(SVC_KIND_CALL_ALERT, 5, svc_report_result, node, sub, 0, target); break;
    case 6: svc_send_callalert(0, 1, svc_report_result); break;
    case 7: svc_set_kind(SVC_KIND_STATUS_QUERY, 7, svc_report_result, node, sub, 0, target); break;
    case 8:
        if (target != 0) {
            svc_send_status_update(to, static_cast<u16>(value), 0, sub == 7 ? 1 : 0, timeout,
                                   svc_report_result_loc);
        } else {
            svc_set_kind(SVC_KIND_STATUS_UPDATE, 8, svc_report_result_loc, node, sub, value, 0);
        }
        break;
    case 9: svc_set_kind(SVC_KIND_INHIBIT, 9, svc_report_result, node, sub, 0, target); break;
    case 10: svc_set_kind(SVC_KIND_UNINHIBIT, 10, svc_report_result, node, sub, 0, target); break;
    case 12: svc_send_preset_status(); break;
    case 13: ops().assigned_group_request(svc_report_result); break;
    case 14: case 18: svc_stop_all(action == 18 ? 1 : 0); break;
    case 19: svc_set_kind(SVC_KIND_UNSUPPORTED, 19, svc_report_result, node, sub, 0, target); break;
    case 22: ops().status_send_request(argument, argument3); break;
    default: break;
    }
    const bool without_service = action == 11 || action == 15 || action == 17 || action == 20 ||
                                 action == 21;
    if (target != 0 && (action == 1 || action == 12 || without_service)) {
        target_errors(target, node, sub);
    }
}

void svc_dispatch_request(const TaskMessage *m) {
    const u8 node = uimsg_src_node(m);
    const u8 sub = uimsg_src_sub(m);
    u32 target = rd_be32(m, 24);
    const u32 length = msg_field_u8(m, 32);
    if (length != 0) {
        char digits[10] = {};
        const u32 n = length < 9 ? length : 9;
        for (u32 i = 0; i < n; ++i) {
            digits[i] = static_cast<char>(msg_field_u8(m, 33 + i));
        }
        ChannelContext c{};
        chan_ctx_read(&c);
        u32 parsed = 0;
        const int r = cfg_parse_unit_id(c.channel, digits, &parsed, true);
        if (r != 0) {
            feat_report_typed_id_error(node, sub, 255, r == 1 ? 13 : 0);
            return;
        }
        target = parsed;
    }
    svc_dispatch(target, rd_be32(m, 16), rd_be32(m, 12), 0, rd_be16(m, 30), rd_be32(m, 20), 0, node,
                 sub);
}

void svc_dispatch_group_request(const TaskMessage *m) {
    const u8 node = msg_field_u8(m, 8);
    const u8 sub = msg_field_u8(m, 9);
    u32 target = msg_field_u32(m, 20);
    if (msg_field_u8(m, 24) != 0) {
        if (target == 0 && sub == 7) {
            target = ops().selected_talkgroup();
        }
        if (target < 1 || target > 0xFFFF) {
            feat_report_result(3, node, sub);
            return;
        }
        target += SVC_GROUP_BASE;
    }
    svc_dispatch(target, msg_field_u32(m, 12), 0, 0, 0, msg_field_u16(m, 26), 0, node, sub);
}

void svc_use_selected_target(const TaskMessage *m) {
    const u8 node = uimsg_src_node(m);
    const u8 sub = uimsg_src_sub(m);
    const u32 mode = rd_be32(m, 12);
    u32 target = 0;
    if (mode == 1) {
        const u16 talkgroup = ops().selected_talkgroup();
        if (talkgroup == 0) {
            feat_report_result(3, node, sub);
            return;
        }
        target = SVC_GROUP_BASE + talkgroup;
    } else if (mode == 2) {
        target = cfg_value(rd_be32(m, 16) != 0 ? SVC_FIELD_TARGET_UNIT : SVC_FIELD_TARGET_GROUP,
                           current_network());
        if (target == treq_app_ops().working_unit_id()) {
            feat_report_result(4, node, sub);
            return;
        }
    } else {
        return;
    }
    svc_launch(target, 0, 0);
}

void svc_select_target(u32 unit, u16 system_id, u32 wacn) {
    if (g_pending.kind == SVC_KIND_NONE) {
        evlog_record(SVC_EVLOG_NO_PENDING, SYS_HERE(), 7, 0);
        report_event(7, 0);
        return;
    }
    if (is_own_identity(unit, system_id, wacn)) {
        g_pending.kind = SVC_KIND_NONE;
        return;
    }
    svc_launch(unit, system_id, wacn);
}

void svc_select_message(const TaskMessage *m) {
    if (g_pending.kind != SVC_KIND_MESSAGE_UPDATE) {
        return;
    }
    g_pending.value = msg_field_u32(m, 8);
    g_pending.text[0] = '\0';
}

u32 svc_handle_message(const TaskMessage *m) {
    switch (m->id) {
    case SVC_MSG_REQUEST: svc_dispatch_request(m); return 1;
    case SVC_MSG_GROUP_REQUEST: svc_dispatch_group_request(m); return 1;
    case SVC_MSG_USE_SELECTED: svc_use_selected_target(m); return 1;
    case SVC_MSG_SELECT_TARGET: {
        const u32 action = msg_field_u32(m, 8);
        if (action != 0) {
            svc_dispatch(0, action, 0, 0, 0, 0, 0, msg_field_u8(m, 8 + 24), 0);
        }
        svc_select_target(msg_field_u32(m, 12), static_cast<u16>(msg_field_u32(m, 16)), msg_field_u32(m, 20));
        return 1;
    }
    case 0x2806: svc_status_select(m); return 1;
    case SVC_MSG_SELECT_MESSAGE: svc_select_message(m); return 1;
    default: return 0;
    }
}

// ---- pending service -------------------------------------------------------------------------------

void svc_set_kind(u32 kind, u32 action, ServiceCallback callback, u32 context0, u32 context1,
                  u32 value, u32 target) {
    g_pending.kind = kind;
    g_pending.action = action;
    g_pending.callback = callback;
    g_pending.context[0] = context0;
    g_pending.context[1] = context1;
    g_pending.value = value;
    if (target != 0) {
        svc_launch(target, 0, 0);
    }
}

void svc_set_kind_status_update(ServiceCallback callback, u32 context0, u32 context1, u32 target) {
    svc_set_kind(SVC_KIND_STATUS_UPDATE, 8, callback, context0, context1, 0, target);
}

void svc_launch(u32 target, u16 system_id, u32 wacn) {
    g_pending.target = target;
    g_pending.system_id = system_id;
    g_pending.wacn = wacn;
    if (target == 0 || is_own_identity(target, system_id, wacn)) {
        g_pending.kind = SVC_KIND_NONE;
        return;
    }
    const u32 kind = g_pending.kind;
    g_pending.kind = SVC_KIND_NONE;
    if (kind > SVC_KIND_RADIO_CHECK) {
        if (kind == SVC_KIND_UNIT_SERVICE) {
            ops().unit_service(target, system_id, wacn);
        } else {
            evlog_record(SVC_EVLOG_KIND, SYS_HERE(), kind, 0);
        }
        return;
    }
    char text[SVC_TEXT_MAX + 1] = {};
    if (kind == SVC_KIND_STATUS_UPDATE) {
        svc_status_current_text(text, sizeof text);
    } else if (kind == SVC_KIND_MESSAGE_UPDATE) {
        std::memcpy(text, g_pending.text, sizeof text);
    }
    if (!show(text[0] != '\0' ? text : nullptr)) {
        callback_pending(SVC_RESULT_BUSY);
        return;
    }
    const P25Address to = target_address();
    switch (kind) {
    case SVC_KIND_STATUS_UPDATE:
        svc_send_status_update(to, svc_status_current(), 0, 0, 0, g_pending.callback);
        break;
    case SVC_KIND_STATUS_QUERY: svc_send_status_query(target, g_pending.callback); break;
    case SVC_KIND_MESSAGE_UPDATE:
        svc_send_message_update(to, static_cast<u16>(g_pending.value), 0, 0, g_pending.callback);
        break;
    case SVC_KIND_RADIO_MONITOR: ops().monitor_request(target, g_pending.value, monitor_answer); break;
    case SVC_KIND_CALL_ALERT: svc_send_page(to, g_pending.callback); break;
    case SVC_KIND_INHIBIT: svc_send_inhibit(target, g_pending.callback); break;
    case SVC_KIND_UNINHIBIT: svc_send_uninhibit(target, g_pending.callback); break;
    case SVC_KIND_RADIO_CHECK: svc_send_radio_check(target, g_pending.callback); break;
    default: break;  // kind 0: the call request alone
    }
}

u32 svc_ui_call_request(u32 action, const char *text, u32 target, u8 node, u8 sub) {
    if (g_requester.in_progress != 0 && node != g_requester.node && sub != g_requester.sub &&
        action != 14 && action != 18) {
        return 0;
    }
    u8 reason = 0;
    if (uimsg_call_lock_is_owner(1, &reason) != 0) {
        return 1;
    }
    if (uimsg_call_lock_claim(1, &reason) == 0) {
        return 0;
    }
    static u8 record[UI_CALL_RECORD_BYTES];
    fill_call_request(record, action, text, target);
    g_requester = Requester{1, node, sub};
    uimsg_send_call_request_to(record, node, sub);
    const UiCallEvent e{3, 0, 0};
    uimsg_send_call_event_to(&e, node, sub, 0, 0);
    return 1;
}

void svc_report_result(int result) {
    const u8 node = g_requester.node;
    const u8 sub = g_requester.sub;
    switch (result) {
    case SVC_RESULT_OK:
        uimsg_send_1c1d_to(1, node, sub);
        feat_report_result(0, node, sub);
        report_event(1, 10);
        break;
    case SVC_RESULT_SENT:
        feat_report_result(0, node, sub);
        report_event(1, 10);
        break;
    case SVC_RESULT_STATUS: report_event(1, 10); break;
    case SVC_RESULT_FAILED:
        uimsg_send_1c1d_to(0, node, sub);
        feat_report_result(2, node, sub);
        report_event(1, 28);
        break;
    case 7: report_event(1, 28); break;
    case SVC_RESULT_UNAVAILABLE:
        feat_report_result(3, node, sub);
        report_event(7, 0);
        break;
    case SVC_RESULT_DENIED: report_event(7, 25); break;
    case SVC_RESULT_DENIED_2F: report_event(7, sub == 7 ? 28 : 25); break;
    case SVC_RESULT_BUSY: feat_report_result(5, node, sub); break;
    case SVC_RESULT_DENIED_BUSY: report_event(7, 30); break;
    default: break;
    }
    g_requester.in_progress = 0;
}

void svc_report_result_loc(int result) {
    // The location service hears of a success once it is built; the report is the same.
    svc_report_result(result);
}

void svc_report_received(u32 kind, u32 value, const P25Address &address, u32 group,
                         const char *text) {
    char name[UI_CALL_NAME_MAX + 1] = {};
    ops().format_id_name(address, name, sizeof name);
    char hex[8] = {};
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(address.unit_id & 0xFFFFFF));
    feat_report_received(kind, value, name, hex, text != nullptr ? text : "", group);
}

void svc_stop_all(u32 flag) {
    svc_stop_callalert();
    svc_status_stop();
    svc_msg_stop();
    svc_extfn_done();
    svc_page_done();
    svc_check_done();
    ops().finish_identity_request();
    ops().finish_app_request();
    const UiCallEvent e{1, 27, flag ^ 1};
    uimsg_report_call_event_to(&e, g_requester.node, g_requester.sub, 0, 0);
}

// ---- tests --------------------------------------------------------------------------------------------

SvcPendingView svc_pending_view(void) {
    return SvcPendingView{g_pending.kind,      g_pending.action,         g_pending.value,
                          g_pending.target,    g_pending.system_id,      g_pending.wacn,
                          g_requester.in_progress, g_requester.node, g_requester.sub};
}

void svc_reset_for_tests(void) {
    g_pending = Pending{};
    g_requester = Requester{};
    g_conv_ack = 0;
    g_alert_inputs = AlertInputs{};
    g_ops = SvcAppOps{};
    fill_defaults(g_ops);
    g_reader = nullptr;
}

void svc_set_config_reader_for_tests(u32 (*reader)(u32 field, u16 instance)) { g_reader = reader; }

void svc_supplementary_start(void) {
    svc_conv_ack_load();
    svc_register_all();
    mfr_alias_setup();
}
