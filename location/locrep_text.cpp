// location/locrep_text.cpp
#include "location/locrep_text.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char kPp[] = "$PP25";
constexpr u32 kPpLength = 5;
constexpr char kLetters[] = "VpLlPA";

u8 hex_value(char c, bool *ok) {
    if (c >= '0' && c <= '9') {
        return static_cast<u8>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<u8>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<u8>(c - 'a' + 10);
    }
    *ok = false;
    return 0;
}

// The two hex digits at p as a byte; false when either is not a digit.
bool read_checksum(const char *p, u8 *value) {
    bool ok = true;
    const u8 hi = hex_value(p[0], &ok);
    if (!ok) {
        return false;
    }
    const u8 lo = hex_value(p[1], &ok);
    *value = static_cast<u8>(hi << 4 | lo);
    return ok;
}

void put_checksum(char *p, u8 value) {
    constexpr char kHex[] = "0123456789ABCDEF";
    p[0] = kHex[value >> 4];
    p[1] = kHex[value & 0x0F];
}

// The end of a sentence's fields: its "*", or the first line end or terminator.
const char *sentence_end(const char *s) {
    while (*s != '\0' && *s != '*' && *s != '\r' && *s != '\n') {
        ++s;
    }
    return s;
}

// Field n (0 is the sentence name) of the sentence at s, as [begin, end); false when the sentence
// has fewer fields.
bool field(const char *s, const char *end, u32 n, const char **begin, const char **field_end) {
    const char *p = s;
    for (u32 i = 0; i < n; ++i) {
        while (p < end && *p != ',') {
            ++p;
        }
        if (p >= end) {
            return false;
        }
        ++p;
    }
    const char *q = p;
    while (q < end && *q != ',') {
        ++q;
    }
    *begin = p;
    *field_end = q;
    return true;
}

// "%lX" of a field: leading hex digits, 0 when none.
u32 field_hex(const char *begin, const char *end) {
    u32 v = 0;
    for (const char *p = begin; p < end; ++p) {
        bool ok = true;
        const u8 d = hex_value(*p, &ok);
        if (!ok) {
            break;
        }
        v = v << 4 | d;
    }
    return v;
}

// The NMEA sentence at s checks with its full checksum. A sentence without "*" is reported.
u32 nmea_checks(const char *s) {
    const char *star = sentence_end(s);
    if (*star != '*') {
        return LOCREP_READ_NO_STAR;
    }
    u8 given = 0;
    if (!read_checksum(star + 1, &given) || given != locrep_nmea_xor(s + 1, star)) {
        return LOCREP_READ_IGNORED;
    }
    return LOCREP_READ_OK;
}

// Appends to a text of room bytes (with its terminating 0); fits turns false for good once a part
// does not fit.
struct Writer {
    char *out;
    u32 room;
    u32 n = 0;
    bool fits = true;
    void text(const char *s) {
        const u32 len = static_cast<u32>(std::strlen(s));
        if (!fits || n + len >= room) {
            fits = false;
            return;
        }
        std::memcpy(out + n, s, len + 1);
        n += len;
    }
    // Upper-case hex without leading zeros, or of exactly digits digits.
    void hex(u32 value, u32 digits) {
        char buffer[9];
        const int w = digits == 2 ? std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFFu)
                                  : std::snprintf(buffer, sizeof buffer, "%X", value);
        if (w > 0) {
            text(buffer);
        }
    }
};

}  // namespace

char locrep_kind_letter(u32 kind) { return kind >= 1 && kind <= 6 ? kLetters[kind - 1] : 0; }

u32 locrep_kind_of_letter(char c) {
    for (u32 i = 0; i < 6; ++i) {
        if (kLetters[i] == c) {
            return i + 1;
        }
    }
    return 0;
}

s8 locrep_signal_byte(s32 signal) {
    if (signal < -1280) {
        return -128;
    }
    if (signal > 1270) {
        return 127;
    }
    return static_cast<s8>(signal / 10);
}

u8 locrep_nmea_xor(const char *from, const char *to) {
    u8 x = 0;
    for (const char *p = from; p < to; ++p) {
        x ^= static_cast<u8>(*p);
    }
    return x;
}

u32 locrep_sentence_append(const LocrepSentence &sentence, const LocrepSentenceContext &context,
                           char *text, u32 length, u32 size) {
    if (text == nullptr || length >= size) {
        return 0;
    }
    Writer w{text + length, size - length};
    u32 identity = sentence.identity;
    if (identity == 0 || identity == LOCREP_OWN_IDENTITY) {
        identity = context.own_unit_id;
    }
    w.text(kPp);
    w.text(",");
    if (identity != 0) {
        w.hex(identity, 0);
    }
    const bool long_form = context.always_long != 0 || (sentence.mode >= 1 && sentence.mode <= 3) ||
                           (sentence.kind >= 2 && sentence.kind <= 4);
    if (long_form) {
        const char *mode = sentence.mode == 1 || sentence.mode == 3 ? "D"
                           : sentence.mode == 2                     ? "d"
                                                                    : "";
        const char letter[2] = {locrep_kind_letter(sentence.kind), 0};
        w.text(",");
        w.hex(context.format_digit & 0x0Fu, 0);
        w.text(",");
        w.text(mode);
        w.text(",");
        w.text(letter);
        w.text(",");
        w.text(sentence.payload != nullptr ? sentence.payload : "");
        w.text(",");
        w.hex(sentence.sequence, 2);
        if (sentence.kind != LOCREP_KIND_LIST) {
            if (context.link_ready != 0) {
                w.text(",");
                w.hex(static_cast<u8>(locrep_signal_byte(context.signal)), 2);
            } else if (context.data_status != 0) {
                w.text(",");
            }
            if (context.data_status != 0) {
                w.text(",");
                if (context.data_value_set != 0) {
                    w.hex(context.data_value, 0);
                }
                if (context.format_digit == 2 || context.format_digit == '2') {
                    w.text(",");
                    w.hex(context.pending_talkgroup, 0);
                }
            }
        }
    }
    const u8 sum = locrep_nmea_xor(w.out + 1, w.out + w.n);
    w.text("*");
    w.hex(sum, 2);
    w.text("\r\n");
    if (!w.fits) {
        *w.out = '\0';
        return 0;
    }
    return length + w.n;
}

void locrep_apply_format0(char *text) {
    for (char *s = std::strstr(text, kPp); s != nullptr; s = std::strstr(s + 1, kPp)) {
        char *star = const_cast<char *>(sentence_end(s));
        const char *b = nullptr;
        const char *e = nullptr;
        if (*star != '*' || star == s + kPpLength || !field(s, star, 2, &b, &e) || b == e ||
            *b != '0' || star[1] == '\0' || star[2] == '\0') {
            continue;
        }
        put_checksum(star + 1, static_cast<u8>(locrep_nmea_xor(s + 1, star) ^ star[-1]));
    }
}

LocrepReadText locrep_read_text(char *text) {
    LocrepReadText r{};
    r.format = 0xFF;
    if (text == nullptr || *text == '\0') {
        return r;
    }
    r.rmc = std::strstr(text, "$GPRMC");
    if (r.rmc == nullptr) {
        r.rmc = std::strstr(text, "$GLRMC");
    }
    r.gga = std::strstr(text, "$GPGGA");
    if (r.gga == nullptr) {
        r.gga = std::strstr(text, "$GLGGA");
    }
    char *pp = std::strstr(text, kPp);
    if (pp != nullptr) {
        r.has_pp = 1;
        char *star = const_cast<char *>(sentence_end(pp));
        if (star == pp + kPpLength) {
            r.verdict = LOCREP_READ_STAR_AT_NAME;
            return r;
        }
        const char *b = nullptr;
        const char *e = nullptr;
        if (field(pp, star, 1, &b, &e)) {
            r.identity = field_hex(b, e);
        }
        if (field(pp, star, 2, &b, &e) && b < e) {
            const u8 c = static_cast<u8>(*b);
            r.format = c >= '0' && c <= '2' ? static_cast<u8>(c - '0') : c <= 2 ? c : 0xFF;
        }
        const bool format0 = field(pp, star, 2, &b, &e) && b < e && *b == '0';
        if (r.format != 0xFF) {
            if (field(pp, star, 3, &b, &e) && b < e) {
                r.mode = *b == 'D' ? 1 : *b == 'd' ? 2 : 0;
            }
            if (field(pp, star, 4, &b, &e) && b < e) {
                r.kind = locrep_kind_of_letter(*b);
            }
            if (field(pp, star, 5, &b, &e)) {
                const u32 n = e - b < 8 ? static_cast<u32>(e - b) : 8;
                std::memcpy(r.name, b, n);
                r.name[n] = '\0';
            }
            if (field(pp, star, 6, &b, &e)) {
                r.sequence = static_cast<u8>(field_hex(b, e));
            }
        }
        u8 given = 0;
        if (*star != '*' || !read_checksum(star + 1, &given)) {
            return r;
        }
        u8 sum = locrep_nmea_xor(pp + 1, star);
        if (format0) {
            sum ^= static_cast<u8>(star[-1]);
        }
        if (sum != given) {
            return r;
        }
        if (format0) {
            put_checksum(star + 1, locrep_nmea_xor(pp + 1, star));
        }
    }
    for (const char *s : {r.rmc, r.gga}) {
        if (s != nullptr) {
            const u32 v = nmea_checks(s);
            if (v != LOCREP_READ_OK) {
                r.verdict = v;
                return r;
            }
        }
    }
    if (pp == nullptr && r.rmc == nullptr && r.gga == nullptr) {
        return r;
    }
    r.verdict = LOCREP_READ_OK;
    return r;
}

LocrepCommand locrep_read_command(const u8 *datagram, u32 length) {
    LocrepCommand c{};
    if (datagram == nullptr || length < 4) {
        return c;
    }
    char text[13];
    const u32 n = length < 12 ? length : 12;
    std::memcpy(text, datagram, n);
    text[n] = '\0';
    if (std::strlen(text) != n || std::strncmp(text, "$PP,", 4) != 0) {
        return c;
    }
    char *rest = text + 4;
    u32 r = n - 4;
    while (r > 0 && (rest[r - 1] == ' ' || rest[r - 1] == '\t' || rest[r - 1] == '\r' ||
                     rest[r - 1] == '\n')) {
        --r;
    }
    if (r > 3 && rest[r - 3] == '*') {
        r -= 3;
    }
    if (r < 1 || r > 2) {
        return c;
    }
    if (r == 2 && rest[1] != 'Q') {
        return c;
    }
    if (rest[0] == 'L' || rest[0] == 'X') {
        c.command = static_cast<u8>(rest[0]);
        c.reply_asked = r == 2 ? 1 : 0;
    }
    return c;
}
