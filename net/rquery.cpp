// net/rquery.cpp
#include "net/rquery.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/p25_air.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/pdnet_sap.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_cmd.h"
#include "serial/sci_report.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

struct State {
    RqueryLocation location;
    u32 controller;  // 0 until read
    bool registered;
};
State g{};

u8 g_nv_held[4];
NvSpacedItem g_nv{RQUERY_NV_ITEM, 4, g_nv_held, TASK_PERS};

void answer(u32 to, u8 group, u8 kind, u8 n, const u8 *data) {
    rquery_send_pdu(to, static_cast<u8>(group | 0x80), kind, n, data);
}

void answer_u32(u32 to, u8 group, u8 kind, u32 value) {
    u8 b[4];
    be32_put(b, value);
    answer(to, group, kind, 4, b);
}

void answer_byte(u32 to, u8 group, u8 kind, u8 value) { answer(to, group, kind, 1, &value); }

void send_position(const u8 *position) {
    answer(rquery_controller_id(), 2, 1, RQUERY_POSITION_BYTES, position);
}

void query(u32 source, u8 group, u8 kind, u8 n, const u8 *data) {
    const u32 controller = rquery_controller_id();
    if (group == 0) {
        switch (kind) {
        case 0: answer_u32(controller, 0, 0, 1); break;
        case 1:
            if (n == 4) {
                rquery_set_controller_id(be32_get(data));
            }
            answer_u32(source, 0, 1, rquery_controller_id());
            break;
        case 2: answer(controller, 0, 2, 0, nullptr); break;
        default: break;  // 3 and above: nothing
        }
        return;
    }
    if (group == 1) {
        answer_byte(controller, 1, 0, 0);
        return;
    }
    if (group != 2) {
        return;
    }
    if (g.location.gps_enabled == nullptr || g.location.gps_enabled() == 0) {
        answer_byte(controller, 2, 0, 0);
        return;
    }
    if (kind == 0) {
        answer_byte(controller, 2, 0, 1);
    } else if (kind == 1) {
        u8 position[RQUERY_POSITION_BYTES] = {};
        if (g.location.position != nullptr) {
            g.location.position(position);
        }
        send_position(position);
    } else if (kind == 2 && n == 2 && g.location.periodic != nullptr) {
        u32 seconds = be16_get(data);
        if (seconds == 0) {
            // Not on every fix: no sooner than the reports themselves may go.
            seconds = g.location.min_interval_s != nullptr ? g.location.min_interval_s() : 0;
            seconds = seconds != 0 ? seconds : 1;
        }
        g.location.periodic(seconds * 1000, send_position);
    }
}

// --- answers as terminal text -------------------------------------------------------------------

struct Text {
    char *out;
    u32 size;
    u32 at;
    void put(const char *chars, u32 n) {
        for (u32 i = 0; i < n && at + 1 < size; ++i) {
            if (chars[i] != '\0') {  // a NUL from the air never ends the line early
                out[at++] = chars[i];
            }
        }
        out[at] = '\0';
    }
    void u(unsigned long v, int width = 0) {
        char b[24];
        const int n = std::snprintf(b, sizeof b, "%0*lu", width, v);
        put(b, n > 0 ? static_cast<u32>(n) : 0);
    }
    void s(long v) {
        char b[24];
        const int n = std::snprintf(b, sizeof b, "%ld", v);
        put(b, n > 0 ? static_cast<u32>(n) : 0);
    }
    void c(char ch) { put(&ch, 1); }
};

// A value with d decimals: 5 with two is "0.05", with one "0.5".
void decimal(Text &t, u32 v, u32 d) {
    const u32 scale = d == 2 ? 100 : 10;
    t.u(v / scale);
    t.c('.');
    t.u(v % scale, static_cast<int>(d));
}

bool answer_text(u8 group, u8 kind, u8 n, const u8 *d, Text &t) {
    auto comma = [&t] { t.c(','); };
    if (group == 0) {
        if (kind == 0 && n == 4) {
            t.u(be32_get(d), 4);
        } else if (kind == 1 && n == 4) {
            t.u(be32_get(d));
        } else if (kind == 2 && n == 0) {
        } else {
            return false;
        }
        return true;
    }
    if (group == 1) {
        switch (kind) {
        case 0:
        case 15:
            if (n != 1) return false;
            t.u(d[0] == 1 ? 1 : 0);
            return true;
        case 2:
        case 10:
        case 11:
        case 12:
            if (n < 1) return false;
            {
                // A text of the air ends at its first NUL (padding), so the line stays one text.
                u32 len = 0;
                while (len < n && d[len] != 0) {
                    ++len;
                }
                t.put(reinterpret_cast<const char *>(d), len);
            }
            return true;
        case 3:
        case 7:
        case 14:
        case 16: return true;
        case 4: {
            if (n != 30) return false;
            u32 at = 0;
            auto u8v = [&] { return static_cast<u32>(d[at++]); };
            auto u16v = [&] { const u32 v = be16_get(d + at); at += 2; return v; };
            t.u(u8v()), comma();
            t.u(be32_get(d + at)), at += 4, comma();
            t.u(u16v()), comma();
            t.u(u8v()), comma();
            t.u(u16v()), comma();
            const s16 s = static_cast<s16>(u16v());
            t.s(s), comma();
            decimal(t, u16v(), 2), comma();
            decimal(t, u16v(), 2), comma();
            t.u(u8v()), comma();
            t.u(u16v()), comma();
            t.u(u16v()), comma();
            t.u(u8v()), comma();
            t.u(u8v()), comma();
            decimal(t, u16v(), 1), comma();
            decimal(t, u16v(), 1), comma();
            decimal(t, u16v(), 1), comma();
            t.u(u8v());
            return true;
        }
        case 5: {
            if (n < 8) return false;
            t.u(d[0]), comma();
            t.u(be32_get(d + 1)), comma();
            t.u(d[5]), comma();
            t.u(d[6]), comma();
            t.u(d[7]);
            for (u32 i = 8; i < n && i < 18; ++i) {
                comma(), t.u(d[i]);
            }
            return true;
        }
        case 6:
            if (n != 7) return false;
            t.u(d[0]), comma();
            t.u(d[1]), comma();
            t.u(be16_get(d + 2)), comma();
            t.u(d[4]), comma();
            t.u(d[5]), comma();
            t.u(d[6]);
            return true;
        case 8:
        case 9:
            if (n != 8) return false;
            for (u32 i = 0; i < 4; ++i) {
                if (i != 0) comma();
                t.u(be16_get(d + 2 * i));
            }
            return true;
        case 13:
            if (n != 3) return false;
            t.u(be16_get(d)), comma();
            t.u(d[2]);
            return true;
        default: return false;
        }
    }
    if (group == 2) {
        if (kind == 0 && n == 1) {
            t.u(d[0] == 1 ? 1 : 0);
            return true;
        }
        if (kind == 1 && n == RQUERY_POSITION_BYTES) {
            t.u(d[0]);
            for (u32 i = 0; i < 3; ++i) comma(), t.u(be16_get(d + 1 + 2 * i));
            for (u32 i = 0; i < 3; ++i) comma(), t.u(be16_get(d + 7 + 2 * i));
            comma(), t.c(static_cast<char>(d[13]));
            for (u32 i = 0; i < 3; ++i) comma(), t.u(be16_get(d + 14 + 2 * i));
            comma(), t.c(static_cast<char>(d[20]));
            for (u32 i = 0; i < 4; ++i) comma(), t.u(be16_get(d + 21 + 2 * i));
            return true;
        }
    }
    return false;
}

// --- terminal lines -----------------------------------------------------------------------------

// A decimal field of 1 to 10 digits ended by ','; false past the end or on anything else.
bool field(const char *text, u32 length, u32 &at, u32 max_digits, u32 min_digits, u64 &value) {
    value = 0;
    u32 digits = 0;
    while (at < length && text[at] != ',') {
        if (text[at] < '0' || text[at] > '9' || ++digits > max_digits) {
            return false;
        }
        value = value * 10 + static_cast<u32>(text[at] - '0');
        ++at;
    }
    if (at >= length || digits < min_digits) {
        return false;
    }
    ++at;  // the ','
    return true;
}

// A whole decimal text within [lo, hi]; the text ends at end.
bool number(const char *text, u32 length, u32 lo, u32 hi, u32 &out) {
    if (length == 0 || length > 10) {
        return false;
    }
    u64 v = 0;
    for (u32 i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + static_cast<u32>(text[i] - '0');
    }
    if (v < lo || v > hi) {
        return false;
    }
    out = static_cast<u32>(v);
    return true;
}

// Comma-separated decimals (the last ended by end, or by '>' when closed) into values.
bool numbers(const char *text, u32 length, u32 count, const u32 (*range)[2], bool closed, u32 *values) {
    u32 at = 0;
    for (u32 i = 0; i < count; ++i) {
        const char end = i + 1 < count ? ',' : (closed ? '>' : '\0');
        u32 start = at;
        while (at < length && text[at] != end) {
            ++at;
        }
        if (end != '\0' && at >= length) {
            return false;
        }
        if (!number(text + start, at - start, range[i][0], range[i][1], values[i])) {
            return false;
        }
        ++at;
    }
    return true;
}

bool convert(u32 group, u32 kind, const char *text, u32 length, u8 *out, u8 *n) {
    *n = 0;
    if (group == 0) {
        if (kind == 1 && length != 0) {
            u32 id = 0;
            if (!number(text, length, 0, 0xFFFFFFFF, id)) {
                return false;
            }
            be32_put(out, id);
            *n = 4;
        }
        return kind <= 3;
    }
    if (group == 1) {
        if (kind == 0 || kind == 2 || kind == 6 || (kind >= 8 && kind <= 15)) {
            return true;
        }
        if (kind == 3) {
            u32 v = 0;
            if (!number(text, length, 0, 65535, v)) return false;
            be16_put(out, static_cast<u16>(v));
            *n = 2;
            return true;
        }
        if (kind == 7) {
            static const u32 kRange[6][2] = {{1, 31}, {1, 12}, {2000, 2099}, {0, 23}, {0, 59}, {0, 59}};
            u32 v[6];
            if (!numbers(text, length, 6, kRange, true, v)) return false;
            out[0] = static_cast<u8>(v[0]);
            out[1] = static_cast<u8>(v[1]);
            be16_put(out + 2, static_cast<u16>(v[2]));
            out[4] = static_cast<u8>(v[3]);
            out[5] = static_cast<u8>(v[4]);
            out[6] = static_cast<u8>(v[5]);
            *n = 7;
            return true;
        }
        if (kind == 16) {
            static const u32 kRange[2][2] = {{1, 65535}, {1, 65535}};
            u32 v[2];
            if (!numbers(text, length, 2, kRange, false, v)) return false;
            be16_put(out, static_cast<u16>(v[0]));
            be16_put(out + 2, static_cast<u16>(v[1]));
            *n = 4;
            return true;
        }
        return false;
    }
    if (group == 2) {
        if (kind == 2) {
            u32 v = 0;
            if (!number(text, length, 0, 65535, v)) return false;
            be16_put(out, static_cast<u16>(v));
            *n = 2;
        }
        return kind <= 2;
    }
    return false;
}

void parse_posted(void *payload) {
    const auto *record = static_cast<const u8 *>(payload);
    const u32 length = record[RQUERY_LINE_BYTES - 1] < RQUERY_LINE_BYTES - 1
                           ? record[RQUERY_LINE_BYTES - 1]
                           : RQUERY_LINE_BYTES - 1;
    (void)rquery_parse_line(reinterpret_cast<const char *>(record), length);
}

}  // namespace

void rquery_set_location(const RqueryLocation &location) { g.location = location; }

void rquery_sap_open(void) {
    rquery_sap_close();
    if (pdnet_sap_open(RQUERY_SAP, MAKER_MFID, TASK_PERS, rquery_release, rquery_receive) == 0) {
        evlog_record(RQUERY_EVLOG_SAP_REFUSED, SYS_HERE(), 0, 0);
    }
}

void rquery_sap_close(void) { pdnet_sap_close(RQUERY_SAP, MAKER_MFID); }

void rquery_receive(ByteBuffer *unit, u32 source_llid, u32, const KeyRecord *) {
    if (unit == nullptr) {
        return;
    }
    u8 head[3];
    u8 data[255];
    const u16 length = bbuf_unread(unit);
    if (length >= 3 && bbuf_read(unit, head, 3) == 3) {
        if (bbuf_read(unit, data, head[2]) == head[2]) {
            rquery_dispatch(source_llid, head[0], head[1], head[2], data);
        } else {
            evlog_record_input(RQUERY_EVLOG_SHORT_UNIT, SYS_HERE(), length, head[2]);
        }
    }
    pdnet_post_rx_release(unit, 0);
}

void rquery_release(ByteBuffer *unit, u32) {
    if (unit != nullptr) {
        bbuf_free(unit);
    }
}

void rquery_send_pdu(u32 destination, u8 group, u8 kind, u8 n, const u8 *data) {
    ByteBuffer *unit = bbuf_alloc(static_cast<u16>(3 + n));
    if (unit == nullptr) {
        evlog_record(RQUERY_EVLOG_NO_BUFFER, SYS_HERE(), destination, 3u + n);
        return;
    }
    const u8 head[3] = {group, kind, n};
    bbuf_write(unit, head, 3);
    if (n != 0) {
        bbuf_write(unit, data, n);
    }
    pdnet_sap_send(RQUERY_SAP, MAKER_MFID, unit, PDNET_MODE_UNCONFIRMED, destination, nullptr);
}

void rquery_dispatch(u32 source, u8 group, u8 kind, u8 n, const u8 *data) {
    if ((group & 0x80) == 0) {
        query(source, group, kind, n, data);
    } else {
        rquery_post_to_terminal(source, static_cast<u8>(group & 0x7F), kind, n, true, data);
    }
}

u32 rquery_controller_id(void) {
    if (g.controller == 0) {
        u8 b[4] = {};
        (void)nvdefer_spaced_read(&g_nv, b);
        g.controller = be32_get(b);
    }
    return g.controller;
}

void rquery_set_controller_id(u32 unit_id) {
    g.controller = unit_id;
    if (!g.registered) {
        g.registered = true;
        nvdefer_register(rquery_flush);
    }
    u8 b[4];
    be32_put(b, unit_id);
    nvdefer_spaced_write(&g_nv, b);  // nothing when NV already holds it
}

void rquery_flush(void) { nvdefer_spaced_flush(&g_nv); }

void rquery_terminal_start(void) { sci_set_byte_sink(rquery_post_line); }

void rquery_post_line(const u8 *record) {
    void *p = msg_alloc_call(TASK_PERS, parse_posted, RQUERY_LINE_BYTES);
    std::memcpy(p, record, RQUERY_LINE_BYTES);
    msg_post(TASK_PERS);
}

bool rquery_parse_line(const char *text, u32 length) {
    u32 at = 0;
    u64 destination = 0;
    u64 group = 0;
    u64 kind = 0;
    u64 n = 0;
    if (!field(text, length, at, 10, 1, destination) || !field(text, length, at, 10, 1, group) ||
        !field(text, length, at, 10, 1, kind) || !field(text, length, at, 2, 0, n)) {
        return false;
    }
    if (n > length - at || destination > 0xFFFFFFFF) {
        return false;
    }
    u8 data[8];
    u8 size = 0;
    if (!convert(static_cast<u32>(group), static_cast<u32>(kind), text + at, static_cast<u32>(n),
                 data, &size)) {
        return false;
    }
    rquery_send_pdu(static_cast<u32>(destination), static_cast<u8>(group), static_cast<u8>(kind),
                    size, data);
    return true;
}

bool rquery_answer_text(u8 group, u8 kind, u8 n, const u8 *data, char *out, u32 size, u32 *length) {
    out[0] = '\0';
    Text t{out, size, 0};
    const bool line = answer_text(group, kind, n, data, t);
    *length = t.at;
    return line;
}

void rquery_post_to_terminal(u32 source, u8 group, u8 kind, u32 n, bool text, const u8 *data) {
    char body[RQUERY_LINE_BYTES];
    u32 body_length = 0;
    if (!text || !rquery_answer_text(group, kind, static_cast<u8>(n), data, body, sizeof body, &body_length)) {
        return;
    }
    u8 record[SCI_BYTES_REPLY_SIZE] = {};
    auto *line = reinterpret_cast<char *>(record);
    const int head = std::snprintf(line, SCI_BYTES_REPLY_SIZE - 1, "%lu,%u,%u,%lua,",
                                   static_cast<unsigned long>(source), group, kind,
                                   static_cast<unsigned long>(body_length));
    u32 at = head > 0 ? static_cast<u32>(head) : 0;
    const u32 room = SCI_BYTES_REPLY_SIZE - 1 - at;
    const u32 copy = body_length < room ? body_length : room;
    std::memcpy(line + at, body, copy);
    record[SCI_BYTES_REPLY_SIZE - 1] = static_cast<u8>(at + copy);
    sci_post_bytes_reply(record);
}

void rquery_reset_for_tests(void) {
    g = State{};
    std::memset(g_nv_held, 0, sizeof g_nv_held);
    nvdefer_spaced_reset_for_tests(&g_nv);
}
