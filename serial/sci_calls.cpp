// serial/sci_calls.cpp
#include "serial/sci_calls.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_internal.h"

namespace {

constexpr u32 EMERGENCY_CANCEL = 2;
constexpr u32 CALL_TYPE_SPECIAL = 1;

u32 g_emergency = 0;
u32 g_dial_kind = SCI_DIAL_KIND_NONE;
u32 g_call_type = 0;

// A heap message of kind 0x7E to the PERS task: length bytes, the sender's node bytes at 8.
u8 *request(u32 length) {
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
void send(MessageId id, u8 *m) { msg_send(TASK_PERS, id, reinterpret_cast<TaskMessage *>(m)); }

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

// MINIMAL BODY until the dial command is built: the characters of dial kind 0 ('0'-'9', 'A'-'F',
// '-', 'V'); other kinds pass nothing.
u32 sci_check_dial_text(u32 kind, const char *text, u32 length) {
    if (kind != 0 || length == 0) {
        return 0;
    }
    for (u32 i = 0; i < length; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-' || c == 'V')) {
            return 0;
        }
    }
    return 1;
}

// MINIMAL BODY until the dial command is built: the dial request is dropped.
void sci_post_dial(const char *, u32, u32) {}
