// features/feat_uimsg.cpp
#include "features/feat_uimsg.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/smlog.h"
#include "runtime/task.h"
#include "serial/sci_report.h"
#include "storage/config_get.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 kStatusBytes = uimsg_1c84::BYTES;
constexpr u32 kRecordBytes = uimsg_rec140::BYTES;

// Change-filtered messages: the last copy sent and whether one is valid.
u8 g_status_last[kStatusBytes] = {};
u8 g_status_valid = 0;
u32 g_last_flags = 0;
u8 g_names_last[FEAT_CHANNEL_NAMES_BYTES] = {};
u8 g_names_valid = 0;

FeatLinkValueFn g_link_value = nullptr;

// The source-state table of the CP task.
constexpr u32 kSrcStates = 12;
u16 g_src_state[kSrcStates] = {};

u8 own_node() { return board_local_platform(); }
u8 own_sub() { return board_local_sub_id(); }

template <u32 N>
void address_own(UiMessageBuf<N> &m) {
    m.address(own_node(), own_sub(), own_node(), own_sub());
}
template <u32 N>
void address_to(UiMessageBuf<N> &m, u8 node, u8 sub) {
    m.address(node, sub, own_node(), own_sub());
}
template <u32 N>
void post(const UiMessageBuf<N> &m) {
    msg_send_copy(TASK_PERS, m.msg());
}

// A heap message for msg_send: its bytes, written with the same bounds as UiMessageBuf.
struct HeapMsg {
    TaskMessage *m;
    u32 n;
    HeapMsg(MessageId id, u32 length, u8 node, u8 sub)
        : m(uimsg_heap_new(id, length, node, sub, own_node(), own_sub())), n(length) {}
    u8 *at(u32 offset, u32 size) {
        if (offset < UIMSG_HEAD_BYTES || offset + size > n) {
            fatal(offset, n, SYS_HERE());
        }
        return reinterpret_cast<u8 *>(m) + offset;
    }
    void put8(u32 o, u8 v) { *at(o, 1) = v; }
    void put16(u32 o, u16 v) { uimsg_put16(at(o, 2), v); }
    void put32(u32 o, u32 v) { uimsg_put32(at(o, 4), v); }
    void put_bytes(u32 o, const void *data, u32 size) {
        if (data != nullptr && size != 0) {
            std::memcpy(at(o, size), data, size);
        }
    }
    void send() { msg_send(TASK_PERS, m->id, m); }
};

// A terminated text into a field of room bytes (whole UTF-8 characters, at most room - 1);
// returns the length copied. A null text leaves the field zero.
u32 text_field(u8 *field, u32 room, const char *text) {
    if (text == nullptr) {
        return 0;
    }
    return str_utf8_lcpy(reinterpret_cast<char *>(field), text, room);
}

template <u32 N>
void put_text(UiMessageBuf<N> &m, u32 length_offset, u32 offset, u32 room, const char *text) {
    u8 field[64] = {};
    const u32 length = text_field(field, room, text);
    m.put8(length_offset, static_cast<u8>(length));
    m.put_bytes(offset, field, room);
}

// Unterminated data of at most room bytes (whole UTF-8 characters); returns the count.
template <u32 N>
u32 put_data(UiMessageBuf<N> &m, u32 offset, u32 room, const u8 *data, u32 length) {
    if (data == nullptr) {
        return 0;
    }
    u8 field[FEAT_HEXBUF_BYTES] = {};
    const u32 n = str_utf8_copy(field, data, length, room);
    m.put_bytes(offset, field, n);
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channel status and channel display.

void feat_post_channel_status(u16 channel, u32 state, u32 flags, u32 word, u8 byte29, u8 byte28,
                              u8 force) {
    namespace L = uimsg_1c84;
    g_last_flags = flags;
    UiMessageBuf<L::BYTES> m(L::ID);
    address_own(m);
    m.put16(L::CHANNEL, channel);
    m.put32(L::STATE, state);
    m.put32(L::FLAGS, flags);
    m.put32(L::WORD, word);
    m.put8(L::BYTE_28, byte28);
    m.put8(L::FLAG, byte29);
    m.put8(L::OPTION, cfg_radio_option_145_3() ? 1 : 0);
    if (force == 0 && g_status_valid != 0 && std::memcmp(m.b, g_status_last, L::BYTES) == 0) {
        return;
    }
    post(m);
    if (force == 0) {
        std::memcpy(g_status_last, m.b, L::BYTES);
    }
    g_status_valid = 1;
}

u8 feat_chan_flag13(void) { return (g_last_flags >> 13) & 1; }

void feat_post_channel_names(const FeatChannelNames *names, u8 force) {
    UiMessageBuf<FEAT_CHANNEL_NAMES_BYTES> m(FEAT_MSG_CHANNEL_NAMES);
    address_own(m);
    for (u32 i = 0; i < 4; ++i) {
        m.put8(12 + i, names->display[i]);
    }
    m.put32(16, names->display_word);
    m.put16(20, names->display_number);
    put_text(m, 22, 23, 11, names->short_text);
    m.put16(34, static_cast<u16>(put_data(m, 36, 31, names->data_a, names->data_a_length)));
    m.put16(68, static_cast<u16>(put_data(m, 70, 31, names->data_b, names->data_b_length)));
    put_text(m, 101, 102, 33, names->text_c);
    put_text(m, 135, 136, 33, names->text_d);
    for (u32 i = 0; i < 4; ++i) {
        m.put16(170 + 2 * i, names->identity[i]);
    }
    m.put8(178, names->byte5);
    m.put8(179, names->byte6);
    m.put16(180, names->number2);
    if (force == 0 && g_names_valid != 0 &&
        std::memcmp(m.b, g_names_last, FEAT_CHANNEL_NAMES_BYTES) == 0) {
        return;
    }
    post(m);
    std::memcpy(g_names_last, m.b, FEAT_CHANNEL_NAMES_BYTES);
    g_names_valid = 1;
}

void feat_set_link_value_source(FeatLinkValueFn fn) { g_link_value = fn; }

u8 feat_service_class_of(u32 type) {
    if (type == 0) {
        return 0;
    }
    return type == 2 || type == 6 || type == 13 ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------
// Source states.

namespace {
void src_state_call(void *payload) {
    FeatSrcState r;
    std::memcpy(&r, payload, sizeof r);
    feat_src_state_apply(&r);
}

u16 src_state_next(u16 state, u16 source, u8 on) {
    if (on != 0) {
        switch (state) {
        case 0:
            return source;
        case 1:
            return source != 1 ? 3 : 1;
        case 2:
            return source != 2 ? 3 : 2;
        default:
            return state;
        }
    }
    switch (state) {
    case 3:
        return source == 1 ? 2 : source == 2 ? 1 : 0;
    case 1:
        return source == 2 ? 1 : 0;
    case 2:
        return source == 1 ? 2 : 0;
    default:
        return state;
    }
}
}  // namespace

void feat_src_state_post(const FeatSrcState *record) {
    void *p = msg_alloc_call(TASK_CP, src_state_call, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    msg_post(TASK_CP);
}

void feat_src_state_apply(const FeatSrcState *record) {
    u32 first = record->index;
    u32 last = record->index;
    if (record->index == 15) {
        first = 0;
        last = kSrcStates - 1;
    } else if (record->index >= kSrcStates) {
        return;
    }
    for (u32 i = first; i <= last; ++i) {
        g_src_state[i] = src_state_next(g_src_state[i], record->source, record->on);
    }
}

u16 feat_src_state(u32 index) { return index < kSrcStates ? g_src_state[index] : 0; }

// ---------------------------------------------------------------------------------------------
// Message profiles.

void feat_profile_answer(const FeatProfileEntry *table, u32 count, u32 key, u8 node_byte,
                         u8 force) {
    if (key == 0 && force != 1) {
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        if (table[i].id == key) {
            uimsg_send_1c3f(node_byte, static_cast<u8>(table[i].key), table[i].block);
            return;
        }
    }
    if (force != 0) {
        uimsg_send_1c3f(node_byte, 11, nullptr);
    }
}

void feat_profile_dispatch(const TaskMessage *request, const FeatProfileEntry *table, u32 count) {
    const u32 key = uimsg_u32(request, 16);
    const u8 node = uimsg_dest_node(request);
    const u8 sub = uimsg_dest_sub(request);
    const u8 a = uimsg_u8(request, 20);
    u32 result = 0;
    for (u32 i = 0; i < count; ++i) {
        if (table[i].key == key && table[i].handler != nullptr) {
            const u32 data_size = request->length > 33 ? request->length - 33u : 0;
            result = table[i].handler(uimsg_u16(request, 12), uimsg_bytes(request) + 33, data_size,
                                      a, uimsg_u8(request, 24), uimsg_u16(request, 26),
                                      uimsg_u16(request, 28), uimsg_u16(request, 30),
                                      uimsg_u8(request, 32), node, sub);
            break;
        }
    }
    uimsg_send_1c3d_to(node, sub, a, result);
}

// ---------------------------------------------------------------------------------------------
// Plain builders.

void uimsg_send_1c3d_to(u8 node, u8 sub, u8 a, u32 result) {
    HeapMsg m(FEAT_MSG_1C3D, 20, node, sub);
    m.put8(12, a);
    m.put32(16, result);
    m.send();
}

void uimsg_send_1c3f(u8 a, u8 b, const u8 *block) {
    HeapMsg m(FEAT_MSG_1C3F, 100, own_node(), own_sub());
    m.put8(12, a);
    m.put8(13, b);
    m.put_bytes(16, block, FEAT_PROFILE_BLOCK_BYTES);
    m.send();
}

void uimsg_send_1c40(const FeatProfileEntry *table, u32 n) {
    if (n > FEAT_PROFILE_1C40_MAX) {
        fatal(n, FEAT_PROFILE_1C40_MAX, SYS_HERE());
    }
    UiMessageBuf<104> m(FEAT_MSG_1C40);
    address_own(m);
    m.put8(12, static_cast<u8>(n));
    for (u32 i = 0; i < n; ++i) {
        m.put32(16 + 8 * i, table[i].key);
        m.put32(20 + 8 * i, table[i].id);
    }
    post(m);
}

void uimsg_send_1c42(u32 a, u16 b, const u8 *block1, const u8 *block2, const u8 *block3, u8 c,
                     u32 d, u8 e) {
    UiMessageBuf<452> m(FEAT_MSG_1C42);
    address_own(m);
    m.put32(12, a);
    m.put16(16, b);
    if (block3 != nullptr) {
        m.put_bytes(20, block3, kRecordBytes);
    }
    if (block1 != nullptr) {
        m.put_bytes(160, block1, kRecordBytes);
    }
    if (block2 != nullptr) {
        m.put_bytes(300, block2, kRecordBytes);
    }
    m.put8(440, c);
    m.put32(444, d);
    m.put8(448, e);
    post(m);
}

void uimsg_send_1c47_to(u32 a, u8 flag, const u8 *data, u32 length, u32 b, u8 node, u8 sub,
                        const char *text, u16 c, u8 d) {
    UiMessageBuf<224> m(FEAT_MSG_1C47);
    address_to(m, node, sub);
    m.put32(12, b);
    m.put32(16, a);
    m.put8(20, flag);
    const u32 copied =
        data != nullptr ? (length < FEAT_HEXBUF_BYTES ? length : FEAT_HEXBUF_BYTES) : 0;
    if (copied != 0) {
        m.put_bytes(24, data, copied);
    }
    if (data != nullptr && copied < length) {
        evlog_record(FEAT_UIMSG_EVLOG_1C47_CUT, __builtin_return_address(0), length, copied);
    }
    m.put16(22, static_cast<u16>(copied));
    put_text(m, 184, 185, 33, text);
    m.put16(218, c);
    m.put8(220, d);
    post(m);
}

void uimsg_send_1c48_to(u32 code, u8 node, u8 sub) {
    UiMessageBuf<168> m(FEAT_MSG_1C48);
    address_to(m, node, sub);
    m.put32(20, code);
    post(m);
}

void uimsg_send_1c48_head4(u32 code) { uimsg_send_1c48_to(code, 4, 2); }

void uimsg_send_1c4b(u32 value) {
    HeapMsg m(FEAT_MSG_1C4B, 16, own_node(), own_sub());
    m.put32(12, value);
    m.send();
}

void uimsg_send_1c4c_to(u16 a, u8 node, u8 sub, u32 b, u32 c, u8 d) {
    UiMessageBuf<28> m(FEAT_MSG_1C4C);
    address_to(m, node, sub);
    m.put16(12, a);
    m.put32(16, b);
    m.put32(20, c);
    m.put8(24, d);
    post(m);
}

void uimsg_send_1c7b_to(u8 node, u8 sub, u16 value) {
    UiMessageBuf<16> m(FEAT_MSG_1C7B);
    address_to(m, node, sub);
    m.put16(12, value);
    post(m);
}

void uimsg_send_1c7f_to(u8 node, u8 sub, const u8 *record, u8 channel_flag, u8 list_index,
                        u16 number, u8 talk_mark, u8 talk, u8 byte159, u8 byte160) {
    namespace L = uimsg_1c7f;
    HeapMsg m(L::ID, L::BYTES, node, sub);
    m.put16(L::NUMBER, number);
    m.put8(L::TALK_MARK, talk_mark);
    if (record != nullptr) {
        // The record's text is read no further than its own room, whether terminated or not.
        char text[L::TEXT_ROOM] = {};
        u32 n = 0;
        const u8 *src = record + uimsg_rec140::TEXT;
        while (n < uimsg_rec140::TEXT_ROOM - 1 && src[n] != 0) {
            ++n;
        }
        const u32 length = str_utf8_copy(text, src, n, L::TEXT_ROOM - 1);
        m.put8(L::TEXT_LENGTH, static_cast<u8>(length));
        m.put_bytes(L::TEXT, text, L::TEXT_ROOM);
        m.put_bytes(L::VALUE, record + uimsg_rec140::VALUE, 4);
    }
    m.put8(L::CHANNEL_FLAG, channel_flag);
    m.put8(L::LIST_INDEX, list_index);
    m.put8(L::TALK, talk);
    m.put8(L::BYTE_159, byte159);
    m.put8(L::BYTE_160, byte160);
    m.send();
}

void uimsg_send_1c80_to(u8 node, u8 sub, u32 a, u32 b, u8 c, u32 d) {
    UiMessageBuf<28> m(FEAT_MSG_1C80);
    address_to(m, node, sub);
    m.put32(12, a);
    m.put8(16, c);
    m.put32(20, b);
    m.put32(24, d);
    post(m);
}

void uimsg_send_1c81_to(u8 node, u8 sub, const u8 *record, u8 kind, u8 byte13) {
    namespace L = uimsg_1c81;
    HeapMsg m(L::ID, L::BYTES, node, sub);
    m.put8(L::KIND, kind);
    m.put8(L::BYTE_13, byte13);
    m.put_bytes(L::RECORD, record, uimsg_rec140::BYTES);
    m.send();
}

void uimsg_send_1c82(u32 a, u32 b, const u8 *block, u16 c, u32 state, u8 d, u16 e, u32 f, u8 g,
                     u8 h, const char *text, u16 i) {
    HeapMsg m(FEAT_MSG_1C82, 236, own_node(), own_sub());
    m.put32(12, a);
    m.put32(16, b);
    m.put16(20, c);
    m.put8(22, d);
    m.put32(24, state);
    m.put_bytes(28, block, kRecordBytes);
    m.put16(168, e);
    m.put32(172, f);
    m.put8(176, g);
    m.put8(177, h);
    m.put8(178, a == 0 ? 1 : 0);
    u8 field[51] = {};
    m.put8(179, static_cast<u8>(text_field(field, sizeof field, text)));
    m.put_bytes(180, field, sizeof field);
    m.put16(232, i);
    m.send();
}

void uimsg_send_1c83(u32 a, u32 b, u8 c, u16 d, const char *text, u16 e, u8 f, u8 g, u8 h, u8 i) {
    UiMessageBuf<48> m(FEAT_MSG_1C83);
    address_own(m);
    m.put32(12, a);
    m.put32(16, b);
    m.put8(20, c);
    m.put8(21, i);
    m.put16(22, d);
    put_text(m, 24, 25, 11, text);
    m.put16(36, e);
    m.put8(38, f);
    m.put8(39, g);
    m.put32(40, g_link_value != nullptr ? g_link_value(0, 0) : 0);
    m.put8(44, smlog_is_active());
    m.put8(45, h);
    post(m);
}

void feat_post_scheme_list(const FeatSchemePair *pairs, u32 count) {
    UiMessageBuf<104> m(FEAT_MSG_SCHEME_LIST);
    address_own(m);
    const u32 n = count < FEAT_SCHEME_LIST_MAX ? count : FEAT_SCHEME_LIST_MAX;
    m.put8(12, static_cast<u8>(n));
    for (u32 i = 0; i < n; ++i) {
        m.put32(16 + 8 * i, pairs[i].id);
        m.put32(20 + 8 * i, pairs[i].type);
    }
    post(m);
}

void feat_post_scheme_detail(u8 node, u8 type, const u8 *description) {
    UiMessageBuf<100> m(FEAT_MSG_SCHEME_DETAIL);
    address_to(m, node, 0);
    m.put8(12, node);
    m.put8(13, type);
    if (description != nullptr) {
        m.put_bytes(16, description, FEAT_SCHEME_DESCRIPTION_BYTES);
    }
    post(m);
}

void feat_post_send_result(u8 node, u8 sub, u8 tag, u32 result) {
    UiMessageBuf<20> m(FEAT_MSG_SEND_RESULT);
    address_to(m, node, sub);
    m.put8(12, tag);
    m.put32(16, result);
    post(m);
}

void uimsg_send_1c86(u32 a, u32 b) {
    UiMessageBuf<24> m(FEAT_MSG_1C86);
    address_own(m);
    m.put32(12, a);
    m.put8(16, a == 0 ? 1 : 0);
    m.put32(20, b);
    post(m);
}

void uimsg_send_1cc0_to(u8 node, u8 sub, u8 a, u32 b) {
    UiMessageBuf<20> m(FEAT_MSG_1CC0);
    address_to(m, node, sub);
    m.put8(12, a);
    m.put32(16, b);
    post(m);
}

// ---------------------------------------------------------------------------------------------
// Battery status.

namespace {

struct BatteryStatus {
    UiMessageBuf<FEAT_BATTERY_BYTES> m{FEAT_MSG_BATTERY};
    u8 enabled = 0;
    u8 pending = 0;
    BatteryStatus() {
        m.address(4, 2, 0, 0);
        m.put32(16, 6);
        m.put8(24, 1);
    }
};
BatteryStatus g_batt;

void batt_build_call(void *payload) {
    BattRecord r;
    std::memcpy(&r, payload, sizeof r);
    feat_batt_status_build(&r);
}

void batt_listener(const BattRecord *record) { feat_batt_status_post(record); }

u8 bars_of(u32 source_kind, u8 level) {
    static const u8 kKind1[5] = {9, 24, 39, 64, 84};
    static const u8 kOther[5] = {4, 20, 40, 60, 80};
    const u8 *bounds = source_kind == 1 ? kKind1 : kOther;
    u8 bars = 0;
    while (bars < 5 && level > bounds[bars]) {
        ++bars;
    }
    return bars;
}

}  // namespace

void feat_batt_status_install(void) { batt_set_listener(batt_listener); }

void feat_batt_status_post(const BattRecord *record) {
    void *p = msg_alloc_call(TASK_PERS, batt_build_call, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    msg_post(TASK_PERS);
}

void feat_batt_status_build(const BattRecord *record) {
    const u32 kind = record->source_kind >= 1 && record->source_kind <= 3 ? record->source_kind : 0;
    g_batt.m.put32(12, kind);
    g_batt.m.put32(16, record->charge_state <= 5 ? record->charge_state : 6);
    g_batt.m.put16(20, record->half);
    g_batt.m.put8(22, record->byte10);
    g_batt.m.put8(23, record->level);
    g_batt.m.put8(24, record->present);
    g_batt.m.put8(25, record->byte13);
    g_batt.m.put8(26, bars_of(kind, record->level));
    if (g_batt.enabled != 0) {
        post(g_batt.m);
    } else {
        g_batt.pending = 1;
    }
}

void feat_batt_status_enable(void) {
    g_batt.enabled = 1;
    feat_batt_status_flush();
}

void feat_batt_status_flush(void) {
    if (g_batt.pending != 0) {
        post(g_batt.m);
    }
}

// ---------------------------------------------------------------------------------------------
// Payload buffer and command.

namespace {

u8 g_hexbuf[FEAT_HEXBUF_BYTES] = {};
u16 g_hexbuf_fill = 0;
constexpr u32 kHexTextMax = 360;
constexpr u32 kCommandMax = 181;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The text after the n-th dash (n from 1), or null.
const char *after_dash(const char *text, u32 n) {
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '-' && --n == 0) {
            return p + 1;
        }
    }
    return nullptr;
}

}  // namespace

void feat_hexbuf_clear(void) {
    std::memset(g_hexbuf, 0, sizeof g_hexbuf);
    g_hexbuf_fill = 0;
}

u8 feat_hexbuf_append(const char *text) {
    if (text == nullptr) {
        return 1;
    }
    u32 n = 0;
    while (n <= kHexTextMax && text[n] != '\0') {
        ++n;
    }
    if (n % 2 != 0 || n > kHexTextMax || n / 2 > FEAT_HEXBUF_BYTES - g_hexbuf_fill) {
        return 1;
    }
    u8 bytes[FEAT_HEXBUF_BYTES];
    for (u32 i = 0; i < n / 2; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return 1;
        }
        bytes[i] = static_cast<u8>(hi << 4 | lo);
    }
    std::memcpy(g_hexbuf + g_hexbuf_fill, bytes, n / 2);
    g_hexbuf_fill = static_cast<u16>(g_hexbuf_fill + n / 2);
    return 0;
}

u32 feat_hexbuf_data(const u8 **data) {
    if (data != nullptr) {
        *data = g_hexbuf;
    }
    return g_hexbuf_fill;
}

void feat_hexcmd_parse(FeatHexCmdFn callback, u32 a, u32 b, const char *text) {
    char cmd[kCommandMax + 1] = {};
    u32 len = 0;
    u32 dashes = 0;
    for (const char *p = text != nullptr ? text : ""; *p != '\0' && len < kCommandMax; ++p) {
        if (*p == ' ') {
            continue;
        }
        dashes += *p == '-' ? 1 : 0;
        cmd[len++] = *p;
    }
    const u32 fields = dashes + 1;
    if (fields >= 2 && cmd[0] == '0') {
        feat_hexbuf_clear();
        if (feat_hexbuf_append(after_dash(cmd, 1)) != 0) {
            feat_hexbuf_clear();
            sci_send_progress_report(0x36, 0xFFFFFFFF, 0xFFFFFFFF);
        } else {
            sci_send_progress_report(0x37, 0xFFFFFFFF, 0xFFFFFFFF);
        }
        return;
    }
    if (fields >= 2 && cmd[0] == '1' && fields != 2) {
        // The decimal id between the first and the second dash.
        u32 id = 0;
        bool digits = false;
        for (const char *p = after_dash(cmd, 1); p != nullptr && *p >= '0' && *p <= '9'; ++p) {
            digits = true;
            id = id > 0xFFFFFF ? id : id * 10 + static_cast<u32>(*p - '0');
        }
        if (digits && id >= 1 && id <= 0xFFFFFF) {
            feat_hexbuf_append(after_dash(cmd, 2));
        }
    }
    if (callback != nullptr) {
        const FeatHexCmdRecord record{1, 5, a, b};
        callback(&record);
    }
    sci_send_progress_report(0x36, 0xFFFFFFFF, 0xFFFFFFFF);
    feat_hexbuf_clear();
}
