// serial/sci_calls.cpp
#include "serial/sci_calls.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "BaseLibrary/text_strings.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_cmd.h"
#include "serial/sci_internal.h"
#include "serial/sci_services.h"
#include "serial/sci_text.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

constexpr u32 EMERGENCY_CANCEL = 2;
constexpr u32 CALL_TYPE_SPECIAL = 1;

u32 g_emergency = 0;
u32 g_dial_kind = SCI_DIAL_KIND_NONE;
u32 g_call_type = 0;

u8 *request(u32 length) { return sci_request(length); }
void send(MessageId id, u8 *m) { sci_send_request(TASK_PERS, id, m); }

void post_byte(MessageId id, u8 value) {
    u8 *m = request(12);
    m[8] = value;
    m[9] = m[10] = m[11] = 0;
    send(id, m);
}
void post_bare(MessageId id) { send(id, request(12)); }

void post_emergency_cancel(void) {
    u8 *m = request(16);
    be16_put(m + 8, 0x0301);
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    be32_put(m + 12, EMERGENCY_CANCEL);
    send(SCI_MSG_EMERGENCY_REQUEST, m);
}

// The call signal of a special dial of kind 5, with its flag byte.
void post_call_signal(u8 flag) {
    u8 *m = request(28);
    const u8 own = board_local_platform();
    m[8] = own;
    m[9] = 0;
    m[10] = own;
    m[11] = 0;
    be32_put(m + 12, 0);
    m[16] = flag;
    be32_put(m + 20, 1);
    send(SCI_MSG_CALL_SIGNAL, m);
}

void post_state_change(u32 what, u32 value) {
    if (sci_module().ops.post_state_change != nullptr) {
        sci_module().ops.post_state_change(what, value);
    }
}

}  // namespace

u8 *sci_request(u32 length) {
    auto *m = static_cast<u8 *>(mem_calloc(1, length));
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(length);
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[9] = board_local_sub_id();
    m[10] = board_local_platform();
    m[11] = board_local_sub_id();
    return m;
}
void sci_send_request(u32 task, MessageId id, u8 *m) {
    msg_send(task, id, reinterpret_cast<TaskMessage *>(m));
}

u32 sci_get_emergency_state(void) { return g_emergency; }
void sci_set_emergency_state(u32 state) { g_emergency = state; }
u32 sci_get_dial_kind(void) { return g_dial_kind; }
void sci_clear_dial_kind(void) { g_dial_kind = SCI_DIAL_KIND_NONE; }
u32 sci_get_call_type(void) { return g_call_type; }
void sci_set_call_type(u32 type) { g_call_type = type; }

u32 sci_cmd_clear(SciPortContext *context, u16 length, const char *parameters) {
    u32 value = 0;
    for (u16 i = 0; i < length; ++i) {
        if (parameters[i] < '0' || parameters[i] > '9') {
            return SCI_ERR_PARAM;
        }
        value = value * 10 + static_cast<u32>(parameters[i] - '0');
    }
    if (value > 3) {
        return SCI_ERR_PARAM;
    }
    if (value != 3 && context->normal_operation == 0) {
        return SCI_ERR_STATE;
    }
    switch (value) {
    case 0:
        if (g_emergency == 1) {
            return SCI_ERR_BUSY;
        }
        if (g_emergency == 2) {
            post_emergency_cancel();
            post_bare(SCI_MSG_CANCEL_REQUESTS);
            return SCI_OK;
        }
        if (g_dial_kind == 5) {
            post_call_signal(0);
        } else if (g_dial_kind == 4 || g_call_type == CALL_TYPE_SPECIAL) {
            post_byte(SCI_MSG_END_SPECIAL, 0);
        } else {
            post_bare(SCI_MSG_CANCEL_REQUESTS);
        }
        g_dial_kind = SCI_DIAL_KIND_NONE;
        return SCI_OK;
    case 1:
        if (sci_module().ops.clear_message_pending != nullptr) {
            sci_module().ops.clear_message_pending();
        }
        return SCI_OK;
    case 2:
        post_state_change(2, 1);
        post_bare(SCI_MSG_STATE_REQUEST);
        return SCI_OK;
    default:
        post_state_change(3, 1);
        return SCI_OK;
    }
}

void sci_calls_test_reset(void) {
    g_emergency = 0;
    g_dial_kind = SCI_DIAL_KIND_NONE;
    g_call_type = 0;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(const char *text, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        if (!is_digit(text[i])) {
            return false;
        }
    }
    return true;
}

constexpr u32 DIAL_TEXT_MAX = 180;
constexpr u32 DIAL_MSG_BYTES = 200;
constexpr u32 DIAL_TEXT_AT = 18;
constexpr u32 NETWORK_KIND_FLAG_KIND = 2;
constexpr u32 RAW_SYSTEM_KIND_TRUNKED = 3;

// The condition of dial kind 1: a current network whose system kind is 2 with its kind flag, or
// whose profile flag 3 or 6 is set (the network's kind flag stands for both here).
bool dial_kind_1_allowed(void) {
    const SciOps &ops = sci_module().ops;
    const u32 kind = ops.network_system_kind != nullptr ? ops.network_system_kind() : 7;
    if (kind == 7) {
        return false;
    }
    const bool flag = ops.network_flag != nullptr && ops.network_flag();
    return flag && kind == NETWORK_KIND_FLAG_KIND;
}
bool dial_kind_3_allowed(void) {
    const SciOps &ops = sci_module().ops;
    return ops.net_mode_one != nullptr && ops.net_mode_one() &&
           ops.network_system_kind != nullptr &&
           ops.network_system_kind() == RAW_SYSTEM_KIND_TRUNKED;
}

void post_group_entry(u32 list, u32 entry) {
    u8 *m = sci_request(20);
    be16_put(m + 8, 0x0301);
    m[10] = board_local_platform();
    m[11] = 1;
    be32_put(m + 12, list);
    be32_put(m + 16, entry);
    sci_send_request(TASK_PERS, SCI_MSG_GROUP_ENTRY, m);
}

u32 g_group_entry_type3 = 0;

}  // namespace

u32 sci_check_dial_text(u32 kind, const char *text, u32 length) {
    auto every = [&](bool (*ok)(char)) {
        for (u32 i = 0; i < length; ++i) {
            if (!ok(text[i])) {
                return 0u;
            }
        }
        return 1u;
    };
    switch (kind) {
    case 0:
        return length > 0 ? every([](char c) {
            return is_digit(c) || (c >= 'A' && c <= 'F') || c == '-' || c == 'V';
        })
                          : 0;
    case 1:
        return length > 0 ? every([](char c) {
            return is_digit(c) || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
        })
                          : 0;
    case 2:
        return 1;
    case 3:
        if (length != 4 || !all_digits(text, 4)) {
            return 0;
        }
        {
            const u32 first = static_cast<u32>((text[0] - '0') * 10 + (text[1] - '0'));
            const u32 second = static_cast<u32>((text[2] - '0') * 10 + (text[3] - '0'));
            return first > 8 && (second == 0 || second > 8) ? 1 : 0;
        }
    case 4:
        return length >= 1 && length <= 8 && all_digits(text, length) ? 1 : 0;
    case 5:
        return length >= 1 && length <= 5 && all_digits(text, length) ? 1 : 0;
    case 6:
        return length > 0 && text[0] != '0' ? every([](char c) { return is_digit(c) || c == ','; })
                                            : 0;
    default:
        return 0;
    }
}

// The dial request: the text converted from 7-bit ASCII to UTF-8, cut to 180 characters and a
// terminator; a text that does not convert is still sent, and recorded.
void sci_post_dial(const char *text, u32 length, u32 dial_code) {
    if (length > DIAL_TEXT_MAX) {
        evlog_record_input(SCI_EVLOG_DIAL_LONG, SYS_HERE(), length, 0);
        length = DIAL_TEXT_MAX;
    }
    char source[DIAL_TEXT_MAX + 1];
    std::memcpy(source, text, length);
    source[length] = '\0';
    u8 *m = sci_request(DIAL_MSG_BYTES);
    m[8] = 3;
    m[9] = 1;
    m[10] = 3;
    m[11] = 1;
    be32_put(m + 12, dial_code);
    const int r =
        str_convert(m + DIAL_TEXT_AT, TEXT_ASCII, TEXT_UTF8, source, DIAL_MSG_BYTES - DIAL_TEXT_AT);
    if (r != STR_OK) {
        evlog_record_input(SCI_EVLOG_DIAL_CONVERT, SYS_HERE(), static_cast<u32>(r), length);
    }
    be16_put(m + 16, static_cast<u16>(std::strlen(reinterpret_cast<char *>(m + DIAL_TEXT_AT))));
    sci_send_request(TASK_PERS, SCI_MSG_DIAL, m);
}

u32 sci_cmd_dial(SciPortContext *context, u16 length, const char *parameters) {
    if (length < 2 || !is_digit(parameters[0]) || parameters[0] > '6') {
        return SCI_ERR_PARAM;
    }
    const u32 kind = static_cast<u32>(parameters[0] - '0');
    const char *text = parameters + 1;
    const u32 n = length - 1u;
    if (sci_check_dial_text(kind, text, n) == 0) {
        return SCI_ERR_PARAM;
    }
    if (context->normal_operation == 0) {
        return SCI_ERR_STATE;
    }
    u32 number = 0;
    switch (kind) {
    case 0:
        sci_post_dial(text, n, 0);
        return SCI_OK;
    case 1:
        if (!dial_kind_1_allowed()) {
            return SCI_ERR_STATE;
        }
        sci_post_dial(text, n, 1);
        return SCI_OK;
    case 2:
        sci_post_dial(text, n, 6);
        return SCI_OK;
    case 3:
        if (!dial_kind_3_allowed()) {
            return SCI_ERR_STATE;
        }
        sci_post_dial(text, n, 8);
        return SCI_OK;
    case 4:
        (void)sci_dec(text, n, &number);
        g_dial_kind = 4;
        return sci_post_supp_service(16, number, 0);
    case 5:
        (void)sci_dec(text, n, &number);  // parsed, not sent
        g_dial_kind = 5;
        post_call_signal(1);
        return SCI_OK;
    default:
        return sci_supp_service_text(length, parameters);
    }
}

u32 sci_cmd_group(SciPortContext *context, u16 length, const char *parameters) {
    if (context->normal_operation == 0) {
        return SCI_ERR_STATE;
    }
    if (length == 5 || parameters[length - 1] == 'f') {
        return SCI_ERR_PARAM;
    }
    if (g_emergency == 1 || g_emergency == 2) {
        return SCI_ERR_BUSY;
    }
    const SciCommandOps &ops = sci_command_ops();
    if (length != 6) {
        u32 number = 0;
        if (!sci_dec(parameters, length, &number) || number > 0xFFFF) {
            return SCI_ERR_PARAM;
        }
        const u16 list = ops.selected_group_list != nullptr ? ops.selected_group_list() : 0;
        if (ops.group_request == nullptr ||
            ops.group_request(list, static_cast<u16>(number)) == 0) {
            return SCI_ERR_PARAM;
        }
        return SCI_OK;
    }
    u32 list = 0;
    u32 entry = 0;
    if (!sci_dec(parameters, 2, &list) || !sci_dec(parameters + 2, 4, &entry)) {
        return SCI_ERR_PARAM;
    }
    if (!db_initialised() || !db_is_open(1)) {
        return SCI_ERR_PARAM;  // no configuration: neither the entry nor the list exists
    }
    const u16 found = cfg_find_entry(static_cast<u16>(list), static_cast<u16>(entry), true);
    if (found != CFG_NONE) {
        g_group_entry_type3 = cfg_entry_is_type_3(found) ? 1 : 0;
    } else if (cfg_list_find(static_cast<u16>(list), static_cast<u16>(entry)) != CFG_NONE) {
        g_group_entry_type3 = 0;
    } else {
        return SCI_ERR_PARAM;
    }
    post_group_entry(list, entry);
    return SCI_OK;
}

u32 sci_group_entry_type3(void) { return g_group_entry_type3; }

// 0x1D27 (list at 12, value at 16): answered by 0x1D28 with the group request's result.
void sci_answer_group_request(const TaskMessage *message) {
    if (message->length < 20) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const SciCommandOps &ops = sci_command_ops();
    const u32 result = ops.group_request != nullptr
                           ? ops.group_request(static_cast<u16>(be32_get(b + 12)),
                                               static_cast<u16>(be32_get(b + 16)))
                           : 0;
    u8 *m = sci_request(16);
    be16_put(m + 12, static_cast<u16>(result));
    sci_send_request(TASK_PERS, SCI_MSG_GROUP_ANSWER, m);
}
