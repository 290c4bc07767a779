// console/console.cpp: the command console's transport: reception and the line editor, the line
// parser, the reply writer, flow control and continuations.
#include "console/console.h"

#include <cstdio>
#include <cstring>

#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/bootargs.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "console/console_tables.h"

namespace {

constexpr u32 CON_REPLY_BUFFER = CON_REPLY_MAX + 1;
constexpr u8 CON_BACKSPACE = 0x08;
constexpr char CON_CR = '\r';
constexpr char CON_LF = '\n';
constexpr char CON_POWER_DOWN = '^';
constexpr u8 CON_CTRL_C = 0x03;

// The pending continuation: function non-null while one is pending.
struct ConPending {
    u32 task;
    CmdargContinuation function;
    void *context;
    u32 code;
};

// The payload of the deferred call that runs a continuation in its task.
struct ConContinuationCall {
    CmdargContinuation function;
    void *context;
    u32 code;
};

// Output the port had no room for: written, in order, before anything else as room comes. A
// piece never exceeds CON_REPLY_MAX, and at most the prompt and an intermediate reply or two
// follow it before the console stops for room; what would overflow this is recorded and dropped.
constexpr u32 CON_OUT_QUEUE = 3 * CON_REPLY_BUFFER;

struct ConsoleState {
    PortHandle *port;
    u32 port_index;
    char line[CON_LINE_MAX + 1];
    u16 line_count;
    char reply_text[CON_REPLY_BUFFER];
    u16 reply_length;
    ConInputState state;
    u8 tx_wait;
    ConPending pending;
    ConReplyHook hook;
    char out[CON_OUT_QUEUE];
    u16 out_length;
    u32 dropped_lines;      // lines typed while the command runs, recorded once it ends
    ConInterruptFn interrupt;  // the running command's, while it may be interrupted
};

ConsoleState g_con = {nullptr, CON_NO_PORT, {}, 0, {}, 0, ConInputState::CLOSED, 0, {}, nullptr,
                      {}, 0, 0, nullptr};

// The command has ended: the console takes lines again.
void con_command_ended(void) {
    g_con.state = ConInputState::COLLECTING;
    g_con.interrupt = nullptr;
    if (g_con.dropped_lines != 0) {
        evlog_record_input(CON_EVLOG_DROPPED_LINES, __builtin_return_address(0),
                           g_con.dropped_lines, 0);
        g_con.dropped_lines = 0;
    }
}

// Registered by the start routine; they outlive every attach.
constinit ConDispatchFn g_dispatch = nullptr;
constinit ConPowerDownFn g_request_power_down = nullptr;

void con_default_writer(ConsoleCommandMessage *reply);
void con_rx_notify(u32 device_word);
void con_resume(void);

// ---------------------------------------------------------------------------------------------
// Characters.

// A blank: any byte whose code, read as a signed byte, is at most 32 (the NUL ending a line,
// space, tab, the other control characters, and 0x80 to 0xFF).
bool con_blank(char c) { return static_cast<signed char>(c) <= 32; }
bool con_digit(char c) { return c >= '0' && c <= '9'; }
bool con_hex(char c) {
    return con_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool con_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char con_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

u8 con_hex_value(char c) {
    if (con_digit(c)) {
        return static_cast<u8>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<u8>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<u8>(c - 'A' + 10);
    }
    evlog_record_input(CON_EVLOG_HEX_DIGIT, __builtin_return_address(0), static_cast<u8>(c), 0);
    return 0;
}

bool con_in_class(char c, u32 char_class) {
    switch (char_class) {
    case CON_CLASS_ALNUM:
        return con_alpha(c) || con_digit(c);
    case CON_CLASS_ALPHA:
        return con_alpha(c);
    case CON_CLASS_HEX:
        return con_hex(c);
    case CON_CLASS_RSC:
        return con_upper(c) == 'R' || con_upper(c) == 'S' || con_upper(c) == 'C' || c == '-';
    case CON_CLASS_ANY:
        return c != '\0';
    case CON_CLASS_NAME:
        return con_alpha(c) || con_digit(c) || c == '_' || c == '.' || c == '~';
    default:
        return false;
    }
}

const char *con_skip_blanks(const char *p) {
    while (*p != '\0' && con_blank(*p)) {
        ++p;
    }
    return p;
}

bool con_rest_blank(const char *p) { return *con_skip_blanks(p) == '\0'; }

// ---------------------------------------------------------------------------------------------
// The line parser.

// A number at p: decimal with an optional sign (it must fit 32 signed bits), or, when that does
// not end at a blank, hexadecimal after "0x" or "0X" (1 to 8 digits, taken as the 32-bit
// pattern). It must end at a blank. On success *p moves past it.
bool con_read_number(const char **p, s32 *out) {
    const char *q = *p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    u64 value = 0;
    u32 digits = 0;
    while (con_digit(*q)) {
        if (value <= 0x80000000u) {
            value = value * 10 + static_cast<u64>(*q - '0');
        }
        ++digits;
        ++q;
    }
    if (digits > 0 && con_blank(*q)) {
        if (value > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
            return false;
        }
        *out = negative ? static_cast<s32>(-static_cast<s64>(value)) : static_cast<s32>(value);
        *p = q;
        return true;
    }
    q = *p;
    if (q[0] != '0' || (q[1] != 'x' && q[1] != 'X')) {
        return false;
    }
    q += 2;
    u32 hex = 0;
    u32 hex_digits = 0;
    while (con_hex(*q)) {
        if (++hex_digits > 8) {
            return false;
        }
        hex = (hex << 4) | con_hex_value(*q);
        ++q;
    }
    if (hex_digits == 0 || !con_blank(*q)) {
        return false;
    }
    *out = static_cast<s32>(hex);
    *p = q;
    return true;
}

// The keyword ending at the next blank, compared without regard to case and in full length.
bool con_read_keyword(const char **p, const ConKeyword *table, s32 *out) {
    const char *start = *p;
    u32 length = 0;
    while (!con_blank(start[length])) {
        ++length;
    }
    for (const ConKeyword *k = table; k->text != nullptr; ++k) {
        if (std::strlen(k->text) != length) {
            continue;
        }
        u32 i = 0;
        while (i < length && con_upper(start[i]) == con_upper(k->text[i])) {
            ++i;
        }
        if (i == length) {
            *out = static_cast<s32>(k->value);
            *p = start + length;
            return length > 0;
        }
    }
    return false;
}

bool con_parse_ints(const char *p, const ConIntItem *items, CmdArg *arg) {
    for (const ConIntItem *item = items; item->count != 0; ++item) {
        for (u32 n = 0; n < item->count; ++n) {
            p = con_skip_blanks(p);
            s32 value = 0;
            bool ok = false;
            switch (item->kind) {
            case CON_KIND_ANY:
                ok = con_read_number(&p, &value);
                break;
            case CON_KIND_RANGE:
                ok = con_read_number(&p, &value) && value >= item->minimum &&
                     value <= item->maximum;
                break;
            case CON_KIND_BIT:
                ok = con_read_number(&p, &value) && (value == 0 || value == 1);
                break;
            case CON_KIND_KEYWORD:
                ok = item->keywords != nullptr && con_read_keyword(&p, item->keywords, &value);
                break;
            default:
                fatal(item->kind, CON_ARG_INTS, __builtin_return_address(0));
            }
            if (!ok || cmdarg_int_append(arg, value) == 0) {
                return false;
            }
        }
    }
    return con_rest_blank(p);
}

bool con_parse_bytes(const char *p, const ConByteDesc *desc, CmdArg *arg) {
    p = con_skip_blanks(p);
    u32 count = 0;
    while (count < desc->max_count && count < CMDARG_BYTES_MAX && con_hex(p[0])) {
        if (!con_hex(p[1])) {
            return false;  // a lone digit
        }
        cmdarg_byte_append(arg, static_cast<u8>((con_hex_value(p[0]) << 4) | con_hex_value(p[1])));
        p += 2;
        ++count;
    }
    return count >= desc->min_count && con_rest_blank(p);
}

bool con_parse_text(const char *p, const ConTextDesc *desc, CmdArg *arg) {
    p = con_skip_blanks(p);
    u32 length = 0;
    if (desc->char_class == CON_CLASS_ANY) {
        length = static_cast<u32>(std::strlen(p));
    } else {
        while (!con_blank(p[length])) {
            if (!con_in_class(p[length], desc->char_class)) {
                return false;
            }
            ++length;
        }
    }
    if (length < desc->min_length || length > desc->max_length || length > CMDARG_TEXT_MAX ||
        !con_rest_blank(p + length)) {
        return false;
    }
    std::memcpy(arg->u.text, p, length);
    arg->u.text[length] = '\0';
    return true;
}

bool con_read_u16_in(const char **p, u16 minimum, u16 maximum, u16 *out) {
    *p = con_skip_blanks(*p);
    s32 value = 0;
    if (!con_read_number(p, &value) || value < minimum || value > maximum) {
        return false;
    }
    *out = static_cast<u16>(value);
    return true;
}

bool con_parse_shorts(const char *p, const ConShortDesc *desc, CmdArg *arg) {
    u16 key = 0;
    if (!con_read_u16_in(&p, desc->minimum, desc->maximum, &key)) {
        return false;
    }
    cmdarg_short_set_key(arg, key);
    p = con_skip_blanks(p);
    u32 count = 0;
    while (count < desc->max_count && con_hex(*p)) {
        if (!con_hex(p[1]) || !con_hex(p[2]) || !con_hex(p[3])) {
            return false;
        }
        const u16 word = static_cast<u16>((con_hex_value(p[0]) << 12) | (con_hex_value(p[1]) << 8) |
                                          (con_hex_value(p[2]) << 4) | con_hex_value(p[3]));
        if (cmdarg_short_append(arg, word) == 0) {
            return false;
        }
        p += 4;
        ++count;
    }
    return count >= desc->min_count && con_rest_blank(p);
}

bool con_parse_pair(const char *p, const ConPairDesc *desc, CmdArg *arg) {
    u16 first = 0;
    u16 second = 0;
    if (!con_read_u16_in(&p, desc->minimum1, desc->maximum1, &first) ||
        !con_read_u16_in(&p, desc->minimum2, desc->maximum2, &second)) {
        return false;
    }
    p = con_skip_blanks(p);
    u32 length = 0;
    while (!con_blank(p[length])) {
        ++length;
    }
    if (length < desc->min_length || length > desc->max_length ||
        length > CMDARG_PAIR_TEXT_MAX || !con_rest_blank(p + length)) {
        return false;
    }
    cmdarg_pair_set_first(arg, first);
    cmdarg_pair_set_second(arg, second);
    cmdarg_pair_set_text(arg, p, length);
    return true;
}

// Whether the arguments at p parse under row, filling arg.
bool con_parse_row(const char *p, const ConSyntaxRow &row, CmdArg *arg) {
    if (row.desc == nullptr || row.type < CON_ARG_NONE || row.type > CON_ARG_LINE ||
        row.type == CON_ARG_WORDS) {
        fatal(row.id, row.type, __builtin_return_address(0));
    }
    cmdarg_init(arg, row.type);
    switch (row.type) {
    case CON_ARG_NONE:
        return con_rest_blank(p);
    case CON_ARG_INTS:
        return con_parse_ints(p, static_cast<const ConIntItem *>(row.desc), arg);
    case CON_ARG_BYTES:
        return con_parse_bytes(p, static_cast<const ConByteDesc *>(row.desc), arg);
    case CON_ARG_TEXT:
        return con_parse_text(p, static_cast<const ConTextDesc *>(row.desc), arg);
    case CON_ARG_SHORTS:
        return con_parse_shorts(p, static_cast<const ConShortDesc *>(row.desc), arg);
    case CON_ARG_PAIR:
        return con_parse_pair(p, static_cast<const ConPairDesc *>(row.desc), arg);
    default:  // CON_ARG_LINE
        return cmdarg_parse_line(arg, con_skip_blanks(p)) != 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing.

void con_tx_notify(u32 device_word);

// Waits for transmit room: the flag holds input and continuations back until the port has
// CON_TX_ROOM bytes free again.
void con_wait_for_room(PortHandle *port) {
    g_con.tx_wait = 1;
    port_notify_tx(port, CON_TX_ROOM, con_tx_notify);
}

// Writes as much of text as the port has room for, and only while it has CON_TX_ROOM bytes
// free: a port's own write may wait for room (a pipe waits below its wake threshold), and the
// console never does.
u32 con_write_some(PortHandle *port, const char *text, u32 length) {
    const u16 room = port_tx_space(port);
    if (room < CON_TX_ROOM) {
        return 0;
    }
    return port_write(port, text, static_cast<u16>(length < room ? length : room));
}

// Writes what the port takes of the queued output; true when none is left.
bool con_flush_queue(PortHandle *port) {
    if (g_con.out_length == 0) {
        return true;
    }
    const u32 written = con_write_some(port, g_con.out, g_con.out_length);
    std::memmove(g_con.out, g_con.out + written, g_con.out_length - written);
    g_con.out_length = static_cast<u16>(g_con.out_length - written);
    return g_con.out_length == 0;
}

// Writes the text to the port, or as much as it takes with the rest queued behind the
// transmit-wait flag: a peer that holds the line (XOFF, CTS) never blocks the PERS task.
// The handle is read once: the port may go at any time.
void con_port_write_all(const char *text, u32 length) {
    PortHandle *port = g_con.port;
    if (port == nullptr || length == 0) {
        return;
    }
    u32 written = 0;
    if (con_flush_queue(port)) {
        written = con_write_some(port, text, length);
    }
    if (written == length) {
        return;
    }
    const u32 rest = length - written;
    const u32 take = rest < CON_OUT_QUEUE - g_con.out_length ? rest : CON_OUT_QUEUE - g_con.out_length;
    std::memcpy(g_con.out + g_con.out_length, text + written, take);
    g_con.out_length = static_cast<u16>(g_con.out_length + take);
    if (take < rest) {
        evlog_record(CON_EVLOG_WRITE_DROPPED, __builtin_return_address(0), length,
                     written + take);
    }
    con_wait_for_room(port);
}

void con_tx_resume_call(void *) { con_resume(); }

void con_tx_call(void *) { task_run_when_idle(con_tx_resume_call, nullptr); }

void con_tx_notify(u32 device_word) { msg_post_call(TASK_PERS, con_tx_call); }

void con_continuation_call(void *payload) {
    ConContinuationCall call;
    std::memcpy(&call, payload, sizeof(call));
    if (call.function == nullptr) {
        fatal(call.code, 0, __builtin_return_address(0));
    }
    ConsoleCommandMessage *reply = cmdarg_reply_create(call.code);
    call.function(&reply->body, call.context);
    con_post_reply(reply);
}

// After a write: write what is queued, wait for transmit room, run a pending continuation, or
// take input again.
void con_resume(void) {
    PortHandle *port = g_con.port;
    if (port == nullptr) {
        return;
    }
    if (!con_flush_queue(port) || port_tx_space(port) < CON_TX_ROOM) {
        con_wait_for_room(port);
        return;
    }
    if (g_con.pending.function != nullptr) {
        const ConPending pending = g_con.pending;
        g_con.pending = ConPending{};
        const ConContinuationCall call = {pending.function, pending.context, pending.code};
        void *payload = msg_alloc_call(pending.task, con_continuation_call, sizeof(call));
        std::memcpy(payload, &call, sizeof(call));
        msg_post(pending.task);
        return;
    }
    if (g_con.tx_wait != 0) {
        g_con.tx_wait = 0;
        port_notify_rx(port, 1, 0, con_rx_notify);
    }
}

void con_write_status(u32 status) {
    u32 length = 0;
    char text[8];
    con_reply_status(status, &length, text);
    con_command_ended();
    con_port_write_all(text, length);
}

// ---------------------------------------------------------------------------------------------
// Reception.

enum class ConLineResult : u8 { NOTHING, PARSED, STATUS };

// The line editor over one block; the status to write goes to *status.
ConLineResult con_edit(const u8 *data, u32 length, ParsedCommand *parsed, u32 *status) {
    for (u32 i = 0; i < length; ++i) {
        const u8 b = data[i];
        switch (g_con.state) {
        case ConInputState::CLOSED:
            evlog_record(CON_EVLOG_CLOSED_INPUT, __builtin_return_address(0), length, 0);
            return ConLineResult::NOTHING;
        case ConInputState::BUSY:
            // A command runs: the input is dropped. A line (or Ctrl-C) interrupts a command
            // that can be, and every line dropped is counted for the event log.
            if (b == CON_CR || b == CON_CTRL_C) {
                if (g_con.interrupt != nullptr) {
                    const ConInterruptFn interrupt = g_con.interrupt;
                    g_con.interrupt = nullptr;
                    interrupt();
                }
                if (b == CON_CR) {
                    ++g_con.dropped_lines;
                }
            }
            break;
        case ConInputState::OVERFLOW:
            if (b == CON_CR) {
                g_con.state = ConInputState::BUSY;
                *status = CON_STATUS_FAILED;
                return ConLineResult::STATUS;
            }
            break;
        case ConInputState::COLLECTING:
            if (b == CON_CR) {
                if (g_con.line_count == 0) {
                    *status = CON_STATUS_OUTPUT;
                    return ConLineResult::STATUS;
                }
                g_con.line[g_con.line_count] = '\0';
                g_con.line_count = 0;
                g_con.state = ConInputState::BUSY;
                const int r = con_parse_line(g_con.line, parsed);
                if (r == CON_PARSE_OK) {
                    return ConLineResult::PARSED;
                }
                *status =
                    r == CON_PARSE_NOT_COMMAND ? CON_STATUS_NOT_COMMAND : CON_STATUS_NO_SYNTAX;
                return ConLineResult::STATUS;
            }
            if (g_con.line_count >= CON_LINE_MAX) {
                // The line is dropped; the rest of the block is skipped up to its CR, which
                // answers the long line, so the line after it keeps its own answer.
                g_con.line_count = 0;
                g_con.state = ConInputState::OVERFLOW;
                break;
            }
            if (b == CON_BACKSPACE) {
                if (g_con.line_count > 0) {
                    --g_con.line_count;
                }
            } else {
                g_con.line[g_con.line_count++] = static_cast<char>(b);
            }
            break;
        default:
            fatal(static_cast<u32>(g_con.state), 0, __builtin_return_address(0));
        }
    }
    return ConLineResult::NOTHING;
}

void con_handle_block(const u8 *data, u32 length) {
    ParsedCommand parsed;
    u32 status = 0;
    switch (con_edit(data, length, &parsed, &status)) {
    case ConLineResult::PARSED:
        if (g_dispatch == nullptr) {
            evlog_record(CON_EVLOG_NO_DISPATCHER, __builtin_return_address(0), parsed.id, 0);
            con_send_status(CON_STATUS_FAILED);
            break;
        }
        g_dispatch(&parsed);
        break;
    case ConLineResult::STATUS:
        con_send_status(status);
        break;
    default:
        break;
    }
}

void con_rx_call(void *payload) {
    u32 port = 0;
    std::memcpy(&port, payload, sizeof(port));
    if (g_con.tx_wait != 0 || g_con.port == nullptr || g_con.port_index == CON_NO_PORT) {
        return;
    }
    if (port != g_con.port_index) {
        // A notification posted before the console moved to another port.
        evlog_record(CON_EVLOG_OTHER_PORT, __builtin_return_address(0), port, g_con.port_index);
        return;
    }
    PortHandle *handle = g_con.port;
    u8 block[CON_READ_MAX];
    const u16 n = port_read(handle, block, static_cast<u16>(CON_READ_MAX));
    for (u16 i = 0; i < n; ++i) {
        if (block[i] == CON_POWER_DOWN) {
            sys_set_loader_port(static_cast<char>(portmgr_flag_code(port)));
            if (g_request_power_down != nullptr) {
                g_request_power_down();
            }
        }
    }
    con_handle_block(block, n);
    if (g_con.tx_wait == 0 && g_con.port != nullptr) {
        port_notify_rx(g_con.port, 1, 0, con_rx_notify);
    }
}

void con_rx_notify(u32 device_word) {
    void *payload = msg_alloc_call(TASK_PERS, con_rx_call, sizeof(u32));
    std::memcpy(payload, &device_word, sizeof(u32));
    msg_post(TASK_PERS);
}

// ---------------------------------------------------------------------------------------------
// The default reply writer.

void con_default_writer(ConsoleCommandMessage *reply) {
    const u32 status = reply->body.code;
    if (status == CON_STATUS_UNSET || status > CON_STATUS_C06) {
        fatal(status, reply->reply_to, __builtin_return_address(0));
    }
    if (g_con.port == nullptr) {
        evlog_record(CON_EVLOG_CLOSED_REPLY, __builtin_return_address(0), reply->reply_to, status);
        return;
    }
    if (status != CON_STATUS_OUTPUT) {
        // A refusal that says why (a handler's text with its status) shows the text on its own
        // line before the status string.
        if (reply->body.arg.tag == CMDARG_TAG_TEXT && reply->body.arg.u.text[0] != '\0') {
            u32 length = 0;
            con_format_reply(&reply->body, &length, g_con.reply_text);
            if (g_con.reply_text[length - 1] != CON_CR) {
                g_con.reply_text[length++] = CON_CR;
            }
            con_port_write_all(g_con.reply_text, length);
        }
        con_write_status(status);
        con_resume();
        return;
    }
    u32 length = 0;
    con_format_reply(&reply->body, &length, g_con.reply_text);
    if (reply->cont_function != nullptr) {
        if (g_con.pending.function != nullptr) {
            fatal(reply->reply_to, g_con.pending.code, __builtin_return_address(0));
        }
        g_con.pending = ConPending{reply->cont_task, reply->cont_function, reply->cont_context,
                                   reply->reply_to};
    } else {
        const bool ends_with_cr = length > 0 && g_con.reply_text[length - 1] == CON_CR;
        if ((length > 0 && !ends_with_cr) || (length == 0 && reply->last_part != 0)) {
            g_con.reply_text[length++] = CON_CR;
        }
        if (reply->last_part != 0) {
            g_con.reply_text[length++] = '-';
            con_command_ended();
        }
    }
    g_con.reply_text[length] = '\0';
    g_con.reply_length = static_cast<u16>(length);
    con_port_write_all(g_con.reply_text, length);
    con_resume();
}

// Appends what snprintf wrote at text + *length within the formatted limit.
void con_append(char *text, u32 *length, int n) {
    if (n < 0 || *length + static_cast<u32>(n) > CON_FORMAT_MAX) {
        fatal(*length, static_cast<u32>(n), __builtin_return_address(0));
    }
    *length += static_cast<u32>(n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The port manager's client operations.

namespace {

// Attach and detach come from the port manager's task; the console's state is the PERS task's
// alone, so both are carried out there, in the order they came.
void con_attach_call(void *payload) {
    PortHandle *handle = nullptr;
    std::memcpy(&handle, payload, sizeof handle);
    const u32 port = port_device_info(handle);
    g_con.port = handle;
    g_con.port_index = port;
    g_con.line_count = 0;
    g_con.reply_length = 0;
    g_con.state = ConInputState::COLLECTING;
    g_con.tx_wait = 0;
    g_con.pending = ConPending{};
    g_con.out_length = 0;
    g_con.dropped_lines = 0;
    g_con.interrupt = nullptr;
    g_con.hook = con_default_writer;
    if (board_unit_index() == 0) {
        con_port_write_all(CON_PROMPT, sizeof(CON_PROMPT) - 1);
    }
    if (g_con.tx_wait == 0) {
        port_notify_rx(handle, 1, 0, con_rx_notify);
    }
    sys_set_loader_port(static_cast<char>(portmgr_flag_code(port)));
}

void con_detach_call(void *payload) {
    PortHandle *handle = nullptr;
    std::memcpy(&handle, payload, sizeof handle);
    if (g_con.port != handle) {
        return;  // attached elsewhere meanwhile
    }
    g_con.port = nullptr;
    g_con.port_index = CON_NO_PORT;
    g_con.out_length = 0;  // what the port did not take goes with it
    g_con.tx_wait = 0;
}

void con_post_port_call(MsgCallFn fn, PortHandle *handle) {
    void *payload = msg_alloc_call(TASK_PERS, fn, sizeof handle);
    std::memcpy(payload, &handle, sizeof handle);
    msg_post(TASK_PERS);
}

}  // namespace

int con_port_attach(PortHandle *handle, u32 service) {
    portmgr_check_port(port_device_info(handle));
    con_post_port_call(con_attach_call, handle);
    return 0;
}

void con_port_detach(PortHandle *handle) { con_post_port_call(con_detach_call, handle); }

const PortClientOps CON_CLIENT_OPS = {con_port_attach, con_port_detach, nullptr, nullptr};

PortHandle *con_get_port(void) { return g_con.port; }

void con_write(const char *text, u32 length) {
    if (g_con.port_index == CON_NO_PORT) {
        return;
    }
    con_port_write_all(text, length);
}

// ---------------------------------------------------------------------------------------------
// Lines.

u32 con_id_of_number(u32 number) {
    for (const ConNumberRow *row = kConNumberTable; row->id != 0; ++row) {
        if (row->number == number) {
            return row->id;
        }
    }
    return 0;
}

u16 con_number_of_id(u32 id) {
    if (id == 0) {
        return 0;
    }
    for (const ConNumberRow *row = kConNumberTable; row->id != 0; ++row) {
        if (row->id == id) {
            return row->number;
        }
    }
    return 0;
}

int con_parse_line(const char *line, ParsedCommand *out) {
    out->id = 0;
    // The command number: decimal, optional sign, at most 16383, ended by a space or the end.
    const char *p = con_skip_blanks(line);
    const char *q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    u32 number = 0;
    u32 digits = 0;
    while (con_digit(*q)) {
        number = number > CON_NUMBER_MAX ? number : number * 10 + static_cast<u32>(*q - '0');
        ++digits;
        ++q;
    }
    if (digits > 0 && number <= CON_NUMBER_MAX && (*q == ' ' || *q == '\0')) {
        out->id = negative ? 0 : con_id_of_number(number);
        p = q;
    } else if (*p == '*') {
        out->id = CON_STAR_COMMAND;
        ++p;
    }
    if (out->id == 0) {
        return CON_PARSE_NOT_COMMAND;
    }
    for (const ConSyntaxRow *row = kConSyntaxTable; row->id != 0; ++row) {
        if (row->id == out->id && con_parse_row(p, *row, &out->arg)) {
            return CON_PARSE_OK;
        }
    }
    return CON_PARSE_NO_SYNTAX;
}

// ---------------------------------------------------------------------------------------------
// Replies.

void con_set_reply_hook(ConReplyHook hook) {
    g_con.hook = hook != nullptr ? hook : con_default_writer;
}

void con_set_dispatcher(ConDispatchFn fn) { g_dispatch = fn; }

void con_set_power_down_request(ConPowerDownFn fn) { g_request_power_down = fn; }

void con_set_interrupt(ConInterruptFn fn) {
    if (g_con.state == ConInputState::BUSY) {
        g_con.interrupt = fn;
    }
}

void con_post_reply(ConsoleCommandMessage *record) {
    msg_send(TASK_PERS, CON_MSG_REPLY, &record->head);
}

namespace {
// One requester other than the console: the replies that name it go to it, the console's own to
// the console's writer or hook. The console may run the same command meanwhile.
struct ConRoute {
    u8 origin;
    ConReplyHook hook;
};
ConRoute g_route{CON_ORIGIN_CONSOLE, nullptr};
}  // namespace

void con_route_replies(u8 origin, ConReplyHook hook) {
    g_route = hook != nullptr && origin != CON_ORIGIN_CONSOLE ? ConRoute{origin, hook}
                                                              : ConRoute{CON_ORIGIN_CONSOLE, nullptr};
}

void con_on_2400(TaskMessage *message) {
    if (message->length < sizeof(ConsoleCommandMessage)) {
        fatal(message->length, message->id, __builtin_return_address(0));
    }
    auto *reply = reinterpret_cast<ConsoleCommandMessage *>(message);
    if (reply->origin != CON_ORIGIN_CONSOLE) {
        if (g_route.hook != nullptr && reply->origin == g_route.origin) {
            g_route.hook(reply);
            return;
        }
        // Its requester has given up (its route timed out): the reply is nobody's.
        evlog_record_input(CON_EVLOG_UNROUTED_REPLY, __builtin_return_address(0), reply->origin,
                           reply->reply_to);
        return;
    }
    if (g_con.hook != nullptr && g_con.hook != con_default_writer) {
        g_con.hook(reply);
        return;
    }
    con_default_writer(reply);
}

void con_send_status(u32 status) {
    if (g_con.port == nullptr) {
        return;
    }
    con_write_status(status);
    con_resume();
}

void con_reply_status(u32 status, u32 *length, char *text) {
    if (status == CON_STATUS_OUTPUT) {
        std::memcpy(text, CON_PROMPT, sizeof(CON_PROMPT));
        *length = sizeof(CON_PROMPT) - 1;
        return;
    }
    if (status < CON_STATUS_NOT_COMMAND || status > CON_STATUS_C06) {
        fatal(status, 0, __builtin_return_address(0));
    }
    // "{C01}" for status 2 to "{C06}" for status 7, then the prompt.
    const char digit = static_cast<char>('0' + (status - 1));
    const char built[] = {'{', 'C', '0', digit, '}', '\r', '-', '\0'};
    std::memcpy(text, built, sizeof(built));
    *length = sizeof(built) - 1;
}

void con_format_reply(const ConsoleCommandBody *body, u32 *length, char *text) {
    const CmdArg *arg = &body->arg;
    const u32 room = CON_FORMAT_MAX + 1;
    u32 n = 0;
    switch (arg->tag) {
    case CMDARG_TAG_EMPTY:
        break;
    case CMDARG_TAG_INT:
        for (u32 i = 0; i < cmdarg_int_count(arg); ++i) {
            con_append(text, &n,
                       std::snprintf(text + n, room - n, " %ld\r",
                                     static_cast<long>(cmdarg_int_get(arg, i))));
        }
        break;
    case CMDARG_TAG_WORD:
        for (u32 i = 0; i < cmdarg_word_count(arg); ++i) {
            con_append(text, &n,
                       std::snprintf(text + n, room - n, " %lu\r",
                                     static_cast<unsigned long>(cmdarg_word_get(arg, i))));
        }
        break;
    case CMDARG_TAG_BYTE:
        for (u32 i = 0; i < cmdarg_byte_count(arg); ++i) {
            con_append(text, &n,
                       std::snprintf(text + n, room - n, "%02hhX", cmdarg_byte_get(arg, i)));
        }
        con_append(text, &n, std::snprintf(text + n, room - n, "\r"));
        break;
    case CMDARG_TAG_TEXT: {
        const char *s = arg->u.text;
        for (u32 i = 0; i <= CMDARG_TEXT_MAX && s[i] != '\0'; ++i) {
            if (s[i] == CON_CR && s[i + 1] == CON_LF) {
                continue;  // the LF that follows becomes the CR
            }
            if (n >= CON_FORMAT_MAX) {
                fatal(n, 0, __builtin_return_address(0));
            }
            text[n++] = s[i] == CON_LF ? CON_CR : s[i];
        }
        break;
    }
    default:
        fatal(arg->tag, body->code, __builtin_return_address(0));
    }
    text[n] = '\0';
    *length = n;
}

u32 sys_elapsed_us(u64 stamp) {
    const u64 now = sys_time_us();
    const u32 elapsed = static_cast<u32>(now) - static_cast<u32>(stamp);
    if (now <= stamp) {
        evlog_record(CON_EVLOG_CLOCK, __builtin_return_address(0), static_cast<u32>(now),
                     static_cast<u32>(stamp));
    }
    return elapsed;
}

// ---------------------------------------------------------------------------------------------
// For tests.

ConInputState con_input_state_for_tests(void) { return g_con.state; }
