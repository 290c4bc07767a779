// serial/sci_cmd_func.cpp: the serial command interface's function command 'f' (fifteen numbered
// functions: report switches, emergency, alert tones, data-path switches and the serial data
// interface's start) and its key command 'v'.
#include <cstring>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_calls.h"
#include "serial/sci_cmd.h"
#include "serial/sci_ext.h"
#include "serial/sci_internal.h"
#include "serial/sci_text.h"
#include "serial/sci_report.h"
#include "serial/sci_services.h"
#include "serial/sdi.h"

namespace {

using FnHandler = u32 (*)(SciPortContext *context, u32 digits, const char *text, u32 value);

struct SciFunctionEntry {
    u8 code;
    u8 digits;  // consulted for code 0 only
    u32 minimum;
    u32 maximum;
    FnHandler handler;
};

constexpr MessageId MSG_DATA_PATH = 0x1819;

struct State {
    u32 aux_on = 0;
    Timer *alert_timer = nullptr;
    u32 alert_code = 0;
};
State g;

u32 normal(const SciPortContext *context) { return context->normal_operation != 0 ? 1 : 0; }

void post_u32(u32 task, MessageId id, u32 length, u32 value) {
    u8 *m = sci_request(length);
    be32_put(m + 12, value);
    sci_send_request(task, id, m);
}

// The node bytes 0x0301, platform code and sub-id at 8.
u8 *ui_request(u32 length) {
    u8 *m = sci_request(length);
    be16_put(m + 8, 0x0301);
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    return m;
}

// A message with the address bytes a, 1, a, 1 and a u32 value at 12.
void post_addressed(MessageId id, u8 a, u32 value) {
    u8 *m = sci_request(16);
    m[8] = a;
    m[9] = 1;
    m[10] = a;
    m[11] = 1;
    be32_put(m + 12, value);
    sci_send_request(TASK_PERS, id, m);
}

void post_emergency(u32 action) {
    u8 *m = ui_request(16);
    be32_put(m + 12, action);
    sci_send_request(TASK_PERS, SCI_MSG_EMERGENCY_REQUEST, m);
}

void post_alert(u32 code, u32 on) {
    u8 *m = sci_request(20);
    be32_put(m + 12, code);
    be32_put(m + 16, on);
    sci_send_request(TASK_PERS, SCI_MSG_ALERT, m);
}
void alert_expired_posted(void *) { post_alert(g.alert_code, 0); }
void alert_expired(void) { msg_post_call(TASK_PERS, alert_expired_posted); }

SciReportSwitches &sw(void) { return sci_report_switches(); }

u32 fn_switches(SciPortContext *context, u32, const char *, u32 m) {
    if (m == 0) {
        if (normal(context) == 0) {
            return SCI_ERR_STATE;
        }
        const SciCommandOps &ops = sci_command_ops();
        if ((ops.sdi_start_blocked != nullptr && ops.sdi_start_blocked() != 0) ||
            sci_emergency_state() != 0) {
            return SCI_ERR_BUSY;
        }
        sdi_start(context);
        return SCI_OK;
    }
    if (m == 8) {
        return SCI_ERR_UNKNOWN;
    }
    const u32 group = m >= 100 ? m / 100 : m / 10;
    const u32 s = m >= 100 ? m % 100 : m % 10;
    const SciCommandOps &ops = sci_command_ops();
    switch (group) {
    case 1:
        if (s > 1) {
            return SCI_ERR_PARAM;
        }
        if (s == 0 && g.aux_on != 0) {
            sci_send_request(TASK_PERS, SCI_MSG_AUX_OFF, sci_request(12));
        } else if (s == 1 && g.aux_on == 0) {
            sci_send_request(TASK_PERS, SCI_MSG_AUX_ON, sci_request(12));
        }
        g.aux_on = s;
        return SCI_OK;
    case 2:
        if (g.aux_on == 0) {
            return SCI_ERR_STATE;
        }
        post_u32(TASK_PERS, SCI_MSG_AUX_LEVEL, 16, s * 255 / 25);
        return SCI_OK;
    case 3:
        if (normal(context) == 0) {
            return SCI_ERR_STATE;
        }
        if (s > 1) {
            return SCI_ERR_PARAM;
        }
        sw().class3 = static_cast<u8>(s);
        return SCI_OK;
    case 4:
        switch (s) {
        case 0:
        case 1:
            sw().progress = static_cast<u8>(s);
            return SCI_OK;
        case 2:
            sw().event = 1;
            return SCI_OK;
        case 3:
            sw().event = 0;
            return SCI_OK;
        case 4:
        case 5:
            if (ops.voice_observer != nullptr) {
                ops.voice_observer(s == 4 ? 1 : 0);
            }
            return SCI_OK;
        default:
            return SCI_ERR_PARAM;
        }
    case 5:
        if (normal(context) == 0 && s != 2) {
            return SCI_ERR_STATE;
        }
        switch (s) {
        case 0:
            sw().auto_status = 0;
            sw().address_status = 0;
            return SCI_OK;
        case 1:
            sw().auto_status = 1;
            return SCI_OK;
        case 3:
            sw().address_status = 0;
            return SCI_OK;
        case 4:
            sw().auto_status = 1;
            sw().address_status = 1;
            return SCI_OK;
        case 2:
        case 5: {
            u8 *msg = sci_request(12);
            msg[8] = msg[9] = msg[10] = msg[11] = 0;
            sci_send_request(TASK_PERS, s == 2 ? SCI_MSG_FORCED_STATUS : SCI_MSG_FORCED_ADDRESS,
                             msg);
            return SCI_OK;
        }
        default:
            return SCI_ERR_PARAM;
        }
    case 6:
        if (s > 1) {
            return SCI_ERR_PARAM;
        }
        sci_set_monitor(s);
        return SCI_OK;
    case 7: {
        if (normal(context) == 0) {
            return SCI_ERR_STATE;
        }
        if (s > 5 && s != 9) {
            return SCI_OK;
        }
        u8 *msg = sci_request(16);
        be32_put(msg + 8, s == 9 ? 7 : s);
        msg[12] = s == 9 ? 0 : 1;
        sci_send_request(TASK_CP, SCI_MSG_CP_TEST, msg);
        return SCI_OK;
    }
    default:
        return SCI_ERR_UNKNOWN;
    }
}

u32 fn_data_path(SciPortContext *context, u32, const char *, u32 m) {
    const SciOps &ops = sci_module().ops;
    if (normal(context) == 0 || context->transparent != 0 || ops.serial_session_ready == nullptr ||
        !ops.serial_session_ready()) {
        return SCI_ERR_STATE;
    }
    const u32 which = m / 10;
    const u32 x = m % 10;
    if (which > 2 || x > 1) {
        return SCI_ERR_PARAM;
    }
    if (which == 0) {
        sw().rx_message = static_cast<u8>(x);
        return SCI_OK;
    }
    (which == 1 ? context->data_switch_a : context->data_switch_b) = static_cast<u8>(x);
    u8 *msg = sci_request(20);
    be32_put(msg + 12, context->data_switch_a);
    be32_put(msg + 16, context->data_switch_b);
    sci_send_request(TASK_CP, MSG_DATA_PATH, msg);
    return SCI_OK;
}

u32 fn_emergency(SciPortContext *context, u32, const char *, u32 m) {
    if (normal(context) == 0) {
        return SCI_ERR_STATE;
    }
    switch (m) {
    case 0:
    case 1:
        if (sci_get_emergency_state() == 1) {
            return SCI_ERR_BUSY;
        }
        sci_set_emergency_state(1);
        post_emergency(m);
        return SCI_OK;
    case 2:
        if (sci_get_emergency_state() == 0) {
            return SCI_ERR_STATE;
        }
        sci_set_emergency_state(0);
        post_emergency(2);
        return SCI_OK;
    default: {
        u8 *msg = sci_request(56);
        be32_put(msg + 12, 5);
        be32_put(msg + 16, 0);
        be16_put(msg + 20, 0);
        sci_send_request(TASK_PERS, SCI_MSG_EMERGENCY_PANEL, msg);
        return SCI_OK;
    }
    }
}

u32 fn_alert(SciPortContext *, u32 digits, const char *text, u32) {
    if (g.alert_timer == nullptr) {
        g.alert_timer = tmr_create_callback(alert_expired);
    }
    if (tmr_is_running(g.alert_timer) != 0) {
        return SCI_ERR_BUSY;
    }
    u32 selector = 0;
    u32 duration = 0;
    u32 on = 1;
    auto dec = [&](const char *at, u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i) {
            v = v * 10 + static_cast<u32>(at[i] - '0');  // digits checked by the caller
        }
        return v;
    };
    if (digits > 3) {
        selector = dec(text, digits - 4);
        duration = dec(text + digits - 4, 4);
    } else if (digits > 0) {
        selector = dec(text, digits - 1);
        const u32 d = dec(text + digits - 1, 1);
        on = d != 0 ? 1 : 0;
        duration = d == 4 ? 490 : d == 9 || d == 0 ? 0 : d * 125;
    }
    const u32 code = sci_alert_code(selector);
    if (code == 0xFF || code == 1 || code == 2 || code == 9 || code == 10) {
        return SCI_ERR_PARAM;
    }
    const SciCommandOps &ops = sci_command_ops();
    if (code == 8 && (ops.alert_input_20 == nullptr || !ops.alert_input_20())) {
        return SCI_ERR_PARAM;
    }
    g.alert_code = code;
    if (on != 0 && duration != 0) {
        tmr_start(g.alert_timer, duration);
    }
    post_alert(code, on);
    return SCI_OK;
}

u32 fn_mode_request(SciPortContext *, u32, const char *, u32 m) {
    static constexpr u32 kWords[3][3] = {{7, 1, 1}, {6, 1, 1}, {7, 2, 2}};
    u8 *msg = sci_request(24);
    be32_put(msg + 12, kWords[m][0]);
    be32_put(msg + 16, kWords[m][1]);
    be32_put(msg + 20, kWords[m][2]);
    sci_send_request(TASK_PERS, SCI_MSG_MODE_REQUEST, msg);
    return SCI_OK;
}

u32 fn_switch_2838(SciPortContext *context, u32, const char *, u32 m) {
    if (normal(context) == 0) {
        return SCI_ERR_STATE;
    }
    if (m > 1) {
        return SCI_ERR_UNKNOWN;
    }
    post_addressed(SCI_MSG_SWITCH_2838, 3, m);
    return SCI_OK;
}

u32 fn_reports_switch(SciPortContext *context, u32, const char *, u32 m) {
    if (normal(context) == 0) {
        return SCI_ERR_STATE;
    }
    context->reports = m == 1 ? 1 : 0;
    return SCI_OK;
}

u32 fn_vdata_switch(SciPortContext *context, u32, const char *, u32 m) {
    if (normal(context) == 0) {
        return SCI_ERR_STATE;
    }
    const SciCommandOps &ops = sci_command_ops();
    if (ops.vdata_switch != nullptr) {
        ops.vdata_switch(m == 1 ? 1 : 0);
    }
    return SCI_OK;
}

u32 fn_ui_value(SciPortContext *, u32, const char *, u32 m) {
    u8 *msg = ui_request(24);
    be32_put(msg + 12, 10);
    be32_put(msg + 16, m != 1 ? 1 : 0);
    sci_send_request(TASK_PERS, SCI_MSG_UI_VALUE, msg);
    return SCI_OK;
}

u32 fn_request_2837(SciPortContext *context, u32, const char *, u32 m) {
    const SciOps &ops = sci_module().ops;
    if (normal(context) == 0 || (ops.trunk_link_ready != nullptr && ops.trunk_link_ready())) {
        return SCI_ERR_STATE;
    }
    post_addressed(SCI_MSG_REQUEST_2837, 4, m);
    return SCI_OK;
}

u32 fn_unavailable(SciPortContext *, u32, const char *, u32) { return SCI_ERR_UNKNOWN; }

u32 fn_group_select(SciPortContext *, u32 digits, const char *text, u32) {
    return sci_group_select_text(static_cast<u16>(digits), text);
}
u32 fn_test_value(SciPortContext *, u32 digits, const char *text, u32) {
    return sci_post_test_value(static_cast<u16>(digits), text);
}
u32 fn_unit_id(SciPortContext *context, u32 digits, const char *text, u32) {
    return sci_set_unit_id_text(context, static_cast<u16>(digits), text);
}

u32 fn_keys(SciPortContext *context, u32 digits, const char *text, u32) {
    return sci_key_request_text(context, static_cast<u16>(digits), text);
}

const SciFunctionEntry kFunctions[] = {
    {0, 3, 0, 999, fn_switches},        {1, 2, 0, 21, fn_data_path},
    {2, 1, 0, 3, fn_emergency},         {3, 6, 0, 33999, fn_alert},
    {4, 41, 0, 2, fn_mode_request},     {5, 1, 0, 3, fn_switch_2838},
    {6, 1, 0, 1, fn_reports_switch},    {7, 1, 0, 1, fn_vdata_switch},
    {8, 1, 0, 1, fn_ui_value},          {9, 1, 0, 1, fn_request_2837},
    {10, 9, 0, 265535, fn_keys},        {11, 4, 0, 2025, fn_unavailable},
    {12, 5, 0, 65535, fn_group_select}, {13, 3, 0, 999, fn_test_value},
    {15, 8, 1, 16777214, fn_unit_id},
};

struct KeyEntry {
    char c;
    u16 code;
};
const KeyEntry kKeys[] = {{' ', 0x17}, {'!', 0x18}, {'^', 0x19}, {'+', 0x0F},
                          {'-', 0x10}, {'A', 0x11}, {'B', 0x12}, {'C', 0x13},
                          {'D', 0x14}, {'E', 0x15}, {'F', 0x16}};


}  // namespace

u32 sci_alert_code(u32 selector) {
    if (selector <= 10) {
        return selector;
    }
    if (selector == 11) {
        return 30;
    }
    if (selector == 12) {
        return 31;
    }
    if (selector <= 24) {
        return selector - 2;
    }
    return 0xFF;
}

u32 sci_cmd_function(SciPortContext *context, u16 length, const char *parameters) {
    const u32 code = sci_hex_digit(parameters[0]);
    const SciFunctionEntry *e = nullptr;
    for (const SciFunctionEntry &f : kFunctions) {
        if (f.code == code) {
            e = &f;
            break;
        }
    }
    if (e == nullptr) {
        return SCI_ERR_PARAM;
    }
    const char *text = parameters + 1;
    const u32 digits = length - 1u;
    if (code == 0) {
        const bool single = digits >= 1 && (text[0] == '0' || text[0] == '8');
        if (single ? digits != 1 : digits < 2 || digits > 3) {
            return SCI_ERR_PARAM;
        }
    }
    u32 value = 0;
    for (u32 i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return SCI_ERR_PARAM;
        }
        value = value * 10 + static_cast<u32>(text[i] - '0');
    }
    if (digits > 0 && (value < e->minimum || value > e->maximum)) {
        return SCI_ERR_PARAM;
    }
    if (e->handler == nullptr) {
        return SCI_ERR_UNKNOWN;
    }
    return e->handler(context, digits, text, value);
}

u32 sci_cmd_key(SciPortContext *, u16 length, const char *parameters) {
    if (parameters[0] < '0' || parameters[0] > '9' || parameters[1] < '0' || parameters[1] > '9' ||
        length < 3) {
        return SCI_ERR_PARAM;
    }
    const u32 type = static_cast<u32>((parameters[0] - '0') * 10 + (parameters[1] - '0'));
    u32 low = 0;
    for (u16 i = 2; i < length; ++i) {
        const u32 d = sci_hex_digit(parameters[i]);
        if (d > 15) {
            return SCI_ERR_PARAM;
        }
        low = (low << 4 | d) & 0xFF;
    }
    if (type > 3) {
        return SCI_ERR_PARAM;
    }
    if (type >= 2) {
        return SCI_OK;
    }
    for (const KeyEntry &k : kKeys) {
        if (static_cast<u8>(k.c) == low) {
            u8 *m = sci_request(12);
            be16_put(m + 8, static_cast<u16>(type));
            be16_put(m + 10, k.code);
            sci_send_request(TASK_PERS, SCI_MSG_KEY, m);
            break;
        }
    }
    return SCI_OK;
}

void sci_func_test_reset(void) {
    if (g.alert_timer != nullptr) {
        tmr_delete(&g.alert_timer);
    }
    g = State{};
}
