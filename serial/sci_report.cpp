// serial/sci_report.cpp
#include "serial/sci_report.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "serial/report_copy.h"
#include "platform/byteorder.h"
#include "ports/port.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sci_inhibit.h"
#include "serial/sci_services.h"
#include "serial/sci_ext.h"
#include "serial/sci_frame.h"
#include "serial/sdi.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_send.h"

namespace {

constexpr u32 kFrameMax = 179;       // a longer report goes out in '~' pieces
constexpr u32 kPiece = 180;          // characters of a piece
constexpr u32 kPieceStep = 178;      // the read position's step between pieces
constexpr u32 kContinuation = 360;   // the continuation buffer, its terminator included
constexpr u32 kReportMax = kFrameMax + kContinuation - 2;  // 537
constexpr u32 kShortData = 35;
constexpr u32 kIdentityMax = 13;
constexpr u32 kKind4RepeatMs = 1000;
constexpr u32 kTxWindowMs = 20;

// Option fields of database 1.
constexpr u32 F_PROGRESS = 0x10919, F_CLASS3 = 0x1091A, F_RX_MESSAGE = 0x1091B,
              F_RX_PLAIN = 0x1092B, F_AUTO_STATUS = 0x10930, F_EVENT = 0x10931,
              F_OPTION_1C6D = 0x10910, F_START_MODE = 0x10903;

struct LongReport {
    char buffer[kContinuation];
    u16 position;
    u16 end;
    u8 active;
    SciPortContext *context;
};

struct State {
    SciReportSwitches switches;
    u8 indications;  // the 'i' mask
    u8 call_flag;
    u32 call_type;
    u32 emergency;
    char route;  // the last audio-route character sent, 0 none
    u32 tx_state = 1;
    u8 pending;
    u8 started_seen;  // the first 0x2C2E came
    u8 once48;
    u8 kind4_length;
    char kind4_text[kShortData];
    u64 kind4_time_ms;
    u8 kind4_seen;
    u32 address;
    u32 data_link;  // the last data-link state: 0x2C00 sets 0, 0x2C03 sets 1
    u32 data_path = 0xFFFFFFFF;  // the last data-path state sent as progress 59, none yet
    LongReport long_report;
    Timer *tx_timer;
    void (*tx_callback)(void);
    SciReportOps ops;
};
State g;

u32 op(u32 (*f)(void)) { return f != nullptr ? f() : 0; }

// The message-send bookkeeping is written from other tasks: single words.
volatile u32 g_msg_active = 0;
SciMessageSend g_msg{};

// ---- message fields ------------------------------------------------------------------------

bool is_ui(const TaskMessage *m) { return m->id >= 0x1C00 && m->id <= 0x1FFF; }
const u8 *bytes(const TaskMessage *m) { return reinterpret_cast<const u8 *>(m); }
u8 at8(const TaskMessage *m, u32 offset) { return offset < m->length ? bytes(m)[offset] : 0; }
u16 at16(const TaskMessage *m, u32 offset) {
    return offset + 2 <= m->length ? be16_get(bytes(m) + offset) : 0;
}
u32 at32(const TaskMessage *m, u32 offset) {
    return offset + 4 <= m->length ? be32_get(bytes(m) + offset) : 0;
}
// Host-order fields of the PERS block.
u32 host32(const TaskMessage *m, u32 offset) {
    u32 v = 0;
    if (offset + 4 <= m->length) {
        std::memcpy(&v, bytes(m) + offset, 4);
    }
    return v;
}
u16 host16(const TaskMessage *m, u32 offset) {
    u16 v = 0;
    if (offset + 2 <= m->length) {
        std::memcpy(&v, bytes(m) + offset, 2);
    }
    return v;
}
u32 word(const TaskMessage *m, u32 n) {
    return is_ui(m) ? at32(m, 12 + 4 * n) : host32(m, 8 + 4 * n);
}
// Copies up to size bytes of a field; bytes past the message read 0.
void field(const TaskMessage *m, u32 offset, u32 size, char *out) {
    for (u32 i = 0; i < size; ++i) {
        out[i] = static_cast<char>(at8(m, offset + i));
    }
}

// ---- text building -------------------------------------------------------------------------

constexpr char kHex[] = "0123456789ABCDEF";

// A bounded text being built; characters past its room are dropped.
struct Text {
    char *p;
    u32 room;
    u32 n = 0;
    void put(char c) {
        if (n < room) {
            p[n] = c;
        }
        ++n;
    }
    void hex(u32 value, u32 digits) {
        for (u32 i = digits; i > 0; --i) {
            put(kHex[(value >> (4 * (i - 1))) & 0xF]);
        }
    }
    void dec(u32 value, u32 digits) {
        char t[12];
        for (u32 i = digits; i > 0; --i) {
            t[i - 1] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        for (u32 i = 0; i < digits; ++i) {
            put(t[i]);
        }
    }
    void str(const char *s) {
        while (*s != '\0') {
            put(*s++);
        }
    }
    void bytes(const char *s, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            put(s[i]);
        }
    }
    u32 length() const { return n < room ? n : room; }
};

// One byte as one hex character: '0'..'9', 'A'..'F', 'X' above 15.
char hex_char(u8 v) { return v <= 15 ? kHex[v] : 'X'; }

bool progress_gate(void) {
    return sci_get_context() != nullptr && sci_reports_enabled() != 0 && g.switches.progress != 0;
}

void frame_and_prompt(SciPortContext *c, char ident, const Text &t) {
    sci_send_frame(c, static_cast<u8>(ident), static_cast<u16>(t.length()), t.p);
    sci_send_prompt(c);
}

// ---- long reports --------------------------------------------------------------------------

void send_long_report(void *);

void long_report_ready(u32) { msg_post_call(TASK_PERS, send_long_report); }

// Waits for room for one piece; a context without a port takes the piece at once.
void await_room(void) {
    PortHandle *port = (g.long_report.context != nullptr ? g.long_report.context->port : nullptr);
    if (port == nullptr) {
        msg_post_call(TASK_PERS, send_long_report);
        return;
    }
    port_notify_tx(port, kPiece, long_report_ready);
}

// The next piece of the continuation buffer; the last one ends the report.
void send_long_report(void *) {
    LongReport &r = g.long_report;
    if (r.active == 0) {
        return;
    }
    // The interface closed (or reopened) since the report began: the rest is dropped.
    if (r.context == nullptr || sci_get_context() != r.context) {
        r.active = 0;
        return;
    }
    const u32 left = r.end - r.position;
    if (left > kFrameMax) {
        char piece[kPiece];
        std::memcpy(piece, r.buffer + r.position, kPiece);
        piece[kPiece - 1] = '~';
        sci_send_frame(r.context, 'r', kPiece, piece);
        sci_send_prompt(r.context);
        r.position = static_cast<u16>(r.position + kPieceStep);
        r.buffer[r.position] = '~';
        await_room();
        return;
    }
    sci_send_frame(r.context, 'r', static_cast<u16>(left), r.buffer + r.position);
    sci_send_prompt(r.context);
    r.active = 0;
}

// An 'r' report: one frame and a prompt, or the first of its '~' pieces.
void send_call_report(SciPortContext *c, const char *text, u32 length) {
    if (length <= kFrameMax) {
        sci_send_frame(c, 'r', static_cast<u16>(length), text);
        sci_send_prompt(c);
        return;
    }
    LongReport &r = g.long_report;
    if (r.active != 0) {
        evlog_record(SCI_EVLOG_LONG_BUSY, nullptr, length, r.end - r.position);
        return;
    }
    if (length > kReportMax) {
        evlog_record(SCI_EVLOG_REPORT_CUT, nullptr, length, 0);
        length = kReportMax;
    }
    char first[kPiece];
    std::memcpy(first, text, kPiece);
    first[kPiece - 1] = '~';
    sci_send_frame(c, 'r', kPiece, first);
    sci_send_prompt(c);
    r.buffer[0] = '~';
    const u32 rest = length - (kPiece - 1);  // the replaced character and what follows
    std::memcpy(r.buffer + 1, text + kPiece - 1, rest);
    r.buffer[1 + rest] = '\0';
    r.position = 0;
    r.end = static_cast<u16>(1 + rest);
    r.active = 1;
    r.context = c;
    await_room();
}

// ---- the call reports ----------------------------------------------------------------------

// First form (0x1C42, 0x2C4E): call type word, u16, identity (length, 35), second text
// (length, 35), flag byte, form word.
namespace form1 {
constexpr u32 UI_BASE = 12, PERS_BASE = 8;
constexpr u32 CALL_TYPE = 0, VALUE = 4, ID_LENGTH = 6, ID = 7, TEXT_LENGTH = 42, TEXT = 43,
              FLAG = 78, FORM = 80, BYTES = 84;
static_assert(FORM + 4 == BYTES);
}  // namespace form1

void call_report_first(SciPortContext *c, const TaskMessage *m) {
    if (sci_reports_enabled() == 0 || sci_inhibited() != 0 || g.switches.progress == 0) {
        return;
    }
    const bool ui = is_ui(m);
    const u32 base = ui ? form1::UI_BASE : form1::PERS_BASE;
    const u32 type = ui ? at32(m, base + form1::CALL_TYPE) : host32(m, base + form1::CALL_TYPE);
    const u16 value = ui ? at16(m, base + form1::VALUE) : host16(m, base + form1::VALUE);
    const u8 flag = at8(m, base + form1::FLAG);
    const u32 form_word = ui ? at32(m, base + form1::FORM) : host32(m, base + form1::FORM);
    char form = '1';
    if (form_word == 4 || form_word == 5) {
        form = static_cast<char>('0' + form_word);
    } else {
        evlog_record(SCI_EVLOG_CALL_FORM, nullptr, form_word, 0);
    }
    static constexpr char kClass[] = {'6', '2', '5', '1', '9', '7', '8', '3', '4'};
    const bool typed = type >= 2 && type <= 10;
    char buf[8 + 2 * 35 + 2];
    Text t{buf, sizeof buf};
    t.put(form);
    t.put('7');
    t.put(typed && type == 6 ? '1' : '0');
    t.put(static_cast<char>('0' + (flag % 10)));
    t.put(typed ? kClass[type - 2] : '0');
    t.hex(value, 2);
    // Only forms 4 and 5 carry the texts; the frame of another form ends after its fixed part.
    if (form != '1') {
        char id[35];
        char second[35];
        const u32 id_length = at8(m, base + form1::ID_LENGTH) < 35 ? at8(m, base + form1::ID_LENGTH) : 35;
        const u32 second_length =
            at8(m, base + form1::TEXT_LENGTH) < 35 ? at8(m, base + form1::TEXT_LENGTH) : 35;
        field(m, base + form1::ID, id_length, id);
        field(m, base + form1::TEXT, second_length, second);
        if (flag != 0) {
            t.bytes(second, second_length);
            t.put('-');
        }
        t.bytes(id, id_length);
    }
    send_call_report(c, buf, t.length());
}

// Second form (0x2C48): its senders build it with big-endian words from byte 8.
namespace form2 {
constexpr u32 KIND = 8, STATE = 12, THIRD = 16, CLASS = 20, LIST_COUNT = 24, LIST = 25,
              ID_LENGTH = 31, ID = 32, ID2_LENGTH = 63, ID2 = 64, TEXT1 = 80, TEXT2 = 96,
              TEXT3 = 102, TEXT4 = 108;
constexpr u32 TEXT1_MAX = 15, TEXT2_MAX = 5, TEXT3_MAX = 5;
}  // namespace form2

// A terminated text of at most max characters at offset.
u32 text_at(const TaskMessage *m, u32 offset, u32 max, char *out) {
    u32 n = 0;
    while (n < max && at8(m, offset + n) != 0) {
        out[n] = static_cast<char>(at8(m, offset + n));
        ++n;
    }
    out[n] = '\0';
    return n;
}

bool all_digits(const char *s) {
    if (*s == '\0') {
        return false;
    }
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') {
            return false;
        }
    }
    return true;
}

void put_identity(Text &t, const char *id, u32 length, bool as_hex) {
    for (u32 i = 0; i < length; ++i) {
        t.put(as_hex ? hex_char(static_cast<u8>(id[i])) : id[i]);
    }
}

// Progress 48, once per transmission, before the second-form report of kind word 4.
void progress_48(void) {
    if (g.once48 != 0 || sdi_is_active() != 0) {
        return;
    }
    g.once48 = 1;
    u16 first = 0xFFFF;
    u16 second = 0xFFFF;
    if (g.ops.group_fields == nullptr || !g.ops.group_fields(&first, &second) || first == 0xFFFF) {
        return;
    }
    const bool same = op(g.ops.network_type) == 3 || first == second || second == 3966 ||
                      second == 3967;
    sci_send_progress_report(48, same ? 1 : 0, first);
}

void call_report_second(SciPortContext *c, const TaskMessage *m) {
    if (sci_reports_enabled() == 0 || sci_inhibited() != 0) {
        return;
    }
    const u32 kind_word = at32(m, form2::KIND);
    const u32 state_word = at32(m, form2::STATE);
    if (state_word == 6) {
        return;
    }
    static constexpr char kKind[] = {'1', '0', '3', '2', '4', '5', '6'};
    static constexpr char kState[] = {'0', '2', '5', '3', '4', '6', '0', '7'};
    static constexpr char kClass[] = {'0', '1', '2', '4', '3'};
    const char kind = kind_word <= 6 ? kKind[kind_word] : '1';
    const char state = state_word <= 7 ? kState[state_word] : '0';
    const u32 third = at32(m, form2::THIRD);
    const u32 class_word = at32(m, form2::CLASS);
    const char klass = class_word <= 4 ? kClass[class_word] : '0';
    const bool trunk = state_word == 7 && kind_word == 4 && op(g.ops.trunk_ready) != 0;
    if (kind_word == 4) {
        progress_48();
    }

    char id[kIdentityMax];
    char id2[kIdentityMax];
    u32 id_length = at8(m, form2::ID_LENGTH) < kIdentityMax ? at8(m, form2::ID_LENGTH) : kIdentityMax;
    u32 id2_length =
        at8(m, form2::ID2_LENGTH) < kIdentityMax ? at8(m, form2::ID2_LENGTH) : kIdentityMax;
    field(m, form2::ID, id_length, id);
    field(m, form2::ID2, id2_length, id2);
    const bool second_given = klass == '3' || klass == '4' || (kind == '5' && (klass == '1' || klass == '2'));
    // The second identity is written only for these; elsewhere it is left out of the frame.
    const bool second_written = second_given && (kind == '0' || kind == '5' || state_word == 7);
    if (trunk) {
        id_length = 0;
        id2_length = 0;
    }

    char buf[kReportMax + 8];
    Text t{buf, sizeof buf};
    t.put(kind);
    t.put(state);
    t.put(third == 1 || third == 2 ? '1' : '0');
    t.put(klass);
    t.put('0');
    const u8 count = at8(m, form2::LIST_COUNT);
    if (count == 0) {
        t.str("FF");
    } else if (count == 1) {
        t.put('0');
        t.put(hex_char(at8(m, form2::LIST)));
    } else {
        t.put(static_cast<char>('0' + at8(m, form2::LIST) % 10));
        t.put(static_cast<char>('0' + at8(m, form2::LIST + 1) % 10));
    }
    if (second_written && id2_length != 0) {
        put_identity(t, id2, id2_length, kind == '0');
    }
    if (second_written && id2_length != 0 && id_length != 0) {
        t.put('-');
    }
    put_identity(t, id, id_length, !(kind == '4' || kind == '5' || state == '4'));
    char text3[form2::TEXT3_MAX + 1];
    text_at(m, form2::TEXT3, form2::TEXT3_MAX, text3);
    if (state_word == 7) {
        if (trunk) {
            char text1[form2::TEXT1_MAX + 1];
            char text2[form2::TEXT2_MAX + 1];
            text_at(m, form2::TEXT1, form2::TEXT1_MAX, text1);
            text_at(m, form2::TEXT2, form2::TEXT2_MAX, text2);
            t.put('-');
            t.str(text1);
            t.put('-');
            t.str(text2);
            t.put('-');
            t.str(text3);
        }
        char text4[kReportMax];
        const u32 room = m->length > form2::TEXT4 ? m->length - form2::TEXT4 : 0;
        text_at(m, form2::TEXT4, room < kReportMax - 1 ? room : kReportMax - 1, text4);
        t.put('-');
        t.str(text4);
    }
    bool send = g.switches.progress != 0 && (klass != '3' || g.switches.class3 != 0);
    if (trunk && !all_digits(text3)) {
        send = false;
    }
    if (send) {
        if (t.n > t.length()) {
            evlog_record(SCI_EVLOG_REPORT_CUT, nullptr, t.n, 0);
        }
        send_call_report(c, buf, t.length());
    }
    if (state == '4') {
        sci_report_message_after_call();
    }
}

// ---- the received short message (0x1C20): kind word, flag byte, length byte, 35 data bytes --

void short_message(SciPortContext *c, const TaskMessage *m) {
    if (sci_reports_enabled() == 0 || sci_inhibited() != 0) {
        return;
    }
    const u32 kind = at32(m, 12);
    const u8 flag = at8(m, 16);
    const u32 length = at8(m, 17) < kShortData ? at8(m, 17) : kShortData;
    char data[kShortData];
    field(m, 18, length, data);
    if (kind == 0) {
        return;
    }
    if (kind == 6 && flag != 0) {
        char buf[7 + kShortData];
        Text t{buf, sizeof buf};
        t.str("60110FF");
        t.bytes(data, length);
        if (t.length() > kFrameMax) {
            evlog_record(SCI_EVLOG_SHORT_R, nullptr, length, 0);
        }
        frame_and_prompt(c, 'r', t);
        return;
    }
    if (kind == 4) {
        const u64 now = sys_time_ms();
        const bool same = g.kind4_seen != 0 && g.kind4_length == length &&
                          std::memcmp(g.kind4_text, data, length) == 0;
        const bool recent = g.kind4_seen != 0 && now - g.kind4_time_ms < kKind4RepeatMs;
        g.kind4_time_ms = now;
        g.kind4_seen = 1;
        if (!same) {
            std::memcpy(g.kind4_text, data, length);
            g.kind4_length = static_cast<u8>(length);
        } else if (recent) {
            return;
        }
    }
    char digit = '1';
    if (kind == 1) {
        digit = '0';
    } else if (kind == 4 || kind == 5 || kind == 6) {
        digit = static_cast<char>('0' + kind);
    }
    char buf[3 + kShortData];
    Text t{buf, sizeof buf};
    t.hex(0x2E, 2);
    t.put(digit);
    for (u32 i = 0; i < length; ++i) {
        t.put(kind == 1 ? hex_char(static_cast<u8>(data[i])) : data[i]);
    }
    if (t.length() > kFrameMax) {
        evlog_record(SCI_EVLOG_SHORT_P, nullptr, length, 0);
    }
    frame_and_prompt(c, 'p', t);
}

// ---- transmit state ------------------------------------------------------------------------

void set_tx_idle(void) {
    if (g.tx_state != 1) {
        sci_send_progress_report(6, SCI_PROGRESS_NONE, SCI_PROGRESS_NONE);
        g.tx_state = 1;
        g.once48 = 0;
    }
}

void tx_window_expired_in_task(void *) {
    if (g.pending == 0) {
        return;  // cancelled while the expiry was on its way
    }
    g.pending = 0;
    void (*callback)(void) = g.tx_callback;
    g.tx_callback = nullptr;
    if (callback != nullptr && g.tx_state == 2 && op(g.ops.tx_window_blocked) == 0) {
        callback();
    }
}
void tx_window_expired(void) { msg_post_call(TASK_PERS, tx_window_expired_in_task); }

void transmit_event(const TaskMessage *m) {
    switch (m->id) {
    case 0x2C35:  // 11317: transmitting
        sci_tx_window_cancel();
        if (g.tx_state != 2) {
            sci_send_progress_report(5, SCI_PROGRESS_NONE, SCI_PROGRESS_NONE);
            g.tx_state = 2;
        }
        return;
    case 0x2C36:  // 11318: back to idle
        if (g.started_seen != 0) {
            set_tx_idle();
        } else if (g.tx_state != 1) {
            g.pending = 1;
        }
        return;
    case 0x2C2E:  // 11310: the start-up report
        if (g.started_seen == 0) {
            g.started_seen = 1;
            if (g.pending != 0) {
                g.pending = 0;
                set_tx_idle();
            }
        }
        return;
    case 0x2C55:  // 11349
        sci_tx_window_cancel();
        sci_send_progress_report(7, SCI_PROGRESS_NONE, SCI_PROGRESS_NONE);
        return;
    case 0x2C56:  // 11350
        sci_send_progress_report(8, SCI_PROGRESS_NONE, SCI_PROGRESS_NONE);
        if (g.tx_state != 1) {
            g.pending = 1;
        }
        return;
    default:
        return;
    }
}

// ---- event table ---------------------------------------------------------------------------

void progress(u8 code, u32 a = SCI_PROGRESS_NONE, u32 b = SCI_PROGRESS_NONE) {
    sci_send_progress_report(code, a, b);
}

void error_frame(SciPortContext *c, u8 digit, u8 code) {
    sci_send_error_reply(c, digit, code);
    sci_send_prompt(c);
}

// An option of the interface's record; 0 when the configuration is not started, closed or lacks it.
u32 option(u32 id) {
    if (!db_initialised() || !db_is_open(1) || db_record_count(nullptr, id) == 0 ||
        db_field_element_count(nullptr, id, 0) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, 0, 0, 8, false, false);
}

void audio_route(SciPortContext *c, const TaskMessage *m) {
    if (g.switches.voice == 0 || !progress_gate()) {
        return;
    }
    static constexpr char kRoute[] = {'3', '1', '2', 'X', '5', '6', '4'};
    const u32 w1 = word(m, 1);
    const char route = word(m, 0) == 3 ? '0' : (w1 <= 6 ? kRoute[w1] : 'X');
    if (route == g.route) {
        return;
    }
    g.route = route;
    char buf[3];
    Text t{buf, sizeof buf};
    t.hex(0x39, 2);
    t.put(route);
    frame_and_prompt(c, 'p', t);
}

void address_report(SciPortContext *c, const TaskMessage *m) {
    if (!progress_gate()) {
        return;
    }
    const u32 which = word(m, 1);
    const u32 kind = word(m, 0);
    if (which > 1 || kind > 1) {
        return;
    }
    const u32 address = kind == 1 ? word(m, 2) : 0;
    char buf[24];
    Text t{buf, sizeof buf};
    t.hex(0x29, 2);
    t.put(which == 0 ? 'C' : 'P');
    if (kind == 1) {
        char a[16];
        std::snprintf(a, sizeof a, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                      (address >> 8) & 0xFF, address & 0xFF);
        t.put('A');
        t.str(a);
    } else {
        t.put('I');
    }
    if (which == 0) {
        g.address = address;
    }
    frame_and_prompt(c, 'p', t);
}

void indication_words(SciPortContext *c, const char *head, u32 value) {
    char buf[8];
    Text t{buf, sizeof buf};
    t.str(head);
    t.hex(value, 2);
    frame_and_prompt(c, 'i', t);
}

void display_fields(SciPortContext *c, const TaskMessage *m) {
    const u8 suppress = g.switches.suppress;
    if (m->id == 0x1CDE) {  // three u16 at 12, a byte at 18
        if ((suppress & 0x04) != 0) {
            return;
        }
        char buf[12];
        Text t{buf, sizeof buf};
        t.put('2');
        for (u32 i = 0; i < 3; ++i) {
            t.hex(at16(m, 12 + 2 * i), 3);
        }
        t.hex(at8(m, 18), 2);
        frame_and_prompt(c, 'd', t);
        return;
    }
    // 0x1CDF: u16 type at 12, three u16 at 14, the text at 20.
    const u16 type = at16(m, 12);
    const bool kind1 = type == 0 && (suppress & 0x02) == 0;
    const bool kind4 = type == 1 && (suppress & 0x10) == 0;
    if (kind1 || kind4) {
        char text[131];
        const u32 n = text_at(m, 20, 130, text);
        char buf[10 + 130];
        Text t{buf, sizeof buf};
        if (kind1) {
            t.put('1');
            for (u32 i = 0; i < 3; ++i) {
                t.hex(at16(m, 14 + 2 * i), 3);
            }
        } else {
            t.str("400000");
        }
        t.bytes(text, n);
        sci_send_frame(c, 'd', static_cast<u16>(t.length()), buf);
    }
    sci_send_prompt(c);
}

// 0x1D20: the item (word 0), the position (word 1), three bytes at 20, the text at 23.
void display_item(SciPortContext *c, const TaskMessage *m) {
    if ((g.switches.suppress & 0x08) == 0) {
        char buf[150];
        Text t{buf, sizeof buf};
        t.put('5');
        t.hex(sci_display_item(word(m, 0)), 3);
        t.hex(sci_display_position(word(m, 1)), 2);
        for (u32 i = 0; i < 3; ++i) {
            t.hex(at8(m, 20 + i), 2);
        }
        char text[150];
        const u32 n = text_at(m, 23, sizeof text - 1, text);
        t.bytes(text, n);  // the frame holds 150 characters at most
        sci_send_frame(c, 'd', static_cast<u16>(t.length()), buf);
    }
    sci_send_prompt(c);
}

// 0x1CE9: a u32 at 12 (the record count in its high half, a value in its low half), then up to
// six records of a site id, an RFSS id and a strength (u16 each).
void site_list(SciPortContext *c, const TaskMessage *m) {
    if (!progress_gate() || sci_monitor_on() == 0) {
        return;
    }
    const u32 status = at32(m, 12);
    const u32 count = (status >> 16) < 6 ? status >> 16 : 6;
    char buf[6 + 8 * 6];
    Text t{buf, sizeof buf};
    t.hex(0x2A, 2);
    t.hex(status >> 16, 2);
    t.hex(status & 0xFFFF, 2);
    for (u32 i = 0; i < count; ++i) {
        const u32 at = 16 + 6 * i;
        t.hex(at16(m, at), 2);
        t.hex(at16(m, at + 2), 2);
        t.hex(at16(m, at + 4), 4);
    }
    frame_and_prompt(c, 'p', t);
}

// 0x2C01 (host order): three u16 at 8, a byte at 14, a u16 at 16, two words at 20 and 24.
void status_fields(SciPortContext *c, const TaskMessage *m) {
    if (!progress_gate()) {
        return;
    }
    char buf[21];
    Text t{buf, sizeof buf};
    t.hex(0x3C, 2);
    t.dec(host16(m, 8) % 1000, 3);
    t.dec(host16(m, 10) % 1000, 3);
    t.dec(host16(m, 12), 5);
    t.dec(at8(m, 14) % 100, 2);
    t.dec(host16(m, 16) % 10000, 4);
    t.dec(host32(m, 20) % 10, 1);
    t.dec(host32(m, 24) % 10, 1);
    frame_and_prompt(c, 'p', t);
}

// 0x1C82: the selection byte at 178, the state word at 172, the state byte at 177 and word 3.
void data_path(const TaskMessage *m) {
    if (at8(m, 178) == 0) {
        return;
    }
    u32 state = 3;
    if (at32(m, 172) != 0) {
        state = 2;
    } else if (word(m, 3) == 3) {
        state = at8(m, 177);
    }
    if (state == g.data_path) {
        return;
    }
    g.data_path = state;
    progress(59, state);
}

}  // namespace

// ---- progress reports ----------------------------------------------------------------------

void sci_send_progress_report(u8 event, u32 a, u32 b) {
    SciPortContext *c = sci_get_context();
    if (!progress_gate()) {
        return;
    }
    char buf[12];
    Text t{buf, sizeof buf};
    t.hex(event, 2);
    switch (event) {
    case 0x22:
        if (a != SCI_PROGRESS_NONE) t.dec(a % 100, 2);
        if (b != SCI_PROGRESS_NONE) t.hex(b, 2);
        break;
    case 0x23:
        if (a != SCI_PROGRESS_NONE) t.hex(a, 2);
        if (b != SCI_PROGRESS_NONE) t.hex(b, 1);
        break;
    case 0x26:
        if (a != SCI_PROGRESS_NONE) {
            t.put('0');
            t.hex(a, 1);
        }
        if (b != SCI_PROGRESS_NONE) t.hex(b, 1);
        break;
    case 0x2C:
        if (a != SCI_PROGRESS_NONE) t.hex(a, 4);
        break;
    default:
        if (a != SCI_PROGRESS_NONE) t.hex(a, 1);
        if (b != SCI_PROGRESS_NONE) t.hex(b, 3);
        break;
    }
    frame_and_prompt(c, 'p', t);
}

void sci_post_progress_report(const SciProgressRecord *record) {
    auto *copy = static_cast<SciProgressRecord *>(msg_alloc_call(
        TASK_PERS,
        [](void *p) {
            SciProgressRecord r;
            std::memcpy(&r, p, sizeof r);
            sci_send_progress_report(static_cast<u8>(r.event), r.a, r.b);
        },
        sizeof *record));
    std::memcpy(copy, record, sizeof *record);
    msg_post(TASK_PERS);
}

void sci_post_event_report(u32 a, u32 b) {
    const u32 words[2] = {a, b};
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            u32 w[2];
            std::memcpy(w, payload, sizeof w);
            if (sci_monitor_on() != 0) {
                sci_send_progress_report(SCI_EVENT_REPORT_CODE, w[0], w[1]);
            }
        },
        sizeof words);
    std::memcpy(p, words, sizeof words);
    msg_post(TASK_PERS);
}

// ---- data status and address reports ------------------------------------------------------

namespace {
constexpr u32 F_ENTRY_NUMBER = 0x10704, F_LIST_NUMBER = 0x11020;
constexpr u16 kNoNumber = 0xFFFF;
u16 g_last_number = 0;  // the last entry number reported

bool data_gate(void) {
    return sci_get_context() != nullptr && sci_reports_enabled() != 0 &&
           g.switches.progress != 0 && sci_inhibited() == 0;
}

// The entry's number in mode 0; false when it cannot be read.
bool entry_number(u16 entry, u16 *number) {
    if (!db_is_open(1)) {
        return false;
    }
    *number = static_cast<u16>(db_read_field(nullptr, F_ENTRY_NUMBER, entry, 0, 16, false, false));
    return true;
}
}  // namespace

void sci_report_data_status(u32 force, u32 kind) {
    if (!data_gate()) {
        return;
    }
    SciDataReportStatus st{};
    const bool known = g.ops.data_status != nullptr && g.ops.data_status(&st);
    char state = '9';
    u16 key = 0;
    u16 number = 0;
    bool send = force != 0;
    const u32 channel = g.ops.block_channel != nullptr ? g.ops.block_channel() : 20;
    if (known && st.mode <= 1 && !db_is_open(1)) {
        number = kNoNumber;  // nothing can be read without the database
    } else if (known && st.mode == 0) {
        key = cfg_entry_key(st.entry);
        if (!entry_number(st.entry, &number)) {
            state = '9';
            number = kNoNumber;
        } else {
            state = st.active != 0 ? '2' : (kind == 0 ? '0' : '3');
        }
    } else if (known && st.mode == 1 && st.active != 0) {
        key = cfg_list_key(st.list);
        number = static_cast<u16>(db_read_field(nullptr, F_LIST_NUMBER, st.list, 0, 16, false, false));
        state = '1';
    } else if (known && st.mode == 1 && channel < 20) {
        state = '4';
        number = static_cast<u16>(channel);
    }
    if (force == 0 && g.switches.auto_status != 0 && known) {
        if (st.active != 0 && st.mode == 0) {
            send = true;
        } else if ((st.active != 0 && st.mode == 1) || (st.active == 0 && st.mode == 0 && kind == 0)) {
            send = number != g_last_number;
            g_last_number = number;
        } else if (st.active == 0 && st.mode == 1 && channel < 20) {
            send = true;
            g_last_number = kNoNumber;
        }
    }
    if (!send) {
        return;
    }
    SciPortContext *c = sci_get_context();
    char buf[9];
    Text t{buf, sizeof buf};
    t.hex(0x21, 2);
    t.put(state);
    t.dec(key % 100, 2);
    t.dec(number % 10000, 4);
    sci_send_frame(c, 'p', static_cast<u16>(t.length()), buf);
    if (force == 0) {
        sci_report_data_address(0);
    }
    sci_send_prompt(c);
}

void sci_report_data_address(u32 force) {
    if (!data_gate() || (force == 0 && g.switches.address_status == 0)) {
        return;
    }
    SciDataReportStatus st{};
    if (g.ops.data_status == nullptr || !g.ops.data_status(&st)) {
        return;
    }
    char name[20] = {};
    u32 n = g.ops.entry_name != nullptr ? g.ops.entry_name(st.entry, name, sizeof name) : 0;
    n = n < 19 ? n : 19;
    char buf[3 + 19];
    Text t{buf, sizeof buf};
    t.hex(0x31, 2);
    if (n == 0) {
        t.str("00");
    } else {
        t.put('1');
        t.bytes(name, n);
    }
    sci_send_frame(sci_get_context(), 'p', static_cast<u16>(t.length()), buf);
}

// ---- text lines ----------------------------------------------------------------------------

namespace {

constexpr u32 kLineMax = 245;  // a frame's 255 parameters less the ten of the line's head

struct TextLines {
    u8 active;
    u8 kind_digit;
    u8 part;
    u8 nmea;    // one frame per '$'
    u8 single;  // the one frame of the other kinds is still to go
    u32 number;
    u32 kind;
    u32 length;
    u32 position;
    SciPortContext *context;
    char text[SCI_TEXT_LINES_MAX];
};
TextLines g_lines;

void send_text_lines(void *);
void text_lines_ready(u32) { msg_post_call(TASK_PERS, send_text_lines); }

// The next line: its start and length; false when none is left.
bool next_line(u32 *start, u32 *length) {
    TextLines &l = g_lines;
    if (l.nmea != 0) {
        while (l.position < l.length && l.text[l.position] != '$') {
            ++l.position;
        }
        if (l.position >= l.length) {
            return false;
        }
        *start = l.position;
        u32 end = l.position + 1;
        while (end < l.length && l.text[end] != '\r' && l.text[end] != '\n') {
            ++end;
        }
        *length = end - l.position;
        l.position = end;
        return true;
    }
    if (l.single == 0) {
        return false;
    }
    l.single = 0;
    u32 from = 0;
    if (l.kind != 5) {
        while (from < l.length && l.text[from] != '$') {
            ++from;
        }
    }
    *start = from;
    *length = l.length - from;
    return true;
}

void send_text_lines(void *) {
    TextLines &l = g_lines;
    if (l.active == 0) {
        return;
    }
    if (l.context == nullptr || sci_get_context() != l.context) {
        l.active = 0;  // the port no longer serves the interface
        return;
    }
    PortHandle *port = (l.context != nullptr ? l.context->port : nullptr);
    for (;;) {
        const u32 saved = l.position;
        const u8 saved_single = l.single;
        u32 start = 0;
        u32 length = 0;
        if (!next_line(&start, &length)) {
            l.active = 0;
            return;
        }
        length = length < kLineMax ? length : kLineMax;
        if (port != nullptr && port_tx_space(port) < length + 27) {
            l.position = saved;  // taken again when the port has room
            l.single = saved_single;
            port_notify_tx(port, static_cast<u16>(length + 27), text_lines_ready);
            return;
        }
        char buf[10 + kLineMax];
        Text t{buf, sizeof buf};
        t.put(static_cast<char>(l.kind_digit));
        t.dec(l.number % 100000000u, 8);
        t.put(static_cast<char>(l.part));
        t.bytes(l.text + start, length);
        frame_and_prompt(l.context, 'l', t);
    }
}

}  // namespace

void sci_report_text_lines(SciPortContext *c, const TaskMessage *m) {
    TextLines &l = g_lines;
    if (c == nullptr) {
        return;
    }
    if (l.active != 0) {
        evlog_record(SCI_EVLOG_TEXT_BUSY, nullptr, l.kind, l.length);
        return;
    }
    LocrepCopyHead head{};
    LocrepCopyText copy{};
    if (!locrep_copy_get(reinterpret_cast<const u8 *>(m), m->length, &head, &copy)) {
        evlog_record(SCI_EVLOG_TEXT_SHORT, nullptr, m->id, m->length);
        return;
    }
    l.number = head.unit;
    l.kind = head.type;
    const u8 flag = head.last;
    u32 n = 0;
    for (u32 i = 0; i < copy.length; ++i) {
        const char ch = copy.text[i];
        if (l.kind != 2 && (ch == '\r' || ch == '\n')) {
            continue;  // one line: its ends are dropped
        }
        if (n == SCI_TEXT_LINES_MAX) {
            evlog_record(SCI_EVLOG_TEXT_CUT, nullptr, m->length, 0);
            break;
        }
        l.text[n++] = ch;
    }
    static constexpr u8 kDigit[] = {'1', '0', '0', '2', '3', '4'};
    l.kind_digit = l.kind <= 5 ? kDigit[l.kind] : '0';
    l.part = l.kind == 2 ? '1' : (flag != 0 ? '3' : '0');
    l.nmea = l.kind == 2 && n != 0 ? 1 : 0;
    l.single = 1;
    if (n == 0) {
        l.text[0] = '\0';  // an empty text: one frame whose line is a NUL character
        n = 1;
        l.kind = 5;         // the whole (empty) remaining text
    }
    l.length = n;
    l.position = 0;
    l.context = c;
    l.active = 1;
    send_text_lines(nullptr);
}

// ---- byte sink replies, UI notes, voice activity --------------------------------------------

void sci_post_bytes_reply(const u8 *record) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            const u8 *r = static_cast<const u8 *>(payload);
            SciPortContext *c = sci_get_context();
            const u32 count = r[SCI_BYTES_REPLY_SIZE - 1] <= SCI_BYTES_REPLY_SIZE - 1
                                  ? r[SCI_BYTES_REPLY_SIZE - 1]
                                  : SCI_BYTES_REPLY_SIZE - 1;
            if (c != nullptr) {
                sci_send_frame(c, 'b', static_cast<u16>(count), reinterpret_cast<const char *>(r));
                sci_send_prompt(c);
            }
        },
        SCI_BYTES_REPLY_SIZE);
    std::memcpy(p, record, SCI_BYTES_REPLY_SIZE);
    msg_post(TASK_PERS);
}

void sci_post_ui_note(const SciUiNote *note) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            SciUiNote n;
            std::memcpy(&n, payload, sizeof n);
            uimsg_send_1c17_to(n.node, n.sub, n.a, n.b, 1);
        },
        sizeof *note);
    std::memcpy(p, note, sizeof *note);
    msg_post(TASK_PERS);
}

void sci_report_voice_activity(const SciVoiceActivity *r) {
    SciPortContext *c = sci_get_context();
    if (c == nullptr || g.switches.voice == 0 || !progress_gate()) {
        return;
    }
    static constexpr struct {
        u8 bit;
        char letter;
    } kSources[] = {{13, 'c'}, {12, 's'}, {14, 'm'}, {9, 'i'}, {5, 'e'}, {3, 't'}, {1, 's'}, {0, 'r'}};
    char buf[8];
    Text t{buf, sizeof buf};
    t.hex(0x38, 2);
    if (r->valid == 1) {
        u32 letters = 0;
        for (const auto &source : kSources) {
            if ((r->mask >> source.bit & 1) != 0 && letters < 6) {
                t.put(source.letter);
                ++letters;
            }
        }
    }
    frame_and_prompt(c, 'p', t);
}

void sci_post_voice_activity(const SciVoiceActivity *record) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            SciVoiceActivity r;
            std::memcpy(&r, payload, sizeof r);
            sci_report_voice_activity(&r);
        },
        sizeof *record);
    std::memcpy(p, record, sizeof *record);
    msg_post(TASK_PERS);
}

// ---- message-send bookkeeping --------------------------------------------------------------

void sci_note_message_length(u32 length, u32 value) {
    g_msg.length = length;
    g_msg.value = value;
    g_msg_active = 1;
}

void sci_report_message_result(u32 value) {
    if (g_msg_active == 0) {
        return;  // no send noted: nothing to close
    }
    g_msg.result = value;
    ++g_msg.results;
    g_msg_active = 0;
}

u32 sci_message_active(void) { return g_msg_active; }
SciMessageSend sci_message_send(void) { return g_msg; }

// ---- indications ---------------------------------------------------------------------------

void sci_report_indication(const SciIndication *r) {
    SciPortContext *c = sci_get_context();
    if (c == nullptr || sci_reports_enabled() == 0) {
        return;
    }
    char buf[12];
    Text t{buf, sizeof buf};
    if (r->kind == 1 && (g.indications & 0x02) != 0) {
        t.str("02");
        t.hex(r->word1 & 0xFFFF, 2);
    } else if (r->kind == 2 && (g.indications & 0x20) != 0) {
        t.str("20");
        t.hex(r->word1 >> 16, 4);
        t.hex(r->word2 & 0xFFFF, 2);
    } else if (r->kind == 3 && (g.indications & 0x40) != 0) {
        t.str("40");
    } else {
        return;
    }
    frame_and_prompt(c, 'i', t);
}

void sci_post_indication(const SciIndication *record) {
    void *p = msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            SciIndication r;
            std::memcpy(&r, payload, sizeof r);
            sci_report_indication(&r);
        },
        sizeof *record);
    std::memcpy(p, record, sizeof *record);
    msg_post(TASK_PERS);
}

u32 sci_set_indications(SciPortContext *, u16 length, const char *parameters) {
    if (length != 2) {
        return 3;
    }
    u32 mask = 0;
    for (u32 i = 0; i < 2; ++i) {
        const char ch = parameters[i];
        u32 v;
        if (ch >= '0' && ch <= '9') {
            v = static_cast<u32>(ch - '0');
        } else if (ch >= 'A' && ch <= 'F') {
            v = static_cast<u32>(ch - 'A' + 10);
        } else if (ch >= 'a' && ch <= 'f') {
            v = static_cast<u32>(ch - 'a' + 10);
        } else {
            return 3;
        }
        mask = mask * 16 + v;
    }
    const u8 before = g.indications;
    g.indications = static_cast<u8>(mask);
    if (((before ^ mask) & 0x01) != 0) {
        sci_post_state_change(0, mask & 0x01);
    }
    if (((before ^ mask) & 0x08) != 0) {
        sci_post_state_change(1, (mask >> 3) & 1);
    }
    // Kinds 1, 2 and 3 come from the radio services' indication observer.
    if (g.ops.set_indication_observer != nullptr) {
        g.ops.set_indication_observer((mask & 0x62) != 0 ? sci_post_indication : nullptr);
    }
    return 0;
}

void sci_post_state_change(u32 kind, u32 value) {
    struct Change {
        u32 kind;
        u32 value;
    };
    auto *p = static_cast<Change *>(msg_alloc_call(
        TASK_PERS,
        [](void *payload) {
            Change ch;
            std::memcpy(&ch, payload, sizeof ch);
            if (g.ops.state_change != nullptr) {
                g.ops.state_change(ch.kind, ch.value);
            }
        },
        sizeof(Change)));
    p->kind = kind;
    p->value = value;
    msg_post(TASK_PERS);
}

// ---- the received-message report -----------------------------------------------------------

namespace {
constexpr u32 kMessageTextMax = 128;

u32 hex_digit(u8 ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return 0xFF;
}
}  // namespace

void sci_report_message(SciPortContext *c, u32 full) {
    u8 state = 0;
    const u8 *record = g.ops.received_record != nullptr ? g.ops.received_record(&state) : nullptr;
    bool received = record != nullptr && state > 3;
    if (!received) {
        record = g.ops.pending_record != nullptr ? g.ops.pending_record(&state) : nullptr;
    }
    auto release = [received] {
        if (received) {
            if (g.ops.clear_received != nullptr) g.ops.clear_received();
        } else if (g.ops.clear_pending != nullptr) {
            g.ops.clear_pending();
        }
    };
    if (c == nullptr || record == nullptr || state <= 2) {
        return;  // nothing held
    }
    const u32 high = hex_digit(record[1]);
    const u32 low = hex_digit(record[2]);
    const u32 length = high <= 15 && low <= 15 ? high * 16 + low : 0xFFFF;
    if (record[0] != 's' || length > kMessageTextMax) {
        evlog_record(SCI_EVLOG_MESSAGE_BAD, nullptr, state, length);
        release();
        return;
    }
    if (length == 0) {
        sci_write_raw(c, "s002D", 5);
    } else {
        char frame[3 + kMessageTextMax + 2];
        std::memcpy(frame, record, 3 + length);
        const u8 sum = sci_frame_checksum(frame, 3 + length);
        frame[3 + length] = kHex[sum >> 4];
        frame[4 + length] = kHex[sum & 0xF];
        if (full != 0 || g.switches.rx_plain == 0) {
            sci_write_raw(c, frame, static_cast<u16>(5 + length));
        } else {
            sci_write_raw(c, frame + 3, static_cast<u16>(length));
        }
    }
    sci_send_terminator(c);
    release();
}

void sci_report_message_after_call(void) {
    SciPortContext *c = sci_get_context();
    if (c == nullptr || c->transparent != 0 || g.switches.rx_message == 0 ||
        g.ops.serial_session_ready == nullptr || g.ops.serial_session_ready() == 0) {
        return;
    }
    sci_report_message(c, 0);
    if (g.switches.rx_plain == 0) {
        sci_send_prompt(c);
    }
}

u8 sci_indication_mask(void) { return g.indications; }

// ---- switches and state --------------------------------------------------------------------

SciReportSwitches &sci_report_switches(void) { return g.switches; }

void sci_reports_open(void) {
    SciReportSwitches &s = g.switches;
    s = SciReportSwitches{};
    s.progress = option(F_PROGRESS) != 0 ? 1 : 0;
    s.class3 = option(F_CLASS3) != 0 ? 1 : 0;
    s.event = option(F_EVENT) != 0 ? 1 : 0;
    s.auto_status = option(F_AUTO_STATUS) != 0 ? 1 : 0;
    s.rx_message = option(F_RX_MESSAGE) != 0 ? 1 : 0;
    s.rx_plain = option(F_RX_PLAIN) != 0 ? 1 : 0;
    g.route = 0;
    g.long_report.active = 0;
}

u32 sci_report_address(void) { return g.address; }
u32 sci_call_in_progress(void) { return g.call_flag; }
void sci_report_set_ops(const SciReportOps *ops) { g.ops = ops != nullptr ? *ops : SciReportOps{}; }

void sci_tx_window_start(void (*callback)(void)) {
    if (g.pending == 0) {
        return;
    }
    g.tx_callback = callback;
    if (g.tx_timer == nullptr) {
        g.tx_timer = tmr_create_callback(tx_window_expired);
    }
    tmr_start(g.tx_timer, kTxWindowMs);
}

void sci_tx_window_cancel(void) {
    g.pending = 0;
    g.tx_callback = nullptr;
    if (g.tx_timer != nullptr) {
        tmr_stop(g.tx_timer);
    }
}

// ---- the display item table of 0x1D20 ------------------------------------------------------

u16 sci_display_item(u32 n) {
    struct Run {
        u16 first, last, to;
    };
    static constexpr Run kRuns[] = {
        {0, 9, 0},       {10, 10, 12},    {11, 123, 14},   {124, 129, 128}, {130, 135, 135},
        {136, 136, 334}, {137, 167, 141}, {168, 198, 173}, {199, 199, 208}, {200, 203, 320},
        {204, 204, 209}, {205, 208, 324}, {209, 209, 210}, {210, 210, 328}, {211, 213, 211},
        {215, 230, 215}, {231, 232, 306}, {233, 235, 331}, {236, 253, 231}, {255, 275, 249},
        {276, 287, 271}, {289, 290, 283}, {291, 291, 284}, {292, 296, 286}, {297, 297, 294},
        {298, 298, 303}, {299, 301, 291}, {308, 315, 295}, {316, 317, 304}, {319, 329, 309},
        {331, 332, 329}};
    for (const Run &r : kRuns) {
        if (n >= r.first && n <= r.last) {
            return static_cast<u16>(r.to + (n - r.first));
        }
    }
    evlog_record(SCI_EVLOG_DISPLAY_ITEM, nullptr, n, 0);
    return 0;
}

u8 sci_display_position(u32 position) {
    static constexpr u8 kPositions[] = {1, 2, 3, 0, 5, 6, 8, 9, 10, 11, 12, 13, 14};
    return position >= 1 && position <= 13 ? kPositions[position - 1] : 0;
}

// ---- the radio's messages ------------------------------------------------------------------

void sci_report_radio_event(SciPortContext *c, const TaskMessage *m) {
    if (c == nullptr || m == nullptr) {
        return;
    }
    switch (m->id) {
    case 0x1C0B:  // 7179
        if (word(m, 0) == 2 || word(m, 0) == 3) {
            progress(word(m, 2) == 1 ? 23 : 24);
        }
        return;
    case 0x1C0F: {  // 7183: the call state
        const u32 s = word(m, 0);
        const u32 w1 = word(m, 1);
        if (s == 0 || s == 7 || (s == 1 && (w1 == 4 || w1 == 5 || w1 == 27))) {
            g.call_flag = 0;
            g.call_type = 0;
            progress(58);
        } else if (s == 1 && w1 == 8) {
            progress(0);
        } else if (s >= 2 && s <= 5) {
            g.call_flag = 1;
        }
        return;
    }
    case 0x1C13:  // 7187
        g.call_type = word(m, 4);
        return;
    case 0x1C82:  // 7298
        data_path(m);
        return;
    // The block transfer (0x2C07/0x2C08), the group request (0x1D27) and the instrumentation
    // query's answers are the command set's (sci_cmd_radio_event).
    case 0x2C0A:  // 11274: a raw reception event, its sample byte after the zero word
        sci_raw_rx_report(at8(m, 12));
        return;
    case 0x1C1D:  // 7197
        progress(28, at8(m, 12) != 0 ? 1 : 0);
        return;
    case 0x1C20:  // 7200
        short_message(c, m);
        return;
    case 0x1C42:  // 7234
    case 0x2C4E:  // 11342
        call_report_first(c, m);
        return;
    case 0x1C6D:  // 7277
        if (word(m, 0) == 1 && option(F_OPTION_1C6D) == 0 && option(F_START_MODE) == 0) {
            progress(31, 0);
        }
        return;
    case 0x1C80:  // 7296
        if (at8(m, 9) == 1 && word(m, 2) == 1) {
            error_frame(c, 0, 5);
        }
        return;
    case 0x1CAA:  // 7338
        if (at8(m, 9) == 1 && word(m, 1) == 1 && word(m, 2) == 1) {
            error_frame(c, 0, 5);
        }
        return;
    case 0x1C89:  // 7305: the emergency state
        switch (word(m, 0)) {
        case 0:
        case 1:
            progress(3);
            g.emergency = 1;
            break;
        case 3:
            g.emergency = 2;
            break;
        case 2:
        case 4:
        case 5:
            progress(4);
            g.emergency = 0;
            break;
        default:
            break;
        }
        return;
    case 0x1CCB:  // 7371
        audio_route(c, m);
        return;
    case 0x1CD0: {  // 7376
        if (g.switches.event == 0) {
            return;
        }
        const u32 n = word(m, 1);
        const u32 s = word(m, 0);
        if ((n == 2 && s != 3) || (n != 2 && s > 1)) {
            return;
        }
        const u32 a = n <= 22 || (n >= 30 && n <= 33) ? n : 34;
        progress(35, a, s);
        return;
    }
    case 0x1CDC: {  // 7388
        char zero = '0';
        sci_send_frame(c, 'd', 1, &zero);
        sci_send_prompt(c);
        return;
    }
    case 0x1CDD: {  // 7389: 'F' and the character '0' plus the first 16-bit field
        const char params[2] = {'F', static_cast<char>('0' + at16(m, 12))};
        sci_send_frame(c, 'd', 2, params);
        sci_send_prompt(c);
        return;
    }
    case 0x1CDE:  // 7390
    case 0x1CDF:  // 7391
        display_fields(c, m);
        return;
    case 0x1D20:  // 7456
        display_item(c, m);
        return;
    case 0x1CE9:  // 7401
        site_list(c, m);
        return;
    case 0x2C01:  // 11265
        status_fields(c, m);
        return;
    case 0x1CE6:  // 7398
        if (word(m, 0) == 9 && sci_reports_enabled() != 0 && (g.indications & 0x01) != 0) {
            char buf[6];
            Text t{buf, sizeof buf};
            t.str("01");
            t.hex(word(m, 1), 2);
            t.hex(word(m, 2), 2);
            frame_and_prompt(c, 'i', t);
        }
        return;
    case 0x1CF7:  // 7415
        address_report(c, m);
        return;
    case 0x1CFA:  // 7418
        if (word(m, 0) == 3) {
            progress(37);
        }
        return;
    case 0x1D28:  // 7464
        if (at16(m, 12) == 0) {
            sci_send_error_reply(c, 0, 3);
        }
        sci_send_prompt(c);
        return;
    case 0x2C02: {  // 11266
        char buf[8];
        Text t{buf, sizeof buf};
        t.str("0C");
        t.dec(at8(m, 8), 3);
        t.dec(at8(m, 9), 3);
        frame_and_prompt(c, 'q', t);
        return;
    }
    case 0x2C00:  // 11264
    case 0x2C16:  // 11286
    case 0x2C19:  // 11289
    case 0x2C1A:  // 11290
    case 0x2C03:  // 11267
        g.data_link = m->id == 0x2C03 ? 1 : 0;
        sci_report_data_status(at8(m, 9) == 1 ? 1 : 0, g.data_link);
        return;
    case 0x2C0D:  // 11277
        sci_report_data_status(1, g.data_link);
        return;
    case 0x2C1E:  // 11294
        sci_report_data_status(0, 0);
        return;
    case 0x2C0E:  // 11278
        sci_report_data_address(1);
        return;
    case 0x2C05:  // 11269
        progress(2);
        return;
    case 0x2C09:  // 11273
    case 0x2C3A:  // 11322
        if (sci_reports_enabled() != 0 && (g.indications & 0x10) != 0) {
            indication_words(c, m->id == 0x2C09 ? "1000" : "1001", word(m, 1));
        }
        return;
    case 0x2C2E:
    case 0x2C35:
    case 0x2C36:
    case 0x2C55:
    case 0x2C56:
        transmit_event(m);
        return;
    case 0x2C37: {  // 11319: a received message
        const u16 length = host16(m, 8);
        char buf[4 + 251];
        Text t{buf, sizeof buf};
        t.hex(length, 4);
        char text[251];
        const u32 n = text_at(m, 10, length < 250 ? length : 250, text);
        t.bytes(text, n);
        frame_and_prompt(c, 's', t);
        return;
    }
    case LOCREP_MSG_STORE_COPY:   // 11320
    case LOCREP_MSG_REPORT_COPY:  // 11328
        sci_report_text_lines(c, m);
        return;
    case 0x2C39:  // 11321
        error_frame(c, 0, 5);
        return;
    case 0x2C48:  // 11336
        call_report_second(c, m);
        return;
    case 0x2C4D:  // 11341
        progress(44, word(m, 0));
        return;
    case 0x2C4F:  // 11343
        progress(25);
        return;
    case 0x2C53:  // 11347
        progress(32);
        return;
    case 0x2C54:  // 11348
        progress(30, 1);
        sci_report_message_after_call();
        return;
    default:
        return;
    }
}

void sci_reports_reset_for_tests(void) {
    if (g.tx_timer != nullptr) {
        tmr_delete(&g.tx_timer);
    }
    g = State{};
    g_lines.active = 0;
    g_last_number = 0;
    g_msg = SciMessageSend{};
    g_msg_active = 0;
}
