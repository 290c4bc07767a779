// BaseLibrary/text_strings.cpp
#include "BaseLibrary/text_strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"

// ---- Parsers --------------------------------------------------------------------------------

static bool is_dec(char c) { return c >= '0' && c <= '9'; }

int str_parse_dec(u32 *out, u32 len, const char *text) {
    u32 value = 0;
    for (u32 i = 0; i < len; ++i) {
        value *= 10;
        if (!is_dec(text[i])) {
            *out = value;
            return 0;
        }
        value += static_cast<u32>(text[i] - '0');
    }
    *out = value;
    return 1;
}

int str_parse_dec_signed(s32 *out, u32 len, const char *text) {
    u32 i = 0;
    bool negative = false;
    if (len > 0 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // The magnitude may reach 2147483647, or 2147483648 when negative.
    const u32 limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    u32 magnitude = 0;
    int ok = 1;
    for (; i < len; ++i) {
        if (!is_dec(text[i])) {
            ok = 0;
            break;
        }
        const u32 digit = static_cast<u32>(text[i] - '0');
        if (magnitude > limit / 10 || (magnitude == limit / 10 && digit > limit % 10)) {
            ok = 0;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    *out = negative ? static_cast<s32>(0u - magnitude) : static_cast<s32>(magnitude);
    return ok;
}

int str_parse_hex(u32 len, const char *text, u32 *out) {
    u32 value = 0;
    for (u32 i = 0; i < len; ++i) {
        const u8 digit = str_hex_value(text[i]);
        if (digit > 15) {
            *out = value;
            return 0;
        }
        value = value << 4 | digit;
    }
    *out = value;
    return 1;
}

int str_parse_oct(u32 len, const char *text, u32 *out) {
    u32 value = 0;
    for (u32 i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '7' || value > 0x1FFFFFFF) {
            *out = value;
            return 0;
        }
        value = value << 3 | static_cast<u32>(text[i] - '0');
    }
    *out = value;
    return 1;
}

// ---- Printers -------------------------------------------------------------------------------

void str_put_dec_n(u32 value, u32 count, char *buf) {
    for (u32 i = count; i > 0; --i) {
        buf[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

void str_put_dec2(u32 value, char *out) { str_put_dec_n(value, 2, out); }

void str_put_dec4(u32 value, char *out) { str_put_dec_n(value, 4, out); }

void str_put_dec_n_signed(s32 value, u32 width, char *buf) {
    if (value >= 0) {
        str_put_dec_n(static_cast<u32>(value), width, buf);
        return;
    }
    if (width == 0) {
        return;
    }
    buf[0] = '-';
    str_put_dec_n(0u - static_cast<u32>(value), width - 1, buf + 1);
}

u32 str_count_digits(u32 value) {
    u32 n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

u32 str_count_digits_signed(s32 value) {
    return value < 0 ? 1 + str_count_digits(0u - static_cast<u32>(value))
                     : str_count_digits(static_cast<u32>(value));
}

char str_hex_char(u32 value) { return "0123456789ABCDEF"[value & 0xF]; }

char str_hex_char_lower(u32 value) { return value > 15 ? '0' : "0123456789abcdef"[value]; }

void str_put_hex2(u8 byte, char *out) {
    out[0] = str_hex_char(byte >> 4);
    out[1] = str_hex_char(byte);
}

void str_bytes_to_hex(const void *data, u32 len, char *out) {
    const u8 *p = static_cast<const u8 *>(data);
    for (u32 i = 0; i < len; ++i) {
        str_put_hex2(p[i], out + 2 * i);
    }
    out[2 * len] = 0;
}

void str_put_hex_n(u32 value, u32 count, char *buf) {
    for (u32 i = count; i > 0; --i) {
        buf[i - 1] = str_hex_char(value);
        value >>= 4;
    }
}

u32 str_put_hex_n_count(u32 value, u32 count, char *buf) {
    str_put_hex_n(value, count, buf);
    return count;
}

void str_put_base26(u32 value, u32 count, char *buf, u32 size) {
    if (size == 0) {
        return;
    }
    if (count >= size) {
        buf[size - 1] = 0;
        return;
    }
    for (u32 i = count; i > 0; --i) {
        buf[i - 1] = static_cast<char>('A' + value % 26);
        value /= 26;
    }
    buf[count] = 0;
}

void str_digits_to_text(const u8 *values, u32 len, char marker, char *buf, u32 *out_len) {
    for (u32 i = 0; i < len; ++i) {
        const u8 v = values[i];
        char c = v <= 9 ? static_cast<char>('0' + v) : v <= 16 ? static_cast<char>('A' + v - 10) : '?';
        if (marker != 0 && c == marker) {
            c = 'G';
        }
        buf[i] = c;
    }
    buf[len] = 0;
    *out_len = len;
}

u8 str_hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<u8>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<u8>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<u8>(c - 'a' + 10);
    }
    return 255;
}

int str_is_hex_digit(char c) { return str_hex_value(c) <= 15 ? 1 : 0; }

// ---- Bounded strings ------------------------------------------------------------------------

u32 str_lcpy(char *dst, const char *src, u32 size) {
    const u32 len = static_cast<u32>(std::strlen(src));
    if (size > 0) {
        const u32 n = len < size - 1 ? len : size - 1;
        std::memcpy(dst, src, n);
        dst[n] = 0;
    }
    return len;
}

u32 str_lcat(char *dst, const char *src, u32 size) {
    const u32 old = static_cast<u32>(strnlen(dst, size));
    const u32 add = static_cast<u32>(std::strlen(src));
    if (old == size) {
        return size + add;  // not terminated within size: left alone
    }
    const u32 n = add < size - old - 1 ? add : size - old - 1;
    std::memcpy(dst + old, src, n);
    dst[old + n] = 0;
    return old + add;
}

u32 str_copy_bounded(char *dst, const char *src, u32 size) {
    if (size == 0) {
        return STR_COPY_CUT;
    }
    for (u32 i = 0; i < size; ++i) {
        dst[i] = src[i];
        if (src[i] == 0) {
            return i;
        }
    }
    dst[size - 1] = 0;
    return STR_COPY_CUT;
}

void str_copy_n(void *dst, const void *src, u32 n) {
    if (n > 0) {
        std::memmove(dst, src, n);
    }
}

static int copy_while(char *dst, const char *src, u32 size, bool (*in_set)(char)) {
    if (dst == nullptr || size == 0) {
        return 0;
    }
    std::memset(dst, 0, size);
    if (src == nullptr) {
        return 0;
    }
    u32 i = 0;
    for (; src[i] != 0; ++i) {
        if (i == size - 1 || !in_set(src[i])) {
            return 0;
        }
        dst[i] = src[i];
    }
    return 1;
}

int str_copy_digits(char *dst, const char *src, u32 size) { return copy_while(dst, src, size, is_dec); }

static bool is_alnum_star(char c) {
    return is_dec(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*';
}

int str_copy_alnum(char *dst, const char *src, u32 size) {
    return copy_while(dst, src, size, is_alnum_star);
}

u32 str_len(const char *s) { return static_cast<u32>(std::strlen(s)); }

int str_cmp(const char *a, const char *b) { return std::strcmp(a, b); }

int str_ncmp(const char *a, const char *b, u32 n) { return std::strncmp(a, b, n); }

char *str_chr(const char *s, int c) { return const_cast<char *>(std::strchr(s, c)); }

char *str_str(const char *haystack, const char *needle) {
    return const_cast<char *>(std::strstr(haystack, needle));
}

int str_list_index(const char *text, const char *const *list) {
    for (int i = 0; list[i] != nullptr; ++i) {
        if (std::strcmp(text, list[i]) == 0) {
            return i;
        }
    }
    return -1;
}

int str_printf(char *buf, u32 size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, size, format, args);
    va_end(args);
    return n;
}

void str_buffer_init(StrBuffer *buffer, char *storage, u32 size) {
    buffer->storage = storage;
    buffer->size = size;
    buffer->used = 0;
    buffer->read = 0;
}

// ---- Text templates -------------------------------------------------------------------------

void str_substitute(const char *tmpl, u32 argc, const char *const *argv, u32 size, char *dst) {
    const void *caller = __builtin_return_address(0);
    if (tmpl == nullptr) {
        evlog_record(STR_EVLOG_SUBST_NO_TEMPLATE, caller, 0, 0);
    }
    if (argv == nullptr && argc != 0) {
        evlog_record(STR_EVLOG_SUBST_NO_ARGV, caller, argc, 0);
        argc = 0;
    }
    if (size == 0) {
        evlog_record(STR_EVLOG_SUBST_NO_SIZE, caller, 0, 0);
    }
    if (dst == nullptr) {
        evlog_record(STR_EVLOG_SUBST_NO_DST, caller, 0, 0);
    }
    if (tmpl == nullptr || size == 0 || dst == nullptr) {
        return;
    }
    u32 n = 0;
    const u32 room = size - 1;
    for (const char *t = tmpl; *t != 0 && n < room; ++t) {
        if (t[0] == '%' && is_dec(t[1])) {
            const u32 k = static_cast<u32>(t[1] - '0');
            ++t;
            if (k >= argc || argv[k] == nullptr) {
                continue;
            }
            for (const char *a = argv[k]; *a != 0 && n < room; ++a) {
                dst[n++] = *a;
            }
            continue;
        }
        dst[n++] = *t;
    }
    dst[n] = 0;
}

// ---- Numbers --------------------------------------------------------------------------------

u8 sys_checksum8(u32 len, const void *data) {
    const u8 *p = static_cast<const u8 *>(data);
    u8 sum = 0;
    for (u32 i = 0; i < len; ++i) {
        sum = static_cast<u8>(sum + p[i]);
    }
    return static_cast<u8>(0u - sum);
}

u16 sys_percent_rounded(u32 part, u32 whole) {
    if (whole == 0) {
        evlog_record(STR_EVLOG_PERCENT_OF_ZERO, __builtin_return_address(0), part, 0);
        return 0;
    }
    return static_cast<u16>((u64{part} + whole / 200) * 100 / whole);
}
