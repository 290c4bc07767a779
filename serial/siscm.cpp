// serial/siscm.cpp: the command module's framing, dispatch and access control.
#include "serial/siscm.h"

#include <cstring>

#include "BaseLibrary/tea.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/siscm_internal.h"
#include "storage/config_db.h"

// Table order: every longer name before the shorter names that are its prefixes.
const SiscmCommandEntry SISCM_COMMAND_TABLE[SISCM_COMMANDS] = {
    {"varm", SISCM_CMD_VARM, 4, 8},  {"varh", SISCM_CMD_VARH, 8, 8},
    {"vaw", SISCM_CMD_VAW, 7, 519},  {"vac", SISCM_CMD_VAC, 5, 13},
    {"var", SISCM_CMD_VAR, 7, 7},    {"van", SISCM_CMD_VAN, 3, 3},
    {"vav", SISCM_CMD_VAV, 3, 3},    {"vaf", SISCM_CMD_VAF, 7, 7},
    {"cre", SISCM_CMD_CRE, 5, 69},   {"cs", SISCM_CMD_CS, 10, 10},
    {"rs", SISCM_CMD_RS, 2, 2},      {"ws", SISCM_CMD_WS, 8, 519},
    {"ld", SISCM_CMD_LD, 2, 2},      {"lp", SISCM_CMD_LP, 2, 2},
    {"te", SISCM_CMD_TE, 2, 2},      {"ar", SISCM_CMD_AR, 2, 519},
    {"st", SISCM_CMD_ST, 14, 519},   {"b", SISCM_CMD_B, 1, 1},
    {"e", SISCM_CMD_E, 1, 1},        {"a", SISCM_CMD_A, 1, 1},
    {"i", SISCM_CMD_I, 9, 9},        {"l", SISCM_CMD_L, 1, 1},
    {"r", SISCM_CMD_R, 3, 3},        {"x", SISCM_CMD_X, 15, 15},
    {"w", SISCM_CMD_W, 9, 519},      {"d", SISCM_CMD_D, 3, 3},
    {"p", SISCM_CMD_P, 3, 3},        {"g", SISCM_CMD_G, 9, 11},
    {"c", SISCM_CMD_C, 3, 11},       {"", 0, 0, 0},
};

const PortClientOps SISCM_PORT_OPS = {siscm_open, siscm_close, nullptr, nullptr};

namespace {

SiscmModule g_module{};
Timer *g_shutdown_timer = nullptr;

constexpr u32 kNoCode = 0;

bool needs_escape(u8 b) {
    return b == SISCM_CR || b == SISCM_DLE || b == SISCM_PROMPT || b == SISCM_LOADER;
}

void put(SiscmState *s, u32 *n, u8 b) {
    if (*n >= SISCM_TX_BYTES) {
        fatal(*n, SISCM_TX_BYTES, SYS_HERE());
    }
    s->tx[(*n)++] = b;
}
void put_escaped(SiscmState *s, u32 *n, u8 b) {
    if (needs_escape(b)) {
        put(s, n, SISCM_DLE);
    }
    put(s, n, b);
}
void put_hex(SiscmState *s, u32 *n, u8 b) {
    static const char kHex[] = "0123456789ABCDEF";
    put(s, n, static_cast<u8>(kHex[b >> 4]));
    put(s, n, static_cast<u8>(kHex[b & 15]));
}

void write_out(SiscmState *s, u32 n) {
    const u16 written = port_write(s->port, s->tx, static_cast<u16>(n));
    if (written != n) {
        evlog_record(SISCM_EVLOG_SHORT_WRITE, SYS_HERE(), written, n);
    }
}

void rx_posted(void *payload);
void rx_notified(u32 device_word) {
    void *p = msg_alloc_call(TASK_FS_CLIENT, rx_posted, sizeof device_word);
    std::memcpy(p, &device_word, sizeof device_word);
    msg_post(TASK_FS_CLIENT);
}
void enable_reception(SiscmState *s) { port_notify_rx(s->port, 1, 0, rx_notified); }

void store(SiscmState *s, u8 b) {
    if (s->rx_length >= SISCM_RX_BYTES) {
        siscm_set_result(SISCM_ERR_LONG);
        return;
    }
    s->rx[s->rx_length++] = b;
}

void line_end(SiscmState *s) {
    const u32 r = siscm_parse_and_dispatch(s);
    if (r != SISCM_BACKGROUND) {
        siscm_set_result(r);
        siscm_finish();
    }
}

void receive(SiscmState *s) {
    u8 b = 0;
    bool line_seen = false;
    while (!s->busy && g_module.state == s && port_rx_available(s->port) > 0) {
        if (port_read(s->port, &b, 1) != 1) {
            break;
        }
        if (s->escape_pending) {
            s->escape_pending = 0;
            store(s, b);
        } else if (b == SISCM_DLE) {
            s->escape_pending = 1;
        } else if (b == SISCM_LOADER) {
            sys_set_restart_reason(0);
            sys_set_loader_port(static_cast<char>(portmgr_flag_code(portmgr_find_port(s->port))));
            if (g_module.ops.request_shutdown != nullptr) {
                g_module.ops.request_shutdown();
            }
        } else if (b == SISCM_CR) {
            line_seen = true;
            line_end(s);
            break;  // siscm_finish re-arms reception for what follows the line
        } else {
            store(s, b);
        }
    }
    // siscm_finish enables reception after every line; a partial line waits for more.
    if (g_module.state == s && !s->busy && !line_seen) {
        enable_reception(s);
    }
}

void rx_posted(void *payload) {
    u32 port = 0;
    std::memcpy(&port, payload, sizeof port);
    SiscmState *s = g_module.state;
    if (s == nullptr || port >= PORTMGR_PORTS || portmgr_port_handle(port) != s->port) {
        return;
    }
    receive(s);
}

void start_posted(void *payload) {
    PortHandle *handle = nullptr;
    std::memcpy(&handle, payload, sizeof handle);
    SiscmState *s = g_module.state;
    if (s == nullptr || s->port != handle) {
        return;
    }
    // The first prompt tells the peer that the module listens.
    s->tx[0] = SISCM_PROMPT;
    write_out(s, 1);
    enable_reception(s);
}

void close_posted(void *payload) {
    SiscmState *s = nullptr;
    std::memcpy(&s, payload, sizeof s);
    if (s == nullptr) {
        return;
    }
    siscm_release_handles(s->cursor);
    mem_free(s->cursor);
    mem_free(s);
}

void shutdown_posted(void *) {
    if (g_module.ops.request_shutdown != nullptr) {
        g_module.ops.request_shutdown();
    }
}
void shutdown_expired(void) { msg_post_call(TASK_FS_CLIENT, shutdown_posted); }

// The power-down after a wrong access answer: 250 ms after the status reply has been sent.
bool g_shutdown_pending = false;
void reply_sent(u32) {
    if (g_shutdown_timer == nullptr) {
        g_shutdown_timer = tmr_create_callback(shutdown_expired);
    }
    tmr_start(g_shutdown_timer, SISCM_SHUTDOWN_DELAY_MS);
}

u8 hex_value(u8 c) {
    if (c >= '0' && c <= '9') {
        return static_cast<u8>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<u8>(c - 'A' + 10);
    }
    return 0xFF;
}

const SiscmCommandEntry *find_by_name(const u8 *line, u32 length) {
    for (const SiscmCommandEntry &e : SISCM_COMMAND_TABLE) {
        const u32 n = static_cast<u32>(std::strlen(e.name));
        if (n == 0) {
            break;
        }
        if (length >= n && std::memcmp(line, e.name, n) == 0) {
            return &e;
        }
    }
    return nullptr;
}
const SiscmCommandEntry *find_by_code(u8 code) {
    for (const SiscmCommandEntry &e : SISCM_COMMAND_TABLE) {
        if (e.code != kNoCode && e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

bool open_command(const SiscmState *s, u8 code) {
    switch (code) {
    case SISCM_CMD_D:
    case SISCM_CMD_LD:
    case SISCM_CMD_P:
    case SISCM_CMD_AR:
    case SISCM_CMD_LP:
        return true;
    case SISCM_CMD_R:
        return s->param_count >= 1 && s->rx[1] == 0;
    default:
        return false;
    }
}

// The challenge value: the time word enciphered under the access key with the identity as its
// second half, so that it changes with every challenge and says nothing of the key by itself.
u32 challenge_value(u32 time, u32 identity) {
    u32 block[2] = {time, ~identity};
    crypto_tea_encipher(block, g_module.key);
    return block[0] ^ block[1];
}

u32 send_challenge(SiscmState *s) {
    const u32 time = static_cast<u32>(sys_time_us());
    const u32 identity = db_unit_identity_word();
    const u32 value = challenge_value(time, identity);
    char text[29];
    static const char kHex[] = "0123456789ABCDEF";
    u32 n = 0;
    text[n++] = 'a';
    text[n++] = 'c';
    for (u32 word : {value, 0x01000000u, identity, time}) {
        const u32 digits = word == 0x01000000u ? 2 : 8;
        for (u32 i = 0; i < digits; ++i) {
            text[n++] = kHex[(word >> (28 - 4 * i)) & 15];
        }
    }
    g_module.challenge_time = time;
    g_module.challenge_identity = identity;
    g_module.challenge_pending = 1;
    siscm_send_reply(s, SISCM_REPLY_CHALLENGE, n, reinterpret_cast<const u8 *>(text));
    return SISCM_OK;
}

}  // namespace

SiscmModule &siscm_module(void) { return g_module; }

int siscm_open(PortHandle *handle, u32 service) {
    (void)service;
    if (g_module.state != nullptr) {
        return 0;  // one instance: the first one stays
    }
    auto *s = static_cast<SiscmState *>(mem_calloc(1, sizeof(SiscmState)));
    auto *c = static_cast<SiscmCursor *>(mem_calloc(1, sizeof(SiscmCursor)));
    c->database = 1;
    c->end = 1;
    s->port = handle;
    s->cursor = c;
    s->transfer_seq = 1;
    s->write_seq = 1;
    const u32 port = portmgr_find_port(handle);
    s->open_port = (port == PORTMGR_PORT_GROUP_FIRST || port == PORTMGR_PORT_GROUP_LAST) ? 1 : 0;
    g_module.state = s;
    g_module.sum_failures = 0;
    void *p = msg_alloc_call(TASK_FS_CLIENT, start_posted, sizeof handle);
    std::memcpy(p, &handle, sizeof handle);
    msg_post(TASK_FS_CLIENT);
    return 0;
}

void siscm_close(PortHandle *handle) {
    SiscmState *s = g_module.state;
    if (s == nullptr || s->port != handle) {
        return;
    }
    port_cancel_rx_notify(handle);
    g_module.state = nullptr;
    // Access ends with the port: the next programming session starts with a challenge.
    g_module.granted = 0;
    g_module.challenge_pending = 0;
    // The state is freed in FS_CLIENT, after any call of the module posted before.
    void *p = msg_alloc_call(TASK_FS_CLIENT, close_posted, sizeof s);
    std::memcpy(p, &s, sizeof s);
    msg_post(TASK_FS_CLIENT);
}

u32 siscm_parse_line(u8 *line, u32 length, u8 *code, u8 *byte_form, u32 *param_count) {
    const SiscmCommandEntry *e = nullptr;
    *byte_form = 0;
    if (length == 0) {
        return SISCM_ERR_UNKNOWN;
    }
    if (line[0] < 0x80) {
        e = find_by_name(line, length);
    } else {
        e = find_by_code(line[0]);
        *byte_form = 1;
    }
    if (e == nullptr) {
        return SISCM_ERR_UNKNOWN;
    }
    const u32 name = static_cast<u32>(std::strlen(e->name));
    if (*byte_form == 0) {
        if (length < e->min_length) {
            return SISCM_ERR_SHORT;
        }
        if (length > e->max_length) {
            return SISCM_ERR_LONG;
        }
        if ((length - name) % 2 != 0) {
            return SISCM_ERR_SHORT;
        }
        u32 n = 0;
        for (u32 i = name; i < length; i += 2) {
            const u8 hi = hex_value(line[i]);
            const u8 lo = hex_value(line[i + 1]);
            if (hi > 15 || lo > 15) {
                return SISCM_ERR_SHORT;
            }
            line[1 + n++] = static_cast<u8>(hi << 4 | lo);
        }
        line[0] = static_cast<u8>(e->code);
        *param_count = n;
    } else {
        const u32 low = (e->min_length - name) / 2 + 1;
        const u32 high = (e->max_length - name) / 2 + 1;
        if (length < low) {
            return SISCM_ERR_SHORT;
        }
        if (length > high) {
            return SISCM_ERR_LONG;
        }
        *param_count = length - 1;
    }
    *code = static_cast<u8>(e->code);
    return SISCM_OK;
}

u32 siscm_parse_and_dispatch(SiscmState *s) {
    s->byte_form = 0;
    s->busy = 1;
    if (s->rx_length == 0) {
        return s->pending_result;
    }
    u8 code = 0;
    u32 params = 0;
    const u32 r = siscm_parse_line(s->rx, s->rx_length, &code, &s->byte_form, &params);
    if (r != SISCM_OK) {
        return r;
    }
    s->param_count = params;
    if (!(g_module.granted || !g_module.enforced || open_command(s, code) || s->open_port)) {
        return send_challenge(s);
    }
    if (code == SISCM_CMD_AR) {
        return siscm_access_answer(s);
    }
    return siscm_run_command(s, code);
}

u32 siscm_access_answer(SiscmState *s) {
    g_module.granted = 0;
    u32 result = SISCM_ERR_ACCESS;
    if (g_module.challenge_pending && s->param_count >= 8) {
        g_module.challenge_pending = 0;
        u32 block[2] = {g_module.challenge_time, g_module.challenge_identity};
        crypto_tea_encipher(block, g_module.key);
        u8 expected[8];
        be32_put(expected, block[0]);
        be32_put(expected + 4, block[1]);
        if (std::memcmp(expected, s->rx + 1, 8) == 0) {
            g_module.granted = 1;
            result = SISCM_OK;
        }
    } else {
        g_module.challenge_pending = 0;
    }
    if (result != SISCM_OK) {
        g_shutdown_pending = true;  // armed once the status reply has left the port
    }
    return result;
}

void siscm_send_reply(SiscmState *s, u8 kind, u32 length, const u8 *data) {
    if (needs_escape(kind)) {
        fatal(kind, length, SYS_HERE());
    }
    u32 n = 0;
    u8 sum = 0;
    if (s->byte_form) {
        put(s, &n, kind);
        sum = kind;
        for (u32 i = 0; i < length; ++i) {
            put_escaped(s, &n, data[i]);
            sum = static_cast<u8>(sum + data[i]);
        }
        if (kind != SISCM_REPLY_DATA_NOSUM && kind != SISCM_REPLY_CHALLENGE) {
            put_escaped(s, &n, static_cast<u8>(-sum));
        }
    } else {
        const bool raw = kind == SISCM_REPLY_STATUS || kind == SISCM_REPLY_STATUS_EXT ||
                         kind == SISCM_REPLY_CHALLENGE;
        for (u32 i = 0; i < length; ++i) {
            if (raw) {
                put_escaped(s, &n, data[i]);
            } else {
                put_hex(s, &n, data[i]);
            }
            sum = static_cast<u8>(sum + data[i]);
        }
        if (!raw && kind != SISCM_REPLY_DATA_NOSUM) {
            put_hex(s, &n, static_cast<u8>(-sum));
        }
    }
    put(s, &n, SISCM_CR);
    s->reply_sent = 1;
    write_out(s, n);
}

void siscm_set_result(u32 code) {
    SiscmState *s = g_module.state;
    if (s != nullptr && s->pending_result == 0) {
        s->pending_result = code;
    }
}

void siscm_finish(void) {
    SiscmState *s = g_module.state;
    if (s == nullptr) {
        return;
    }
    const u32 r = s->pending_result;
    if (r != 0) {
        u8 data[3 + SISCM_REPLY_DATA_BYTES];
        u32 n = 0;
        const bool ext = g_module.extended != 0;
        if (s->byte_form) {
            data[n++] = static_cast<u8>(r);
            if (ext) {
                data[n++] = s->reply_count;
                std::memcpy(data + n, s->reply_data, s->reply_count);
                n += s->reply_count;
            }
        } else {
            data[n++] = '{';
            data[n++] = ext ? 'E' : 'C';
            data[n++] = static_cast<u8>('0' + (r / 10) % 10);
            data[n++] = static_cast<u8>('0' + r % 10);
            if (ext) {
                data[n++] = '-';
                const u32 room = SISCM_REPLY_DATA_BYTES - 6;
                const u32 k = s->reply_count < room ? s->reply_count : room;
                std::memcpy(data + n, s->reply_data, k);
                n += k;
            }
            data[n++] = '}';
        }
        if (n > SISCM_REPLY_DATA_BYTES) {
            n = SISCM_REPLY_DATA_BYTES;
        }
        siscm_send_reply(s, ext ? SISCM_REPLY_STATUS_EXT : SISCM_REPLY_STATUS, n, data);
    }
    s->tx[0] = SISCM_PROMPT;
    write_out(s, 1);
    if (g_shutdown_pending) {
        g_shutdown_pending = false;
        port_notify_tx(s->port, PORT_LEVEL_REFERENCE, reply_sent);
    }
    s->pending_result = 0;
    s->reply_count = 0;
    s->reply_sent = 0;
    s->rx_length = 0;
    s->param_count = 0;
    s->escape_pending = 0;
    s->busy = 0;
    enable_reception(s);
}

bool siscm_line_sum_ok(const u8 *data, u32 count, u8 sum) {
    u8 total = 0;
    for (u32 i = 0; i < count; ++i) {
        total = static_cast<u8>(total + data[i]);
    }
    if (static_cast<u8>(-total) == sum) {
        g_module.sum_failures = 0;
        return true;
    }
    // A noisy line may fail any number of times: each failure is answered, and a long run is
    // recorded once.
    if (++g_module.sum_failures == 51) {
        evlog_record_input(SISCM_EVLOG_SUM_FAILURES, SYS_HERE(), g_module.sum_failures, 0);
    }
    return false;
}

void siscm_set_access_control(bool enforced) { g_module.enforced = enforced ? 1 : 0; }
void siscm_set_access_key(const u8 key[SISCM_ACCESS_KEY_BYTES]) {
    for (u32 i = 0; i < 4; ++i) {
        g_module.key[i] = be32_get(key + 4 * i);
    }
}
void siscm_set_locked(bool locked) { g_module.locked = locked ? 1 : 0; }
void siscm_set_ops(const SiscmOps &ops) { g_module.ops = ops; }
SiscmState *siscm_state(void) { return g_module.state; }
bool siscm_access_granted(void) { return g_module.granted != 0; }
