// serial/sci_frame.cpp: the serial command interface's frame layer: the port context, reception
// and frame assembly in command mode, the dispatcher with its local switches, the output
// primitives, opening and closing, and the interface's hook on the PERS task's messages.
#include "serial/sci_frame.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/bootargs.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "serial/sci_calls.h"
#include "serial/sci_cmd.h"
#include "serial/sci_internal.h"
#include "serial/sci_text.h"
#include "serial/sci_report.h"
#include "serial/sdi.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr MessageId SCI_MSG_STARTED = 0x2C2E;       // the radio services' start-up report
constexpr MessageId SCI_MSG_PORT_REQUEST = 0x1C6D;  // u32 1 at 12: the port back to service 4
constexpr u16 SCI_WAIT_BEFORE_START = 400;
constexpr u16 SCI_READ_BEFORE_START = 600;
constexpr u32 SCI_START_DELAY_MS = 500;
constexpr u32 SCI_CLAIM_ITEMS = 11;
constexpr s32 SCI_EVLOG_LOGGED_Y = 254;

// The options of record 0x109.
constexpr u32 F_TRANSPARENT_ALLOWED = 0x10900;
constexpr u32 F_XON = 0x10901;
constexpr u32 F_XOFF = 0x10902;
constexpr u32 F_START_MODE = 0x10903;
constexpr u32 F_BAUD_COMMAND = 0x1090A;
constexpr u32 F_FRAMING_COMMAND = 0x1090B;
constexpr u32 F_BAUD_TRANSPARENT = 0x1090C;
constexpr u32 F_FRAMING_TRANSPARENT = 0x1090D;
constexpr u32 F_NO_ESCAPE = 0x10911;
constexpr u32 F_PROGRESS = 0x10919;
constexpr u32 F_CALL_CLASS3 = 0x1091A;
constexpr u32 F_TEXT_AUTO = 0x1091B;
constexpr u32 F_DATA_A = 0x1091C;
constexpr u32 F_DATA_B = 0x1091D;
constexpr u32 F_TEXT_PLAIN = 0x1092B;
constexpr u32 F_LINE_OPTION = 0x1092D;
constexpr u32 F_DATA_STATUS = 0x10930;
constexpr u32 F_EVENTS = 0x10931;
constexpr u32 F_CRLF = 0x10932;

SciModule g_module{nullptr, 0, PORTMGR_NO_PORT, {}, 1, 0, 0, 0, 0, nullptr, 0, 0, {}, nullptr};

u32 option(u32 id) {
    if (!db_initialised() || !db_is_open(1) || db_record_count(nullptr, id) == 0 ||
        db_field_element_count(nullptr, id, 0) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, 0, 0, 32, false, false);
}
u8 flag(u32 id) { return option(id) != 0 ? 1 : 0; }

bool call_bool(bool (*fn)(void)) { return fn != nullptr && fn(); }

u32 sdi_running(void) { return sdi_is_active(); }


bool is_letter(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

u32 cmd_ignored(SciPortContext *, u16, const char *) { return SCI_OK; }
u32 cmd_logged(SciPortContext *, u16 length, const char *) {
    evlog_record_input(SCI_EVLOG_LOGGED_Y, SYS_HERE(), length, 0);
    return SCI_ERR_STATE;
}

// The command table ('i' belongs to the reports).
const SciCommandEntry kCommands[SCI_COMMANDS] = {
    {'d', 0, 2, 180, sci_cmd_dial},         {'g', 0, 1, 7, sci_cmd_group},
    {'c', 0, 0, 2, sci_cmd_clear},          {'f', 0, 1, 9, sci_cmd_function},
    {'i', 0, 2, 2, sci_set_indications},    {'q', 1, 0, 5, sci_cmd_query},
    {'t', 0, 1, 2, sci_cmd_transparent},    {'v', 0, 2, 32, sci_cmd_key},
    {'s', 0, 10, 42, sci_cmd_short_data},   {'w', 0, 4, 2056, sci_cmd_extended},
    {'a', 0, 13, 144, sci_cmd_long_data},   {'z', 0, 3, 131, sci_cmd_block},
    {'e', 0, 1, 20, cmd_ignored},           {'b', 0, 5, 255, sci_cmd_bytes},
    {'l', 0, 2, 10, sci_cmd_location},      {'y', 0, 0, 140, cmd_logged},
    {'p', 0, 2, 5, sci_cmd_mode_value},     {'u', 0, 2, 8, sci_cmd_user_data},
};

const SciCommandEntry *find_command(u8 ident) {
    for (const SciCommandEntry &e : kCommands) {
        if (e.ident == ident) {
            return &e;
        }
    }
    return nullptr;
}

void request_shutdown(void) {
    if (g_module.ops.request_shutdown != nullptr) {
        g_module.ops.request_shutdown();
    }
}

void receive_posted(void *payload) {
    u32 port = 0;
    std::memcpy(&port, payload, sizeof port);
    sci_receive(port);
}

void release_posted(void *payload) {
    SciPortContext *context = nullptr;
    std::memcpy(&context, payload, sizeof context);
    if (context == nullptr || context != g_module.context) {
        return;
    }
    g_module.context = nullptr;
    sci_transparent_reset();
    mem_free(context);
}

// The '^' between frames: the serial data interface's records, the port, the loader, shutdown.
void loader_escape(SciPortContext *context) {
    evlog_record_input(SCI_EVLOG_LOADER_ESCAPE, SYS_HERE(), context->port_id, 1);
    if (g_module.ops.sdi_escape_release != nullptr) {
        g_module.ops.sdi_escape_release();
    }
    portmgr_post_release(context->port_id);
    sys_set_loader_port(static_cast<char>(portmgr_flag_code(context->port_id)));
    request_shutdown();
}

// Before the start-up report: only '^' counts (one shutdown request each).
void receive_before_start(SciPortContext *context) {
    u8 bytes[SCI_READ_BEFORE_START];
    const u16 n = port_read(context->port, bytes, sizeof bytes);
    for (u16 i = 0; i < n; ++i) {
        if (bytes[i] == SCI_LOADER_ESCAPE) {
            evlog_record_input(SCI_EVLOG_LOADER_ESCAPE, SYS_HERE(), context->port_id, 0);
            request_shutdown();
        }
    }
    port_notify_rx(context->port, g_module.threshold, SCI_WAIT_BEFORE_START, sci_rx_ready);
}

void answer(SciPortContext *context, u32 result) {
    if (result != SCI_OK) {
        sci_send_error_reply(context, 0, static_cast<u8>(result));
        sci_send_prompt(context);
    }
}

// A CR ends the frame unless it is parameter data of an 's' or 'a' frame that does not hold its
// L + 5 characters yet. A length field asking for more than a frame can hold ends the frame with
// code 3 (it would otherwise hold the port for good).
void frame_at_cr(SciPortContext *context) {
    const char *f = context->frame;
    const u16 n = context->frame_length;
    if ((f[0] == 'a' || f[0] == 's') && n > 2) {
        u32 length = 0;
        if (!sci_hex2(f + 1, &length)) {
            evlog_record_input(SCI_EVLOG_BAD_LENGTH_FIELD, SYS_HERE(), static_cast<u8>(f[0]), 0);
        } else if (n < length + 5) {
            if (length + 5 <= SCI_FRAME_MAX) {
                context->frame[context->frame_length++] = static_cast<char>(SCI_CR);
                return;
            }
            evlog_record_input(SCI_EVLOG_OVERLONG_DATA, SYS_HERE(), length, n);
            context->frame_length = 0;
            sci_send_prompt(context);
            answer(context, SCI_ERR_PARAM);
            return;
        }
    }
    context->frame_length = 0;
    answer(context, sci_dispatch_frame(context, n, context->frame));
}

void receive_command(SciPortContext *context) {
    const u16 available = port_rx_available(context->port);
    for (u16 i = 0; i < available; ++i) {
        u8 c = 0;
        if (port_read(context->port, &c, 1) != 1 || sci_assemble_char(context, c) != 0 ||
            g_module.context != context || context->transparent != 0) {
            break;  // the pass ends, or the frame closed the interface or switched the port
        }
    }
}

void start_expired_posted(void *) {
    SciPortContext *context = g_module.context;
    if (context != nullptr && context->start_mode == 3) {
        sci_enter_transparent(context);
    }
    tmr_delete(&g_module.start_timer);
}
void start_expired(void) { msg_post_call(TASK_PERS, start_expired_posted); }

void on_started(void) {
    g_module.started = 1;
    SciPortContext *context = g_module.context;
    if (context == nullptr) {
        return;
    }
    if (g_module.ops.report_progress != nullptr) {
        g_module.ops.report_progress(0x1F, context->start_mode, 0);
    }
    if (context->start_mode == 1) {
        sci_enter_transparent(context);
    } else if (g_module.start_timer == nullptr) {
        g_module.start_timer = tmr_create_callback(start_expired);
        tmr_start(g_module.start_timer, SCI_START_DELAY_MS);
    }
}

void post_started(void) {
    alignas(8) u8 m[12] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = SCI_MSG_STARTED;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_PERS, head);
}

void read_options(SciPortContext *c) {
    c->transparent_allowed = flag(F_TRANSPARENT_ALLOWED);
    c->xon = static_cast<u8>(option(F_XON));
    c->xoff = static_cast<u8>(option(F_XOFF));
    c->baud_command = static_cast<u8>(option(F_BAUD_COMMAND));
    c->framing_command = static_cast<u8>(option(F_FRAMING_COMMAND));
    c->baud_transparent = static_cast<u8>(option(F_BAUD_TRANSPARENT));
    c->framing_transparent = static_cast<u8>(option(F_FRAMING_TRANSPARENT));
    c->no_escape = flag(F_NO_ESCAPE);
    c->progress_reports = flag(F_PROGRESS);
    c->call_reports_class3 = flag(F_CALL_CLASS3);
    c->text_auto = flag(F_TEXT_AUTO);
    c->data_switch_a = flag(F_DATA_A);
    c->data_switch_b = flag(F_DATA_B);
    c->text_plain = flag(F_TEXT_PLAIN);
    c->tx_line_option = static_cast<u16>(option(F_LINE_OPTION));
    c->data_status_auto = flag(F_DATA_STATUS);
    c->event_reports = flag(F_EVENTS);
    c->crlf = flag(F_CRLF);
}

}  // namespace

SciModule &sci_module(void) { return g_module; }

void sci_set_ops(const SciOps &ops) { g_module.ops = ops; }

const PortClientOps sci_client_ops = {[](PortHandle *handle, u32) { return sci_open(handle); },
                                      sci_close, nullptr, nullptr};

u8 sci_frame_checksum(const char *text, u32 count) {
    u32 sum = 0;
    for (u32 i = 0; i < count; ++i) {
        sum += static_cast<u8>(text[i]);
    }
    return static_cast<u8>(-sum);
}

SciPortContext *sci_get_context(void) { return g_module.context; }

u32 sci_accessory_attached(void) {
    const SciPortContext *c = g_module.context;
    return c != nullptr && c->bracket != 0 ? 1 : 0;
}

u32 sci_started(void) { return g_module.started; }

u32 sci_reports_enabled(void) {
    const SciPortContext *c = g_module.context;
    return c != nullptr && sdi_running() == 0 && (c->transparent == 0 || c->reports == 0) ? 1 : 0;
}

const SciCommandEntry *sci_command_table(void) { return kCommands; }

void sci_arm_rx(SciPortContext *context) {
    port_notify_rx(context->port, g_module.threshold, g_module.wait, sci_rx_ready);
}

void sci_apply_port_config(SciPortContext *context, u32 transparent) {
    PortConfig cfg{};
    port_get_config(context->port, &cfg);
    const u8 baud = transparent != 0 ? context->baud_transparent : context->baud_command;
    if (baud <= 11) {
        cfg.baud_code = baud;
    }
    cfg.mode = transparent != 0 ? context->framing_transparent : context->framing_command;
    cfg.xon = context->xon;
    cfg.xoff = context->xoff;
    port_set_config(context->port, &cfg);
}

int sci_open(PortHandle *handle) {
    auto *c = static_cast<SciPortContext *>(mem_calloc(1, sizeof(SciPortContext)));
    c->escape_count = SCI_ESCAPE_COUNT;
    c->escape_char = SCI_TRANSPARENT_ESCAPE;
    c->reports = 1;
    c->port = handle;
    c->port_id = port_device_info(handle);
    portmgr_check_port(c->port_id);
    c->normal_operation = call_bool(g_module.ops.normal_operation) ? 1 : 0;
    g_module.context = c;
    read_options(c);
    sci_reports_open();
    if (g_module.ops.claim_update != nullptr) {
        for (u32 item = 0; item < SCI_CLAIM_ITEMS; ++item) {
            g_module.ops.claim_update(item, 3, 0);
        }
    }
    g_module.wait = 0;
    g_module.threshold = 1;
    g_module.mode_word = 0;
    sci_transparent_reset();
    if (c->normal_operation != 0) {
        if (g_module.ops.clear_message_pending != nullptr) {
            g_module.ops.clear_message_pending();
        }
        c->start_mode = option(F_START_MODE);
    }
    g_module.port_index = portmgr_find_port(handle);
    if (c->start_mode != 0 && c->start_mode != 1 && c->start_mode != 3) {
        // A programmed start mode the interface does not know: it starts in command mode.
        evlog_record_input(SCI_EVLOG_START_MODE, SYS_HERE(), c->start_mode, 0);
        c->start_mode = 0;
    }
    if (c->start_mode == 0) {
        sci_apply_port_config(c, 0);
        sci_arm_rx(c);
    } else if (c->start_mode == 1) {
        sci_apply_port_config(c, 1);
        c->transparent = 1;
        g_module.wait = 10;
        g_module.threshold = 1;
        g_module.guard_ms = 933;
    }
    if (c->normal_operation != 0) {
        sci_arm_data_path();
    }
    sci_send_terminator(c);
    if (g_module.started != 0) {
        if (c->start_mode == 3) {
            sci_enter_transparent(c);
        }
        sci_send_prompt(c);
        if (c->transparent != 0) {
            sci_send_terminator(c);
        }
    }
    if (c->normal_operation != 0 && g_module.ops.post_transparent != nullptr) {
        g_module.ops.post_transparent(c->start_mode == 1 && c->transparent != 0 ? 1 : 0);
    }
    return 0;
}

void sci_close(PortHandle *handle) {
    SciPortContext *c = g_module.context;
    if (c == nullptr || c->port != handle) {
        return;
    }
    port_cancel_rx_notify(handle);
    void *p = msg_alloc_call(TASK_PERS, release_posted, sizeof c);
    std::memcpy(p, &c, sizeof c);
    msg_post(TASK_PERS);
}

void sci_rx_ready(u32 port) {
    void *p = msg_alloc_call(TASK_PERS, receive_posted, sizeof port);
    std::memcpy(p, &port, sizeof port);
    msg_post(TASK_PERS);
}

void sci_receive(u32 port) {
    SciPortContext *context = g_module.context;
    if (context == nullptr || portmgr_port_serves(SCI_SERVICE, port) == 0 ||
        context->port_id != port) {
        return;
    }
    if (g_module.started == 0) {
        receive_before_start(context);
        return;
    }
    if (context->transparent != 0) {
        sci_receive_transparent(context);
        return;
    }
    receive_command(context);
    if (g_module.context == context && context->transparent == 0) {
        sci_arm_rx(context);
    }
}

u32 sci_assemble_char(SciPortContext *context, u8 c) {
    if (context->frame_length == 0) {
        if (is_letter(c)) {
            context->frame[0] = static_cast<char>(c);
            context->frame_length = 1;
            return 1;
        }
        if (c == SCI_LOADER_ESCAPE) {
            loader_escape(context);
            return 1;
        }
        return 0;
    }
    if (c == SCI_CR) {
        frame_at_cr(context);
    } else if (context->frame_length < SCI_FRAME_MAX) {
        context->frame[context->frame_length++] = static_cast<char>(c);
    }
    return 0;
}

u32 sci_dispatch_frame(SciPortContext *context, u16 length, const char *frame) {
    if (call_bool(g_module.ops.inhibit_permanent)) {
        return SCI_OK;
    }
    if (length == 0) {
        return SCI_ERR_PARAM;
    }
    if (sdi_running() != 0 && frame[0] >= 'A' && frame[0] <= 'Z') {
        if (g_module.ops.sdi_dispatch_frame != nullptr) {
            g_module.ops.sdi_dispatch_frame(length, frame);
        }
        return SCI_OK;
    }
    sci_send_prompt(context);
    if (length == 2 && frame[0] == 'f') {
        switch (frame[1]) {
        case '*':
            context->checksum_echo = 1;
            evlog_record_input(SCI_EVLOG_CHECKSUM_ECHO, SYS_HERE(), '*', 1);
            return SCI_OK;
        case '!': context->checksum_echo = 0; return SCI_OK;
        case '[': context->bracket = 1; return SCI_OK;
        case ']': context->bracket = 0; return SCI_OK;
        case 'v': {
            const char *name = sys_get_build_name();
            const size_t n = std::strlen(name);
            sci_send_frame(context, ' ', static_cast<u16>(n < SCI_SEND_L_MAX ? n : SCI_SEND_L_MAX),
                           name);
            return SCI_OK;
        }
        default: break;
        }
    }
    u32 sum = 0;
    if (length < 2 || !sci_hex2(frame + length - 2, &sum)) {
        return SCI_ERR_CHECKSUM;
    }
    const u8 expected = sci_frame_checksum(frame, length - 2u);
    if (sum != expected) {
        if (context->checksum_echo == 0) {
            return SCI_ERR_CHECKSUM;
        }
        // Test equipment sends frames without working out their checksum: the right one is
        // echoed and the frame runs.
        evlog_record_input(SCI_EVLOG_CHECKSUM_ECHO, SYS_HERE(), static_cast<u8>(frame[0]), sum);
        char echo[3];
        sci_put_hex2(echo, expected);
        echo[2] = static_cast<char>(SCI_CR);
        sci_write_raw(context, echo, sizeof echo);
    }
    const SciCommandEntry *e = find_command(static_cast<u8>(frame[0]));
    if (e == nullptr) {
        return SCI_ERR_UNKNOWN;
    }
    u32 l = 0;
    if (length <= 4 || !sci_hex2(frame + 1, &l)) {
        return SCI_ERR_PARAM;
    }
    if (l != length - 5u || l < e->min_length || l > e->max_length) {
        return SCI_ERR_PARAM;
    }
    if (e->handler == nullptr) {
        return SCI_ERR_UNKNOWN;
    }
    const u32 result = e->handler(context, static_cast<u16>(l), frame + 3);
    if (result != SCI_OK) {
        return result;
    }
    if (e->flag == 1) {
        sci_send_prompt(context);
    }
    return SCI_OK;
}

void sci_write_raw(SciPortContext *context, const void *bytes, u16 count) {
    if (context == nullptr || count == 0) {
        return;
    }
    const u16 written = port_write(context->port, bytes, count);
    if (written < count) {
        evlog_record(SCI_EVLOG_SHORT_WRITE, SYS_HERE(), count - written, count);
    }
}

void sci_send_terminator(SciPortContext *context) {
    if (context == nullptr) {
        return;
    }
    static const char kCrLf[2] = {static_cast<char>(SCI_CR), static_cast<char>(SCI_LF)};
    sci_write_raw(context, kCrLf, context->crlf != 0 ? 2 : 1);
}

void sci_send_prompt(SciPortContext *context) {
    if (context == nullptr || context->transparent != 0 || sdi_running() != 0) {
        return;
    }
    const char prompt = static_cast<char>(SCI_PROMPT);
    sci_write_raw(context, &prompt, 1);
}

void sci_send_frame(SciPortContext *context, u8 ident, u16 length, const char *parameters) {
    if (context == nullptr || sdi_running() != 0) {
        return;
    }
    if (length > SCI_SEND_L_MAX) {
        evlog_record(SCI_EVLOG_LONG_FRAME, SYS_HERE(), length, ident);
        return;  // the length field cannot carry it
    }
    if (port_tx_space(context->port) < length + 8u) {
        return;
    }
    if (context->transparent != 0) {
        char preamble[SCI_ESCAPE_COUNT];
        const u32 n = context->escape_count <= sizeof preamble ? context->escape_count
                                                                : sizeof preamble;
        std::memset(preamble, context->escape_char, n);
        sci_write_raw(context, preamble, static_cast<u16>(n));
    }
    auto *b = static_cast<char *>(mem_alloc(length + 5u));
    b[0] = static_cast<char>(ident);
    sci_put_hex2(b + 1, length);
    if (length > 0) {
        std::memcpy(b + 3, parameters, length);
    }
    sci_put_hex2(b + 3 + length, sci_frame_checksum(b, length + 3u));
    sci_write_raw(context, b, static_cast<u16>(length + 5u));
    mem_free(b);
    sci_send_terminator(context);
}

void sci_send_error_reply(SciPortContext *context, u8 digit, u8 code) {
    const char p[3] = {static_cast<char>('0' + digit % 10), static_cast<char>('0' + code / 10 % 10),
                       static_cast<char>('0' + code % 10)};
    sci_send_frame(context, 'e', sizeof p, p);
}

void sci_radio_message_hook(TaskMessage *message) {
    const MessageId id = message->id;
    if (!((id >= 0x1C00 && id <= 0x1FFF) || (id >= 0x2C00 && id <= 0x2FFF))) {
        return;
    }
    if (id == SCI_MSG_STARTED && g_module.started == 0) {
        on_started();
    }
    SciPortContext *context = g_module.context;
    if (sdi_running() != 0) {
        if (g_module.ops.sdi_radio_event != nullptr) {
            g_module.ops.sdi_radio_event(message);
        }
    } else if (context != nullptr && g_module.ops.report_radio_event != nullptr) {
        g_module.ops.report_radio_event(message);
    }
    sci_cmd_radio_event(context, message);
    if (context == nullptr && id == SCI_MSG_PORT_REQUEST && message->length >= 16 &&
        be32_get(reinterpret_cast<const u8 *>(message) + 12) == 1 && g_module.port_index == 0) {
        portmgr_post_assign(0, SCI_SERVICE, &sci_client_ops);
        g_module.started = 0;
        post_started();
    }
}

void sci_test_reset(void) {
    if (g_module.context != nullptr) {
        mem_free(g_module.context);
    }
    sci_transparent_reset();
    tmr_delete(&g_module.start_timer);
    const SciOps ops = g_module.ops;
    g_module = SciModule{nullptr, 0, PORTMGR_NO_PORT, ops, 1, 0, 0, 0, 0, g_module.guard_timer,
                         0, 0, {}, nullptr};
}

void sci_set_context_for_tests(SciPortContext *context) { g_module.context = context; }
