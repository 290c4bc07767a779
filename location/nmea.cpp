// location/nmea.cpp
#include "location/nmea.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_assist.h"
#include "location/handler_ids.h"
#include "location/ubx.h"
#include "ports/port.h"

namespace {

struct LineBuffer {
    char text[NMEA_LINE_CHARS];
    u16 count;
};

struct StreamHandler {
    u8 start;
    void (*start_fn)(void);
    u32 (*receive)(PortHandle *port, u16 available);
};
const StreamHandler kHandlers[] = {
    {'$', nmea_rx_start, nmea_receive_sentence},
    {UBX_SYNC_1, ubx_rx_start, ubx_receive},
};

struct ForwardRequest {
    char address[5];
    u8 tag;
    u32 callback_id;
};

struct Nmea {
    LineBuffer *line;
    const StreamHandler *active;
    u32 checksum_errors;
    ForwardRequest *request;
    HandlerIds<NmeaForwardFn, NMEA_FORWARD_CALLBACKS> callbacks;
};
Nmea g_nmea;

// Only the three type letters after the talker are compared.
struct SentenceRow {
    const char *name;
    u32 kind;
};
constexpr SentenceRow kSentences[] = {
    {"$GPRMC", GPS_KIND_RMC}, {"$GPGGA", GPS_KIND_GGA}, {"$GPGSA", GPS_KIND_GSA},
    {"$GLRMC", GPS_KIND_RMC}, {"$GLGGA", GPS_KIND_GGA}, {"$GLGSA", GPS_KIND_GSA},
    {"$GNRMC", GPS_KIND_RMC}, {"$GNGGA", GPS_KIND_GGA},
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void put_hex(char *at, u8 value) {
    static const char kDigits[] = "0123456789ABCDEF";
    at[0] = kDigits[value >> 4];
    at[1] = kDigits[value & 0xF];
}

// The decimal value of the text's leading digits, as the C library's atoi gives it (an optional
// sign, then digits); saturated instead of overflowing.
s32 leading_value(const char *text) {
    const char *p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    s64 v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 0x7FFFFFFF) {
            v = 0x7FFFFFFF;
        }
    }
    return static_cast<s32>(negative ? -v : v);
}

struct Cursor {
    const char *p;
    GpsFix *fix;
    char peek() const { return *p; }
    void step() {
        if (*p != '\0') {
            ++p;
        }
    }
    u32 number(NmeaNumber *n) {
        const u32 c = nmea_parse_number(n, p, &fix->error);
        p += c;
        return c;
    }
};

void parse_time(Cursor &c) {
    NmeaNumber n;
    if (c.number(&n) == 0) {
        return;
    }
    GpsFix &f = *c.fix;
    const s32 w = n.whole;
    const s32 hour = w / 10000;
    const s32 minute = (w % 10000) / 100;
    const s32 second = w % 100;
    if (w < 0 || hour > 23 || minute > 59 || second > 59) {
        f.hour = f.minute = f.second = 0;
        f.error = 1;
        return;
    }
    f.hour = static_cast<u8>(hour);
    f.minute = static_cast<u8>(minute);
    f.second = static_cast<u8>(second);
}

// Latitude (max_degrees 89, letters N/S) or longitude (179, E/W).
void parse_coordinate(Cursor &c, bool latitude) {
    GpsFix &f = *c.fix;
    NmeaNumber n;
    const u32 consumed = c.number(&n);
    const s32 max_degrees = latitude ? 89 : 179;
    u16 degrees = 0, minutes = 0, fraction = 0;
    bool fault = false;
    if (consumed <= 1) {
        f.status = GPS_STATUS_UNDETERMINED;
    } else {
        const s32 d = n.whole / 100;
        const s32 m = n.whole % 100;
        fault = n.whole < 0 || d > max_degrees || m > 59 || n.fraction > 9999;
        degrees = static_cast<u16>(d);
        minutes = static_cast<u16>(m);
        fraction = static_cast<u16>(n.fraction);
    }
    u32 *hemisphere = latitude ? &f.lat_hemisphere : &f.lon_hemisphere;
    const char letter = c.peek();
    const char plus = latitude ? 'N' : 'E';
    const char minus = latitude ? 'S' : 'W';
    if (letter == plus) {
        *hemisphere = latitude ? GPS_NORTH : GPS_EAST;
    } else if (letter == minus) {
        *hemisphere = latitude ? GPS_SOUTH : GPS_WEST;
    } else if (letter != '\0' && letter != ',') {
        fault = true;
    }
    if (fault) {
        degrees = minutes = fraction = 0;
        *hemisphere = latitude ? GPS_NORTH : GPS_EAST;
        f.error = 1;
    }
    if (consumed > 1 || fault) {
        (latitude ? f.lat_degrees : f.lon_degrees) = degrees;
        (latitude ? f.lat_minutes : f.lon_minutes) = minutes;
        (latitude ? f.lat_fraction : f.lon_fraction) = fraction;
    }
    // The letter and the comma after it.
    if (letter == ',') {
        c.step();
    } else if (letter != '\0') {
        c.step();
        if (c.peek() == ',') {
            c.step();
        }
    }
}

// The status or quality character: step over it and its comma only while the record is sound.
char status_character(Cursor &c) {
    const char ch = c.peek();
    if (ch == '\0' || c.p[1] != ',') {
        c.fix->error = 1;
    }
    if (c.fix->error == 0) {
        c.step();
        c.step();
    }
    return ch;
}

// A signed number with its unit letter ("M"); value answers the saturated whole part.
u32 signed_with_unit(Cursor &c, s16 *value, u16 *tenths, u8 *negative_out) {
    GpsFix &f = *c.fix;
    const bool negative = c.peek() == '-';
    if (negative) {
        c.step();
    }
    NmeaNumber n;
    const u32 consumed = c.number(&n) + (negative ? 1 : 0);
    if (consumed > 1) {
        s64 v = negative ? -static_cast<s64>(n.whole) : n.whole;
        if (v > 32767) {
            v = 32767;
            f.error = 1;
        } else if (v < -32768) {
            v = -32768;
            f.error = 1;
        }
        *value = static_cast<s16>(v);
        *tenths = static_cast<u16>(n.fraction / 1000);
        *negative_out = negative ? 1 : 0;
    }
    const char unit = c.peek();
    if (unit == 'M') {
        c.step();
    } else if (unit != '\0' && unit != ',') {
        f.error = 1;
        c.step();
    }
    if (c.peek() == ',') {
        c.step();
    }
    return consumed;
}

// The forward of the accepted sentence at s (its type letters matched the request's).
void forward(u32 s) {
    ForwardRequest *r = g_nmea.request;
    LineBuffer &line = *g_nmea.line;
    char *text = line.text + s;
    const u32 r_code = nmea_talker_code(r->address);
    const u32 c_code = nmea_talker_code(text + 1);
    const bool same = text[1] == r->address[0] && text[2] == r->address[1];
    bool rewrite = false;
    if (!same) {
        if (c_code == 1 && r_code != 0) {
            return;  // a GP (or other) sentence serves only a GN request: the request waits
        }
        rewrite = true;
    }
    NmeaForwarded record{};
    const u32 length = static_cast<u32>(line.count) + 1;
    const NmeaForwardFn fn = g_nmea.callbacks.find(r->callback_id);
    if (length > NMEA_LINE_CHARS || fn == nullptr) {
        mem_free(g_nmea.request);
        g_nmea.request = nullptr;
        return;
    }
    record.length = static_cast<u16>(length);
    // The copy stops at the end of the sentence (its NUL) and never leaves the line buffer.
    const u32 room = NMEA_LINE_CHARS - s;
    const size_t chars = strnlen(text, room);
    std::memcpy(record.text, text, chars < sizeof record.text ? chars : sizeof record.text - 1);
    record.tag = r->tag;
    if (rewrite) {
        const size_t n = std::strlen(record.text);
        const int hi = n >= 2 ? hex_value(record.text[n - 2]) : -1;
        const int lo = n >= 2 ? hex_value(record.text[n - 1]) : -1;
        if (hi < 0 || lo < 0) {
            mem_free(g_nmea.request);
            g_nmea.request = nullptr;
            return;
        }
        const char letter = r_code == 1 ? 'P' : r_code == 0 ? 'N' : 'L';
        const u8 sum = static_cast<u8>((hi << 4 | lo) ^ record.text[2] ^ letter);
        record.text[2] = letter;
        put_hex(record.text + n - 2, sum);
    }
    mem_free(g_nmea.request);
    g_nmea.request = nullptr;
    fn(&record);
}

// The line ends at e (its CR or LF). 1 in every case: the line is finished.
u32 finish_line(u32 e) {
    LineBuffer &line = *g_nmea.line;
    char *b = line.text;
    if (e <= 3) {
        return 1;  // too short
    }
    if (b[e - 3] != '*') {
        b[e] = '\0';
        return 1;  // no checksum
    }
    for (u32 s = 0; s + 1 < e; ++s) {
        if (b[s] != '$' || e - 1 - s <= 9) {
            continue;
        }
        u32 kind = 0;
        for (const SentenceRow &row : kSentences) {
            if (std::memcmp(b + s + 3, row.name + 3, 3) == 0) {
                kind = row.kind;
                break;
            }
        }
        if (kind == 0) {
            continue;
        }
        u8 sum = 0;
        for (u32 i = s + 1; i + 4 <= e; ++i) {
            sum ^= static_cast<u8>(b[i]);
        }
        const int hi = hex_value(b[e - 2]);
        const int lo = hex_value(b[e - 1]);
        if (hi < 0 || lo < 0 || static_cast<u8>(hi << 4 | lo) != sum) {
            ++g_nmea.checksum_errors;
            continue;
        }
        b[e] = '\0';
        ++line.count;
        gps_process_sentence(kind, b + s);
        if (g_nmea.request != nullptr &&
            std::memcmp(b + s + 3, g_nmea.request->address + 2, 3) == 0) {
            forward(s);
        }
        return 1;
    }
    b[e] = '\0';
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The stream.

void gps_stream_receive(PortHandle *port) {
    if (port == nullptr) {
        return;
    }
    u16 n = port_rx_available(port);
    while (g_nmea.active == nullptr && n > 0) {
        u8 byte;
        if (port_read(port, &byte, 1) != 1) {
            return;
        }
        --n;
        for (const StreamHandler &h : kHandlers) {
            if (byte == h.start) {
                g_nmea.active = &h;
                h.start_fn();
                break;
            }
        }
    }
    if (g_nmea.active != nullptr && n > 0) {
        if (g_nmea.active->receive(port, n) != 0) {
            g_nmea.active = nullptr;
        }
    }
}

void nmea_rx_alloc(void) {
    if (g_nmea.line == nullptr) {
        g_nmea.line = static_cast<LineBuffer *>(mem_calloc(1, sizeof(LineBuffer)));
    }
}

void nmea_rx_start(void) {
    if (g_nmea.line == nullptr) {
        return;
    }
    g_nmea.line->text[0] = '$';
    g_nmea.line->count = 1;
}

u32 nmea_receive_sentence(PortHandle *port, u16 available) {
    LineBuffer *line = g_nmea.line;
    if (line == nullptr) {
        return 1;
    }
    u16 n = available;
    while (n > 0) {
        if (line->count > NMEA_LINE_CHARS - 1) {
            line->count = 0;
            return 1;  // too long: dropped whole
        }
        u8 byte;
        if (port_read(port, &byte, 1) != 1) {
            return 0;
        }
        line->text[line->count] = static_cast<char>(byte);
        ++line->count;
        --n;
        if (byte == '\r' || byte == '\n') {
            return finish_line(line->count - 1u);
        }
    }
    return 0;
}

u32 nmea_checksum_errors(void) { return g_nmea.checksum_errors; }

u32 nmea_talker_code(const char *talker) {
    if (talker[0] == 'G' && talker[1] == 'N') return 0;
    if (talker[0] == 'G' && talker[1] == 'L') return 2;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Fields.

u32 nmea_parse_number(NmeaNumber *out, const char *text, u8 *error) {
    out->whole = leading_value(text);
    out->fraction = 0;
    const char *p = text;
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
    if (*p == '.') {
        ++p;
        static const s32 kWeights[] = {1000, 100, 10, 1};
        for (s32 w : kWeights) {
            if (*p < '0' || *p > '9') {
                break;
            }
            out->fraction += (*p - '0') * w;
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        if (*p == '.') {
            *error = 1;
            return static_cast<u32>(p - text);
        }
    }
    if (*p == ',') {
        ++p;
    }
    return static_cast<u32>(p - text);
}

void nmea_parse_rmc(const char *text, GpsFix *fix) {
    fix->error = 0;
    fix->rmc_present = 1;
    fix->status = GPS_STATUS_VALID;
    Cursor c{*text == ',' ? text + 1 : text, fix};
    parse_time(c);
    const char status = status_character(c);
    fix->status = status == 'A' ? GPS_STATUS_VALID
                  : status == 'V' ? GPS_STATUS_NO_FIX
                                  : GPS_STATUS_UNDETERMINED;
    parse_coordinate(c, true);
    parse_coordinate(c, false);
    NmeaNumber n;
    if (c.number(&n) != 0) {
        fix->speed = {static_cast<s16>(n.whole), static_cast<u16>(n.fraction / 1000), 0};
    }
    if (c.number(&n) != 0) {
        fix->course = {static_cast<s16>(n.whole), static_cast<u16>(n.fraction / 1000), 0};
        if (n.whole > 359) {
            fix->course = {0, 0, 0};
            fix->error = 1;
        }
    }
    const u32 date = c.number(&n);
    if (date <= 1) {
        fix->day = fix->month = fix->year = 0;
        fix->error = 1;
        gps_post_clock_time();
    } else {
        const s32 day = n.whole / 10000;
        const s32 month = (n.whole % 10000) / 100;
        const s32 year = n.whole % 100;
        if (n.whole < 0 || day < 1 || day > 31 || month < 1 || month > 12) {
            fix->day = fix->month = fix->year = 0;
            fix->error = 1;
        } else {
            fix->day = static_cast<u8>(day);
            fix->month = static_cast<u8>(month);
            fix->year = static_cast<u8>(year);
        }
    }
    const u32 variation = c.number(&n);
    if (variation != 0) {
        fix->variation = {static_cast<s16>(n.whole), static_cast<u16>(n.fraction / 1000)};
        bool fault = n.whole > 359;
        if (variation > 1) {
            const char d = c.peek();
            if (d == 'E') {
                fix->variation_direction = GPS_EAST;
            } else if (d == 'W') {
                fix->variation_direction = GPS_WEST;
            } else if (d != '\0' && d != ',') {
                fault = true;
            }
        }
        if (fault) {
            fix->variation = {0, 0};
            fix->variation_direction = GPS_EAST;
            fix->error = 1;
        }
    }
}

void nmea_parse_gga(const char *text, GpsFix *fix) {
    fix->error = 0;
    fix->gga_present = 1;
    fix->status = GPS_STATUS_VALID;
    Cursor c{*text == ',' ? text + 1 : text, fix};
    parse_time(c);
    parse_coordinate(c, true);
    parse_coordinate(c, false);
    if (fix->status == GPS_STATUS_VALID) {
        const char quality = status_character(c);
        fix->status = quality == '1' || quality == '2' ? GPS_STATUS_VALID
                      : quality == '0'                 ? GPS_STATUS_NO_FIX
                                                       : GPS_STATUS_UNDETERMINED;
    }
    NmeaNumber n;
    if (c.number(&n) != 0) {
        fix->satellites_in_use = static_cast<u16>(n.whole);
        fix->satellites_seen_last = static_cast<u16>(n.whole);
    }
    if (c.number(&n) != 0) {
        fix->hdop = {static_cast<s16>(n.whole), static_cast<u16>(n.fraction / 1000), 0};
    }
    signed_with_unit(c, &fix->altitude.whole, &fix->altitude.tenths, &fix->altitude.negative);
    s16 geoid = 0;
    u16 geoid_tenths = 0;
    u8 geoid_negative = 0;
    signed_with_unit(c, &geoid, &geoid_tenths, &geoid_negative);
    c.number(&n);  // age of the differential data
    c.number(&n);  // reference station
}

void nmea_rewrite_talker(char *text) {
    const u32 mode = nmea_talker_mode();
    const size_t n = std::strlen(text);
    if (mode == 0 || n < 5 || text[2] != 'N') {
        return;
    }
    const int hi = hex_value(text[n - 2]);
    const int lo = hex_value(text[n - 1]);
    if (hi < 0 || lo < 0) {
        return;
    }
    u8 sum = static_cast<u8>(hi << 4 | lo);
    if (mode == 1) {
        text[2] = 'P';
        sum ^= 0x1E;
    } else if (mode == 2) {
        text[2] = 'L';
        sum ^= 0x02;
    } else {
        return;
    }
    put_hex(text + n - 2, sum);
}

// ---------------------------------------------------------------------------------------------
// The forward request.

u32 nmea_forward_callback_register(NmeaForwardFn fn) {
    const u32 id = g_nmea.callbacks.add(fn);
    if (id == 0 && fn != nullptr) {
        evlog_record(NMEA_EVLOG_FORWARD_FULL, SYS_HERE(), 0, 0);
    }
    return id;
}

void nmea_forward_request(const TaskMessage *request) {
    if (g_nmea.request != nullptr || request == nullptr ||
        request->length < NMEA_FORWARD_REQUEST_BYTES) {
        return;  // the earlier request wins
    }
    const u8 *b = reinterpret_cast<const u8 *>(request);
    u32 id;
    std::memcpy(&id, b + 20, sizeof id);
    if (g_nmea.callbacks.find(id) == nullptr) {
        evlog_record(NMEA_EVLOG_FORWARD_ID, SYS_HERE(), id, 0);
        return;
    }
    auto *r = static_cast<ForwardRequest *>(mem_calloc(1, sizeof(ForwardRequest)));
    std::memcpy(r->address, b + 9, sizeof r->address);
    r->tag = b[18];
    r->callback_id = id;
    g_nmea.request = r;
}

void nmea_forward_cancel(void) {
    if (g_nmea.request != nullptr) {
        mem_free(g_nmea.request);
        g_nmea.request = nullptr;
    }
}

void nmea_reset_for_tests(void) {
    if (g_nmea.line != nullptr) {
        mem_free(g_nmea.line);
    }
    nmea_forward_cancel();
    g_nmea = Nmea{};
}
