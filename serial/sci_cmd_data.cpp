// serial/sci_cmd_data.cpp: the serial command interface's data commands: short and long data
// through the service-request manager ('s', 'a'), 128-byte block transfers ('z'), raw bytes and
// mode values for registered sinks ('b', 'p') and user data ('u'); the radio's block transfer
// events; the commands' outside operations.
#include <cstring>

#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "serial/sci_calls.h"
#include "serial/sci_cmd.h"
#include "serial/sci_internal.h"
#include "serial/sci_text.h"
#include "serial/sci_report.h"

namespace {

constexpr u32 BLOCK_BYTES = 128;
constexpr u8 BLOCK_FILL = 0xAA;
constexpr u32 BLOCK_FRAME_BYTES = 63;  // received block data per 'z' frame
constexpr u32 BYTES_MAX = 250;
constexpr u32 F_SHORT_DATA_ALLOWED = 0x11554;
constexpr u8 PROGRESS_BLOCK = '"';

enum : u32 { BLOCK_IDLE = 0, BLOCK_OPENING = 1, BLOCK_SENDING = 2, BLOCK_OPEN = 3 };

struct State {
    u32 block_state = BLOCK_IDLE;
    u8 *block = nullptr;
    u32 block_channel = SCI_BLOCK_NO_CHANNEL;
    SciByteSink byte_sink = nullptr;
    SciModeSink mode_sink = nullptr;
};
State g;
SciCommandOps g_ops{};


void progress_block(u32 channel, u32 status) {
    if (sci_module().ops.report_progress != nullptr) {
        sci_module().ops.report_progress(PROGRESS_BLOCK, channel, status);
    }
}

void post_channel(MessageId id, u32 channel) {
    u8 *m = sci_request(16);
    be32_put(m + 12, channel);
    sci_send_request(TASK_PERS, id, m);
}

void free_block(void) {
    if (g.block != nullptr) {
        mem_free(g.block);
        g.block = nullptr;
    }
}

// The data request record: u8 type, u32 selector, u32 n, n bytes.
u32 submit_data(u8 type, u32 selector, u32 n, const char *data) {
    const u32 length = 12 + n;
    auto *record = static_cast<u8 *>(mem_calloc(1, length));
    record[0] = type;
    be32_put(record + 4, selector);
    be32_put(record + 8, n);
    std::memcpy(record + 12, data, n);
    const bool taken = g_ops.submit_data != nullptr && g_ops.submit_data(record, length);
    mem_free(record);
    return taken ? SCI_OK : SCI_ERR_STATE;
}

u32 data_command(SciPortContext *context, u16 length, const char *parameters, u8 type) {
    const SciOps &ops = sci_module().ops;
    if (context->normal_operation == 0 || ops.serial_session_ready == nullptr ||
        !ops.serial_session_ready()) {
        return SCI_ERR_STATE;
    }
    if (sci_module().mode_word == 3 ||
        (g_ops.serial_session_idle != nullptr && !g_ops.serial_session_idle())) {
        return SCI_ERR_BUSY;
    }
    if (ops.post_vdata_enable != nullptr) {
        ops.post_vdata_enable(1);
    }
    sci_module().mode_word = 1;
    u32 selector = 0;
    if (!sci_hex2(parameters, &selector)) {
        return SCI_ERR_PARAM;
    }
    if (type == 0 &&
        (g_ops.network_option == nullptr || g_ops.network_option(F_SHORT_DATA_ALLOWED) != 1)) {
        return SCI_ERR_UNKNOWN;
    }
    return submit_data(type, selector, length - 2u, parameters + 2);
}

void block_status(const TaskMessage *message) {
    if (message->length < 11) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    u16 channel = 0;
    std::memcpy(&channel, b + 8, sizeof channel);
    const u32 status = b[10];
    if (channel >= SCI_BLOCK_NO_CHANNEL) {
        return;
    }
    progress_block(channel, status);
    if (g.block_state == BLOCK_OPENING && status == 0) {
        g.block_state = BLOCK_OPEN;
    } else if (g.block_state == BLOCK_OPENING && status == 2) {
        g.block_state = BLOCK_IDLE;
        free_block();
    } else if (g.block_state == BLOCK_SENDING && status == 7) {
        g.block_state = BLOCK_OPEN;
    } else if (g.block_state == BLOCK_OPEN && status == 11) {
        g.block_channel = channel;
        u8 *m = sci_request(12);
        m[8] = m[9] = m[10] = m[11] = 0;
        sci_send_request(TASK_PERS, SCI_MSG_BLOCK_DONE, m);
    } else if (g.block_state == BLOCK_OPEN && status == 12) {
        g.block_channel = SCI_BLOCK_NO_CHANNEL;
    }
}

void block_received(SciPortContext *context, const TaskMessage *message) {
    if (message->length < 10) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    u16 count = 0;
    std::memcpy(&count, b + 8, sizeof count);
    u32 n = count;
    if (n > message->length - 10u) {
        n = message->length - 10u;
    }
    if (n > BLOCK_FRAME_BYTES) {
        n = BLOCK_FRAME_BYTES;
    }
    static const char kHex[] = "0123456789ABCDEF";
    char text[2 * BLOCK_FRAME_BYTES];
    for (u32 i = 0; i < n; ++i) {
        text[2 * i] = kHex[b[10 + i] >> 4];
        text[2 * i + 1] = kHex[b[10 + i] & 15];
    }
    sci_send_frame(context, 'z', static_cast<u16>(2 * n), text);
    sci_send_prompt(context);
}

}  // namespace

void sci_set_command_ops(const SciCommandOps &ops) { g_ops = ops; }
const SciCommandOps &sci_command_ops(void) { return g_ops; }

void sci_set_byte_sink(SciByteSink sink) { g.byte_sink = sink; }
void sci_set_mode_sink(SciModeSink sink) { g.mode_sink = sink; }

u32 sci_block_channel(void) {
    return g.block_state == BLOCK_OPEN ? g.block_channel : SCI_BLOCK_NO_CHANNEL;
}
u32 sci_block_state(void) { return g.block_state; }

u32 sci_cmd_short_data(SciPortContext *context, u16 length, const char *parameters) {
    return data_command(context, length, parameters, 0);
}
u32 sci_cmd_long_data(SciPortContext *context, u16 length, const char *parameters) {
    return data_command(context, length, parameters, 1);
}

u32 sci_cmd_block(SciPortContext *context, u16 length, const char *parameters) {
    u32 channel = 0;
    if (length < 3 || !sci_dec(parameters + 1, 2, &channel)) {
        return SCI_ERR_PARAM;
    }
    if (context->normal_operation == 0) {
        return SCI_ERR_STATE;
    }
    switch (parameters[0]) {
    case '0':
        if (length != 3) {
            return SCI_ERR_PARAM;
        }
        if (sci_get_emergency_state() != 0) {
            return SCI_ERR_BUSY;
        }
        if (g.block_state != BLOCK_IDLE) {
            progress_block(channel, 4);
            return SCI_OK;
        }
        g.block = static_cast<u8 *>(mem_calloc(1, BLOCK_BYTES));
        g.block_state = BLOCK_OPENING;
        post_channel(SCI_MSG_BLOCK_OPEN, channel);
        return SCI_OK;
    case '1': {
        const u32 digits = length - 3u;
        if (digits % 2 != 0 || digits / 2 > BLOCK_BYTES) {
            return SCI_ERR_PARAM;
        }
        if (g.block_state == BLOCK_IDLE) {
            progress_block(channel, 10);
            return SCI_OK;
        }
        if (g.block_state != BLOCK_OPEN) {
            return SCI_ERR_BUSY;
        }
        // A bad digit leaves the transfer open as it was: nothing was sent.
        u8 data[BLOCK_BYTES];
        std::memset(data, BLOCK_FILL, sizeof data);
        for (u32 i = 0; i < digits / 2; ++i) {
            u32 v = 0;
            if (!sci_hex2(parameters + 3 + 2 * i, &v)) {
                return SCI_ERR_PARAM;
            }
            data[i] = static_cast<u8>(v);
        }
        g.block_state = BLOCK_SENDING;
        std::memcpy(g.block, data, BLOCK_BYTES);
        u8 *m = sci_request(12 + BLOCK_BYTES + 4);
        m[8] = 3;
        m[9] = 1;
        m[10] = 3;
        m[11] = 1;
        std::memcpy(m + 12, g.block, BLOCK_BYTES);
        be16_put(m + 12 + BLOCK_BYTES, static_cast<u16>(digits / 2));
        be16_put(m + 14 + BLOCK_BYTES, static_cast<u16>(channel));
        sci_send_request(TASK_PERS, SCI_MSG_BLOCK_SEND, m);
        return SCI_OK;
    }
    case '2':
        if (length != 3) {
            return SCI_ERR_PARAM;
        }
        if (g.block_state == BLOCK_IDLE) {
            progress_block(channel, 6);
            return SCI_OK;
        }
        g.block_state = BLOCK_IDLE;
        free_block();
        post_channel(SCI_MSG_BLOCK_CLOSE, channel);
        return SCI_OK;
    default:
        return SCI_ERR_STATE;
    }
}

u32 sci_cmd_bytes(SciPortContext *, u16 length, const char *parameters) {
    if (g.byte_sink == nullptr) {
        return SCI_ERR_UNKNOWN;
    }
    if (length > BYTES_MAX) {
        return SCI_ERR_PARAM;
    }
    u8 record[SCI_BYTES_REPLY_SIZE] = {};
    std::memcpy(record, parameters, length);
    record[SCI_BYTES_REPLY_SIZE - 1] = static_cast<u8>(length);
    g.byte_sink(record);
    return SCI_OK;
}

u32 sci_cmd_mode_value(SciPortContext *context, u16 length, const char *parameters) {
    u32 value = 0;
    if (length < 2 || parameters[0] < '0' || parameters[0] > '9' ||
        !sci_dec(parameters + 1, length - 1u, &value)) {
        return SCI_ERR_PARAM;
    }
    if (g.mode_sink == nullptr) {
        return SCI_ERR_UNKNOWN;
    }
    if (context->normal_operation == 0) {
        return SCI_ERR_STATE;
    }
    const u32 mode = static_cast<u32>(parameters[0] - '0');
    if (mode > 2) {
        return SCI_ERR_PARAM;
    }
    g.mode_sink(mode, value);
    return SCI_OK;
}

// No component registers a user-data sink in this radio.
u32 sci_cmd_user_data(SciPortContext *, u16, const char *) { return SCI_ERR_UNKNOWN; }

void sci_cmd_radio_event(SciPortContext *context, const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    switch (message->id) {
    case SCI_MSG_EMERGENCY_EVENT:
        if (message->length >= 16) {
            switch (be32_get(b + 12)) {
            case 0:
            case 1:
                sci_set_emergency_state(1);
                break;
            case 3:
                sci_set_emergency_state(2);
                break;
            case 2:
            case 4:
            case 5:
                sci_set_emergency_state(0);
                break;
            default:
                break;
            }
        }
        return;
    case SCI_MSG_CALL_TYPE_EVENT:
        if (message->length >= 32) {
            sci_set_call_type(be32_get(b + 28));
        }
        return;
    case SCI_MSG_BLOCK_STATUS:
        block_status(message);
        return;
    case SCI_MSG_BLOCK_DATA:
        if (context != nullptr) {
            block_received(context, message);
        }
        return;
    case SCI_MSG_GROUP_REQUEST:
        sci_answer_group_request(message);
        return;
    default:
        sci_query_radio_event(context, message);
        return;
    }
}

void sci_cmd_test_reset(void) {
    free_block();
    g = State{};
    sci_ext_test_reset();
    sci_func_test_reset();
    sci_query_test_reset();
}
