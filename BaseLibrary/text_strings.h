// BaseLibrary/text_strings.h: numbers in text and bounded strings. Fixed-width parsing and
// printing for serial protocols and displays, and the bounded string operations every module
// uses in place of the raw C-library calls.
//
// Parsers work on counted fields, not terminated strings: they take exactly len characters,
// never skip spaces, return 1 on success and 0 on failure, and always write *out (on failure the
// value gathered so far). A field of length 0 parses as 0 with success.
// Printers write fixed-width fields of ASCII digits without a terminator unless stated;
// hexadecimal is upper case unless stated.
//
// Calls: any context; nothing here keeps state.
#pragma once
#include "platform/types.h"

// ---- Parsers --------------------------------------------------------------------------------
// Exactly len digits "0" to "9"; the value wraps modulo 2^32. At a bad character *out holds the
// digits before it times ten ("12a4" gives 120).
int str_parse_dec(u32 *out, u32 len, const char *text);
// An optional "+" or "-" first, then digits; the value must lie in -2147483648..2147483647.
// A sign alone parses as 0.
int str_parse_dec_signed(s32 *out, u32 len, const char *text);
// Exactly len characters 0-9, a-f, A-F; wraps modulo 2^32.
int str_parse_hex(u32 len, const char *text, u32 *out);
// Exactly len characters "0" to "7"; the value must fit 32 bits.
int str_parse_oct(u32 len, const char *text, u32 *out);

// ---- Printers -------------------------------------------------------------------------------
void str_put_dec2(u32 value, char *out);                 // two digits, for 0 to 99
void str_put_dec4(u32 value, char *out);                 // four digits, for 0 to 9999
void str_put_dec_n(u32 value, u32 count, char *buf);     // the low count digits, leading zeros
// width characters: "-" first and the magnitude's digits in the rest when negative.
void str_put_dec_n_signed(s32 value, u32 width, char *buf);
u32 str_count_digits(u32 value);                         // 1 for 0
u32 str_count_digits_signed(s32 value);                  // the minus sign included
char str_hex_char(u32 value);                            // of the low 4 bits
char str_hex_char_lower(u32 value);                      // "0" for values above 15
void str_put_hex2(u8 byte, char *out);
void str_bytes_to_hex(const void *data, u32 len, char *out);  // 2 * len digits and a terminator
void str_put_hex_n(u32 value, u32 count, char *buf);          // the low count digits
u32 str_put_hex_n_count(u32 value, u32 count, char *buf);     // the same; returns count
// count letters "A" to "Z" of value in base 26 (most significant first, "A" = 0) and a
// terminator, when they fit the size bytes of buf; else only a terminator at buf[size - 1].
void str_put_base26(u32 value, u32 count, char *buf, u32 size);
// Each value 0 to 9 becomes "0" to "9", 10 to 16 "A" to "G", larger "?"; a character equal to a
// nonzero marker becomes "G"; then a terminator. *out_len := len.
void str_digits_to_text(const u8 *values, u32 len, char marker, char *buf, u32 *out_len);
u8 str_hex_value(char c);                                // 0 to 15, 255 for another character
int str_is_hex_digit(char c);                            // 1 for 0-9, A-F, a-f

// ---- Bounded strings ------------------------------------------------------------------------
// strlcpy and strlcat: terminated whenever size > 0; the result is the length the whole result
// would have. str_lcat on a dst not terminated within size leaves it alone and returns size +
// strlen(src).
u32 str_lcpy(char *dst, const char *src, u32 size);
u32 str_lcat(char *dst, const char *src, u32 size);
// Copies src with its terminator and returns its length; when it does not fit, dst holds size - 1
// characters and a terminator and the result is STR_COPY_CUT. size 0 writes nothing (STR_COPY_CUT).
constexpr u32 STR_COPY_CUT = 0xFFFFFFFF;
u32 str_copy_bounded(char *dst, const char *src, u32 size);
void str_copy_n(void *dst, const void *src, u32 n);  // n bytes
// Zero-fill dst, then copy the leading decimal digits (str_copy_alnum: letters A-Z, a-z, digits
// and "*") of src, at most size - 1. 1 when all of src was copied; 0 when a character outside the
// set stopped the copy, src was longer, or dst, src or size is null or 0.
int str_copy_digits(char *dst, const char *src, u32 size);
int str_copy_alnum(char *dst, const char *src, u32 size);
u32 str_len(const char *s);
int str_cmp(const char *a, const char *b);
int str_ncmp(const char *a, const char *b, u32 n);
char *str_chr(const char *s, int c);  // the terminator for c = 0
char *str_str(const char *haystack, const char *needle);
// The index of the first entry of a null-terminated list equal to text, or -1.
int str_list_index(const char *text, const char *const *list);
// vsnprintf: always terminated when size > 0; returns the length the whole text would have.
int str_printf(char *buf, u32 size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// A text buffer's descriptor: storage, size and two counters that its user keeps.
struct StrBuffer {
    char *storage;
    u32 size;
    u32 used;
    u32 read;
};
void str_buffer_init(StrBuffer *buffer, char *storage, u32 size);  // counters 0

// ---- Text templates -------------------------------------------------------------------------
// Copies the terminated template into dst (at most size - 1 characters and a terminator).
// "%k" with a decimal digit k becomes argv[k] when k < argc and vanishes otherwise; "%" before
// anything else stays. A null argv counts as argc 0. A null template, size 0 or null dst is
// recorded and nothing is written.
void str_substitute(const char *tmpl, u32 argc, const char *const *argv, u32 size, char *dst);

// Event lines of the refusals (aux1, aux2).
enum : s32 {
    STR_EVLOG_SUBST_NO_TEMPLATE = 99,  // str_substitute: a null template (0, 0)
    STR_EVLOG_SUBST_NO_ARGV = 100,     // str_substitute: argc without argv, taken as 0 (argc, 0)
    STR_EVLOG_SUBST_NO_SIZE = 105,     // str_substitute: size 0 (0, 0)
    STR_EVLOG_SUBST_NO_DST = 106,      // str_substitute: a null dst (0, 0)
    STR_EVLOG_PERCENT_OF_ZERO = 361,   // sys_percent_rounded with whole 0 (part, 0)
};

// ---- Numbers --------------------------------------------------------------------------------
u8 sys_checksum8(u32 len, const void *data);  // bytes + checksum add up to 0 modulo 256
// (part + whole / 200) * 100 / whole, in unsigned arithmetic; 0 for whole 0 (recorded).
u16 sys_percent_rounded(u32 part, u32 whole);
