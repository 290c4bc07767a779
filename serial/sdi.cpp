// serial/sdi.cpp: the serial data interface's frames, settings, commands and lifecycle.
#include "serial/sdi.h"

#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/rf_band.h"
#include "runtime/task.h"
#include "serial/sci_calls.h"
#include "serial/sci_frame.h"
#include "serial/sdi_internal.h"

namespace {

SdiState g;
SdiOps g_ops_none{};
const SdiOps *g_ops = &g_ops_none;
SdiWriteFn g_writer = nullptr;
SdiReportView g_view;

constexpr u32 ADDRESS_MAX = 12;
constexpr u32 STORED_MAX = 64;

// CP messages.
constexpr MessageId CP_SDI_LEVEL = 0x180D;
constexpr MessageId CP_SDI_TONE_A = 0x180E;
constexpr MessageId CP_SDI_TONE_B = 0x180F;
constexpr MessageId CP_SDI_SIGNALLING = 0x1810;
constexpr MessageId CP_SDI_CODE_C = 0x1811;
constexpr MessageId CP_SDI_CODE_D = 0x1812;
constexpr MessageId CP_SDI_ADDRESS = 0x1814;
constexpr MessageId CP_SDI_J = 0x1832;
// PERS messages.
constexpr MessageId PERS_SDI_2844 = 0x2844;
constexpr MessageId PERS_SDI_2845 = 0x2845;
constexpr MessageId PERS_SDI_2846 = 0x2846;
constexpr MessageId PERS_SDI_2847 = 0x2847;
constexpr MessageId PERS_SDI_2848 = 0x2848;
constexpr MessageId PERS_SDI_2849 = 0x2849;
constexpr MessageId PERS_SDI_NODE = 0x1C80;

constexpr u32 UI_EVENT_SDI = 16;

void write_bytes(const u8 *bytes, u32 count) {
    if (g_writer != nullptr) {
        g_writer(bytes, count);
        return;
    }
    sci_write_raw(g.context, bytes, static_cast<u16>(count));
}

void write_terminator(void) {
    if (g_writer != nullptr) {
        const u8 cr = '\r';
        g_writer(&cr, 1);
        return;
    }
    sci_send_terminator(g.context);
}

u8 hex_digit(u32 v) { return static_cast<u8>(v < 10 ? '0' + v : 'A' + v - 10); }

int hex_value(u8 c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

void pers_node_message(MessageId id) {
    const u8 node[4] = {3, 1, 3, 1};
    sdi_send_message(TASK_PERS, id, node, sizeof node);
}

void cp_value(MessageId id, u32 value) { sdi_send_message(TASK_CP, id, &value, sizeof value); }

void post_ui_event(u32 event, u32 value) {
    if (g_ops->post_ui_event != nullptr) {
        g_ops->post_ui_event(event, value);
    }
}

void retune(u32 mode, u32 frequency) {
    if (g_ops->retune != nullptr) {
        g_ops->retune(mode, frequency);
    }
}

// ---- The commands.

bool tone_valid(u32 v) { return v == 0 || (v >= 670 && v <= 2541); }

// A and B: nothing is applied when the answer is 3.
u32 cmd_tone(u8 ident, const u8 *p) {
    SdiSettings *s = g.settings;
    if (s->tones_allowed == 0) {
        return SDI_ERR_REFUSED;
    }
    u32 v = 0;
    if (!sdi_parse_dec(p, 4, &v) || !tone_valid(v)) {
        return SDI_ERR_PARAM;
    }
    if (ident == 'A') {
        pers_node_message(PERS_SDI_2846);
        s->tone_a = v;
        cp_value(CP_SDI_TONE_A, v);
    } else {
        s->tone_b = v;
        cp_value(CP_SDI_TONE_B, v);
    }
    return SDI_OK;
}

u32 parse_octal3(const u8 *p, u32 *out) {
    u32 v = 0;
    for (u32 i = 0; i < 3; ++i) {
        if (p[i] < '0' || p[i] > '7') {
            return 0;
        }
        v = v * 8 + (p[i] - '0');
    }
    *out = v;
    return 1;
}

u32 cmd_code(u8 ident, const u8 *p) {
    SdiSettings *s = g.settings;
    u32 v = 0;
    if (!parse_octal3(p, &v)) {
        return SDI_ERR_PARAM;
    }
    if (s->codes_allowed == 0) {
        return SDI_ERR_REFUSED;
    }
    if (ident == 'C') {
        pers_node_message(PERS_SDI_2846);
        s->code_c = v;
        cp_value(CP_SDI_CODE_C, v);
    } else {
        s->code_d = v;
        cp_value(CP_SDI_CODE_D, v);
    }
    return SDI_OK;
}

void sdi_stop(void) {
    pers_node_message(PERS_SDI_2846);
    pers_node_message(PERS_SDI_2845);
    pers_node_message(PERS_SDI_2849);
    post_ui_event(UI_EVENT_SDI, 1);
    if (g_ops->post_data_event != nullptr && g.settings != nullptr) {
        g_ops->post_data_event(g.settings->request_id, 4, 1, 0);
    }
    g.extended_query = 0;
    sdi_query_stop();
    sdi_free();
    g.enabled = 0;
}

u32 cmd_transparent(const u8 *p) {
    if (g.context == nullptr || g.context->transparent == 0 || p[0] != 'F') {
        return SDI_ERR_REFUSED;
    }
    (void)sci_cmd_transparent(g.context, 1, reinterpret_cast<const char *>(p + 1));
    return SDI_OK;
}

u32 cmd_channel_mode(const u8 *p) {
    SdiSettings *s = g.settings;
    if (p[0] < '1' || p[0] > '3') {
        return SDI_ERR_PARAM;
    }
    s->channel_mode = static_cast<u32>(p[0] - '1');
    retune(s->channel_mode, s->rx_freq);
    return SDI_OK;
}

// I: nothing is applied when the answer is 3.
u32 cmd_signalling(const u8 *p) {
    static const u32 kValues[7] = {20, 33, 40, 50, 60, 70, 100};
    SdiSettings *s = g.settings;
    if (s->sig_allowed == 0) {
        return SDI_ERR_REFUSED;
    }
    u32 d1 = 0;
    u32 d2 = 0;
    u32 d3 = 0;
    if (!sdi_parse_dec(p, 1, &d1) || !sdi_parse_dec(p + 1, 1, &d2) || !sdi_parse_dec(p + 2, 1, &d3) ||
        d1 > 8 || d2 < 1 || d2 > 7 || d3 < 5 || d3 > 8) {
        return SDI_ERR_PARAM;
    }
    s->digit_len = d3;
    const u32 body[3] = {d1, kValues[d2 - 1], d3};
    sdi_send_message(TASK_CP, CP_SDI_SIGNALLING, body, sizeof body);
    return SDI_OK;
}

u32 cmd_j(const u8 *p) {
    u32 v = 0;
    if (!sdi_parse_dec(p, 3, &v) || v > 255) {
        return SDI_ERR_PARAM;
    }
    g.settings->j = v;
    const u8 body[8] = {static_cast<u8>(v), 255, 0, 0, 0, 0, 0, 0};
    sdi_send_message(TASK_CP, CP_SDI_J, body, sizeof body);
    return SDI_OK;
}

u32 cmd_k(const u8 *p) {
    if ((p[0] != 'N' && p[0] != 'R') || p[1] < '1' || p[1] > '3') {
        return SDI_ERR_PARAM;
    }
    SdiSettings *s = g.settings;
    s->k_flag = p[0] == 'R' ? 1 : 0;
    s->k_mode = static_cast<u32>(p[1] - '1');
    if (g_ops->post_k_mode != nullptr) {
        g_ops->post_k_mode(s->k_flag, s->k_mode);
    }
    return SDI_OK;
}

u32 cmd_m(const u8 *p) {
    if (p[0] != 'E' && p[0] != 'D') {
        return SDI_ERR_PARAM;
    }
    g.settings->m = p[0] == 'E' ? 0 : 3;
    if (g_ops->post_rxmode != nullptr) {
        g_ops->post_rxmode(g.settings->m);
    }
    return SDI_OK;
}

bool address_char(u8 c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-' || c == 'V'; }

// The address message carries the flag byte and the address text itself (12 characters and the
// terminator), so no pointer into the interface's records crosses the task boundary.
struct AddressBody {
    u8 flag;
    char text[ADDRESS_MAX + 1];
};

u32 cmd_n(u32 length, const u8 *p) {
    SdiSettings *s = g.settings;
    if (p[0] < '0' || p[0] > '3' || s->sig_allowed == 0) {
        return SDI_ERR_REFUSED;
    }
    const u32 digit = static_cast<u32>(p[0] - '0');
    s->n_digit = digit;
    AddressBody body{};
    if (digit == 0 && length == 1) {
        sdi_send_message(TASK_CP, CP_SDI_ADDRESS, &body, sizeof body);
        return SDI_OK;
    }
    if (length < 6 || length > 9) {
        return SDI_ERR_PARAM;
    }
    for (u32 i = 1; i < length; ++i) {
        if (!address_char(p[i])) {
            return SDI_ERR_PARAM;
        }
    }
    const u32 n = length - 1;
    std::memcpy(g.address, p + 1, n);
    g.address[n] = 0;
    body.flag = digit != 0 ? 1 : 0;
    std::memcpy(body.text, g.address, n + 1);
    sdi_send_message(TASK_CP, CP_SDI_ADDRESS, &body, sizeof body);
    return SDI_OK;
}

u32 cmd_p(const u8 *p) {
    u32 v = 0;
    if (!sdi_parse_dec(p, 1, &v) || v < 1 || v > 5) {
        return SDI_ERR_PARAM;
    }
    g.settings->p = v;
    u8 body[8] = {};
    std::memcpy(body, &v, sizeof v);
    body[4] = 1;
    sdi_send_message(TASK_CP, CP_SDI_LEVEL, body, sizeof body);
    return SDI_OK;
}

u32 cmd_q(const u8 *p) {
    if (p == nullptr) {
        evlog_record_input(SDI_EVLOG_NO_PARAMS, SYS_HERE(), 0, 0);
        return SDI_ERR_PARAM;
    }
    if (p[0] == 'P') {
        const u8 answer = g.settings->rx_set != 0 ? 'P' : 'D';
        sdi_send_frame('Q', 1, &answer);
        return SDI_OK;
    }
    if (p[0] == 'B') {
        sdi_send_frame('Q', 0, nullptr);  // the stored frame is always empty
        return SDI_OK;
    }
    return SDI_ERR_PARAM;
}

// R and T: 3 when not a number or outside every band, 7 outside the band's ranges.
u32 parse_frequency(u32 length, const u8 *p, u32 *f) {
    if (!sdi_parse_dec(p, length, f)) {
        return SDI_ERR_PARAM;
    }
    if (rf_band_find(*f) == RF_BAND_NONE) {
        return SDI_ERR_PARAM;
    }
    return SDI_OK;
}

u32 cmd_r(u32 length, const u8 *p) {
    u32 f = 0;
    u32 r = parse_frequency(length, p, &f);
    if (r != SDI_OK) {
        return r;
    }
    if (rf_band_rx_freq_ok(f) == 0) {
        return SDI_ERR_RANGE;
    }
    SdiSettings *s = g.settings;
    s->rx_freq = f;
    retune(s->channel_mode, f);
    s->rx_set = 1;
    return SDI_OK;
}

u32 cmd_t(u32 length, const u8 *p) {
    u32 f = 0;
    u32 r = parse_frequency(length, p, &f);
    if (r != SDI_OK) {
        return r;
    }
    if (rf_band_tx_freq_ok(f) == 0) {
        return SDI_ERR_RANGE;
    }
    SdiSettings *s = g.settings;
    if (s->channel_mode != 0 && g_ops->narrowband_only != nullptr && g_ops->narrowband_only(f) != 0) {
        s->channel_mode = 0;
        retune(0, s->rx_freq);
    }
    s->tx_freq = f;
    s->tx_set = 1;
    return SDI_OK;
}

u32 cmd_s(u32 length, const u8 *p) {
    const char *text = reinterpret_cast<const char *>(p + 1);
    if (sci_check_dial_text(0, text, length - 1) == 0) {
        return SDI_ERR_PARAM;
    }
    sci_post_dial(text, length - 1, 0);
    return SDI_OK;
}

struct SdiCommandEntry {
    u8 ident;
    u32 min;
    u32 max;
};

constexpr SdiCommandEntry kCommands[19] = {
    {'A', 4, 4}, {'B', 4, 4}, {'C', 3, 3}, {'D', 3, 3}, {'E', 0, 0}, {'F', 2, 2}, {'H', 1, 1},
    {'I', 3, 3}, {'J', 3, 3}, {'K', 2, 2}, {'M', 1, 1}, {'N', 1, 9}, {'P', 1, 1}, {'Q', 1, 1},
    {'R', 8, 9}, {'S', 2, 33}, {'T', 8, 9}, {'U', 0, 99}, {'Z', 0, 0},
};

u32 run_command(u8 ident, u32 length, const u8 *p) {
    switch (ident) {
    case 'A':
    case 'B': return cmd_tone(ident, p);
    case 'C':
    case 'D': return cmd_code(ident, p);
    case 'E': sdi_stop(); return SDI_OK;
    case 'F': return cmd_transparent(p);
    case 'H': return cmd_channel_mode(p);
    case 'I': return cmd_signalling(p);
    case 'J': return cmd_j(p);
    case 'K': return cmd_k(p);
    case 'M': return cmd_m(p);
    case 'N': return cmd_n(length, p);
    case 'P': return cmd_p(p);
    case 'Q': return cmd_q(length != 0 ? p : nullptr);
    case 'R': return cmd_r(length, p);
    case 'S': return cmd_s(length, p);
    case 'T': return cmd_t(length, p);
    case 'U': return sdi_query_dispatch(length, p);
    default: return SDI_ERR_IDENT;  // 'Z'
    }
}

void reset_settings(SdiSettings *s) {
    *s = SdiSettings{};
    s->digit_len = 8;
    s->tones_allowed = 1;
    s->codes_allowed = 1;
    s->sig_allowed = 1;
    s->extended = g_ops->extended_flag != nullptr ? static_cast<u8>(g_ops->extended_flag() != 0) : 0;
}

void post_node_message(void) {
    struct {
        u8 node[4];
        u32 zero1;
        u8 zero2;
        u32 four;
        u32 zero3;
    } body{};
    body.node[0] = 4;
    body.node[1] = 1;
    body.node[2] = board_local_platform();
    body.node[3] = board_local_sub_id();
    body.four = 4;
    sdi_send_message(TASK_PERS, PERS_SDI_NODE, &body, 20);
}


}  // namespace

SdiState &sdi_state(void) { return g; }
const SdiOps &sdi_ops(void) { return *g_ops; }
void sdi_set_ops(const SdiOps *ops) { g_ops = ops != nullptr ? ops : &g_ops_none; }

u32 sdi_parse_dec(const u8 *p, u32 count, u32 *out) {
    u32 v = 0;
    for (u32 i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return 0;
        }
        v = v * 10 + (p[i] - '0');
    }
    *out = v;
    return 1;
}

u32 sdi_parse_hex(const u8 *p, u32 count, u32 *out) {
    u32 v = 0;
    for (u32 i = 0; i < count; ++i) {
        const int d = hex_value(p[i]);
        if (d < 0) {
            return 0;
        }
        v = v * 16 + static_cast<u32>(d);
    }
    *out = v;
    return 1;
}

void sdi_send_message(u32 task, MessageId id, const void *body, u32 body_length) {
    const u32 length = static_cast<u32>(sizeof(TaskMessage)) + ((body_length + 3) & ~3u);
    auto *m = static_cast<TaskMessage *>(mem_calloc(1, length < 12 ? 12 : length));
    m->length = static_cast<u16>(length < 12 ? 12 : length);
    m->kind = MSG_KIND_BUILT;
    std::memcpy(msg_body(m), body, body_length);
    msg_send(task, id, m);
}

u32 sdi_is_active(void) { return (g.enabled != 0 && g.context != nullptr) || g.test_active != 0 ? 1 : 0; }

void sdi_send_frame(u8 ident, u16 length, const u8 *data) {
    if (sdi_is_active() == 0 || g.enabled == 0) {
        return;
    }
    if (length > 255) {
        length = 255;
    }
    u8 frame[255 + 5];
    frame[0] = ident;
    frame[1] = hex_digit(length >> 4);
    frame[2] = hex_digit(length & 0xF);
    if (length != 0) {
        std::memcpy(frame + 3, data, length);
    }
    u8 sum = 0;
    for (u32 i = 0; i < 3u + length; ++i) {
        sum = static_cast<u8>(sum + frame[i]);
    }
    const u8 check = static_cast<u8>(-sum);
    frame[3 + length] = hex_digit(check >> 4);
    frame[4 + length] = hex_digit(check & 0xF);
    write_bytes(frame, 5u + length);
    write_terminator();
}

void sdi_send_ack(u8 ident) { sdi_send_frame('+', 1, &ident); }

void sdi_send_nak(u8 ident, u32 code) {
    const u8 p[3] = {static_cast<u8>('0' + (code / 10) % 10), static_cast<u8>('0' + code % 10), ident};
    sdi_send_frame('-', 3, p);
}

u32 sdi_dispatch_frame(u16 length, const char *text) {
    const u8 *frame = reinterpret_cast<const u8 *>(text);
    if (length == 0) {
        return SDI_ERR_CHECKSUM;
    }
    const u8 ident = frame[0];
    u32 result = SDI_OK;
    const SdiCommandEntry *row = nullptr;
    u32 given = 0;
    if (length < 3 || !sdi_parse_hex(frame + length - 2, 2, &given)) {
        result = SDI_ERR_CHECKSUM;
    } else {
        u8 sum = 0;
        for (u32 i = 0; i < length - 2u; ++i) {
            sum = static_cast<u8>(sum + frame[i]);
        }
        if (static_cast<u8>(-sum) != given) {
            result = SDI_ERR_CHECKSUM;
        }
    }
    if (result == SDI_OK) {
        for (const SdiCommandEntry &e : kCommands) {
            if (e.ident == ident) {
                row = &e;
                break;
            }
        }
        if (row == nullptr) {
            result = SDI_ERR_IDENT;
        }
    }
    u32 l = 0;
    if (result == SDI_OK) {
        if (length < 5 || !sdi_parse_hex(frame + 1, 2, &l) || l != length - 5u || l < row->min ||
            l > row->max) {
            result = SDI_ERR_PARAM;
        }
    }
    if (result == SDI_OK && g.settings == nullptr) {
        result = SDI_ERR_REFUSED;  // no settings record: nothing can be set
    }
    if (result == SDI_OK && g.settings->busy != 0 && g.extended_query == 0 && ident != 'U') {
        result = SDI_ERR_BUSY;
    }
    if (result == SDI_OK) {
        result = run_command(ident, l, frame + 3);
    }
    if (result == SDI_OK) {
        sdi_send_ack(ident);
    } else {
        sdi_send_nak(ident, result);
    }
    return result;
}

void sdi_free(void) {
    if (g.allocated == 0) {
        return;
    }
    mem_free(g.settings);
    mem_free(g.address);
    mem_free(g.stored);
    g.settings = nullptr;
    g.address = nullptr;
    g.stored = nullptr;
    g.allocated = 0;
}

void sdi_escape_release(void) {
    g.enabled = 0;
    g.context = nullptr;
    sdi_query_stop();
    sdi_free();
}

void sdi_start(SciPortContext *context) {
    g.enabled = 1;
    g.context = context;
    g.extended_query = 0;
    g.uzc_on = 0;
    g.busy_mask = 0;
    post_ui_event(UI_EVENT_SDI, 0);
    if (g.allocated == 0) {
        g.settings = static_cast<SdiSettings *>(mem_calloc(1, sizeof(SdiSettings)));
        g.address = static_cast<char *>(mem_calloc(1, ADDRESS_MAX + 1));
        g.stored = static_cast<u8 *>(mem_calloc(1, STORED_MAX));
        g.allocated = 1;
    }
    SdiSettings *s = g.settings;
    reset_settings(s);
    SdiDataStatus status{};
    const u32 loaded = g_ops->data_status != nullptr ? g_ops->data_status(&status) : 0;
    if (loaded != 0 && status.not_ready == 0 && g_ops->profile_settings != nullptr) {
        u32 tx = 0;
        u32 rx = 0;
        u32 mode = 0;
        if (g_ops->profile_settings(status.profile, &tx, &rx, &mode) != 0) {
            s->tx_freq = tx;
            s->rx_freq = rx;
            s->channel_mode = mode;
        }
        g.address[0] = 0;
    }
    post_node_message();
    if (loaded == 0 || g_ops->open_data_request == nullptr) {
        return;
    }
    u32 id = 0;
    if (g_ops->open_data_request(&status, &id) != 0) {
        s->request_id = id;
        s->profile = status.profile;
    }
}

void sdi_data_op(u32 slot, u32 request_id) {
    static const s32 kLines[4] = {SDI_EVLOG_DATA_OP1, SDI_EVLOG_DATA_OP2, SDI_EVLOG_DATA_OP3, SDI_EVLOG_DATA_OP4};
    if (slot == 0) {
        msg_send_byte(TASK_PERS, SDI_MSG_DATA_OPEN, 0);
    } else if (slot <= 4) {
        evlog_record(kLines[slot - 1], SYS_HERE(), request_id, 0);
    }
}

void sdi_on_data_open(void) {
    SdiSettings *s = g.settings;
    if (sdi_is_active() == 0 || s == nullptr) {
        return;
    }
    if (g_ops->data_opened != nullptr) {
        g_ops->data_opened(s->profile);
    }
    pers_node_message(PERS_SDI_2847);
    pers_node_message(PERS_SDI_2844);
    if (s->extended != 0) {
        pers_node_message(PERS_SDI_2848);
    }
    const u32 blocked = g_ops->tones_codes_blocked != nullptr ? g_ops->tones_codes_blocked(s->profile) : 0;
    s->tones_allowed = blocked != 0 ? 0 : 1;
    s->codes_allowed = s->tones_allowed;
    s->sig_allowed = g_ops->signalling_allowed != nullptr && g_ops->signalling_allowed(s->profile) != 0;
    if (s->sig_allowed != 0 && g_ops->register_digits != nullptr) {
        g_ops->register_digits();
    }
    const u8 r = 'R';
    sdi_send_frame('M', 1, &r);
}

void sdi_radio_event(const TaskMessage *message) {
    if (sdi_is_active() == 0) {
        return;
    }
    u32 value = 0;
    if (message->length >= 12) {
        std::memcpy(&value, reinterpret_cast<const u8 *>(message) + 8, sizeof value);
    }
    switch (message->id) {
    case SDI_MSG_BUSY:
        if (value == 1) {
            g.busy_mask |= 1;
        } else if (value == 0) {
            g.busy_mask &= ~1u;
        } else if (value == 3) {
            const u8 p = 'P';
            sdi_send_frame('M', 1, &p);
        }
        break;
    case SDI_MSG_BUSY2_SET: g.busy_mask |= 2; break;
    case SDI_MSG_BUSY2_CLEAR: g.busy_mask &= ~2u; break;
    case SDI_MSG_CHAN_PARAMS: sdi_query_chan_params(message); return;
    default: return;
    }
    if (g.settings != nullptr) {
        g.settings->busy = g.busy_mask != 0 ? 1 : 0;
    }
}

void sdi_post_digits(u32 count, const u8 *digits) {
    struct Digits {
        u32 count;
        u8 values[13];
    };
    auto *post = static_cast<Digits *>(msg_alloc_call(TASK_PERS, [](void *payload) {
        const auto *d = static_cast<const Digits *>(payload);
        SdiSettings *s = g.settings;
        if (s == nullptr || d->count <= s->digit_len) {
            return;
        }
        u8 text[13];
        for (u32 i = 0; i < d->count; ++i) {
            const u8 v = d->values[i];
            text[i] = v <= 9 ? static_cast<u8>('0' + v) : v <= 15 ? static_cast<u8>('A' + v - 10) : v == 16 ? '-' : 0;
        }
        sdi_send_frame('V', static_cast<u16>(d->count), text);
    }, sizeof(Digits)));
    post->count = count > 13 ? 13 : count;
    std::memcpy(post->values, digits, post->count);
    msg_post(TASK_PERS);
}

void sdi_post_uzc_report(const UzcReport *report) {
    ++g_view.reports;
    g_view.last = *report;
    auto *r = static_cast<UzcReport *>(msg_alloc_call(TASK_PERS, [](void *payload) {
        UzcReport rec;
        std::memcpy(&rec, payload, sizeof rec);
        if (g.uzc_on == 0 || sdi_is_active() == 0) {
            return;
        }
        char text[8 + 3 + 8 + 4 + 1 + 3 + 2 + 2 * SDI_UZC_DATA_MAX + 1];
        int n = std::snprintf(text, sizeof text, "UZC%08lx%04x%01x%03x%02x",
                              static_cast<unsigned long>(rec.time_ms), static_cast<unsigned>(g.uzc_sequence),
                              static_cast<unsigned>(rec.kind & 0xF), static_cast<unsigned>(rec.value1 & 0xFFF),
                              static_cast<unsigned>(rec.value2 & 0xFF));
        ++g.uzc_sequence;
        const u32 count = rec.count > SDI_UZC_DATA_MAX ? SDI_UZC_DATA_MAX : rec.count;
        for (u32 i = 0; i < count; ++i) {
            n += std::snprintf(text + n, sizeof text - static_cast<u32>(n), "%02x", rec.data[i]);
        }
        sdi_send_frame('+', static_cast<u16>(n), reinterpret_cast<const u8 *>(text));
    }, sizeof(UzcReport)));
    std::memcpy(r, report, sizeof *report);
    msg_post(TASK_PERS);
}

void sdi_set_writer_for_tests(SdiWriteFn writer) { g_writer = writer; }
void sdi_set_active_for_tests(u32 active) { g.test_active = active != 0 ? 1 : 0; }
SdiReportView &sdi_report_view(void) { return g_view; }

void sdi_reset_for_tests(void) {
    sdi_query_stop();
    sdi_free();
    g = SdiState{};
    g_view = SdiReportView{};
    g_writer = nullptr;
    g_ops = &g_ops_none;
}
