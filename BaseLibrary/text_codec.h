// BaseLibrary/text_codec.h: the text codecs. All text inside the system is UTF-8; programmed
// texts, displays and peers use other encodings, so five numbered encodings each have a decoder
// and an encoder that work one character at a time, and the conversions, counting and measuring
// below are built on them. The module also holds the case table and the UTF-8-safe bounded
// copies.
//
// Positions, lengths and sizes are in bytes. A decoder reads at text + *pos with `remaining`
// bytes left from there; an encoder writes at buf + *pos with `room` bytes left from there. Both
// advance *pos on success only, except the UTF-8 decoder, which steps one byte past an invalid
// or cut-off sequence so that a scan can go on.
//
// Calls: any context; everything is reentrant. The language code page is chosen once, by
// str_set_language in the DATABASE task's start hook, before the tasks are released.
#pragma once
#include "platform/types.h"

// The five encodings. Any other value finds no codec, and the operations then return STR_END.
enum TextEncoding : u32 {
    TEXT_DIAL_DIGITS = 0,  // digit codes 0-9, 11 "*", 12 "#", 15 the terminator; one per byte
    TEXT_ASCII = 1,        // 7-bit
    TEXT_CODE_PAGE = 2,    // the language code page, one byte per character
    TEXT_UTF16 = 3,        // big-endian, with surrogate pairs; 2-byte terminator
    TEXT_UTF8 = 4,
};

// Results of the codec calls and of the operations built on them.
enum : int {
    STR_OK = 0,
    STR_END = 1,          // nothing left to decode or no room at all; or no codec for the encoding
    STR_NO_ROOM = 2,      // the character does not fit the room left
    STR_INVALID = 3,      // not a valid sequence of the encoding
    STR_CUT_OFF = 4,      // the text ends inside a sequence
    STR_UNENCODABLE = 5,  // the code point has no encoding here
};

constexpr u32 STR_REPLACEMENT_CHAR = 0x25A1;  // white square: a byte without a character
constexpr u8 STR_REPLACEMENT_BYTE = 0x7F;     // a code point without a byte in a code page
constexpr u8 STR_DIAL_REPLACEMENT = 14;       // a code point without a dial digit

using StrDecoder = int (*)(u32 *cp, u32 *pos, const u8 *text, u32 remaining);
using StrEncoder = int (*)(u8 *buf, u32 *pos, u32 cp, u32 room);

struct StrCodec {
    TextEncoding encoding;
    StrDecoder decode;
    StrEncoder encode;
    u32 terminator_bytes;
};

// The codecs. Dial digits and the code page map through tables (a byte without a pair decodes to
// U+25A1, a code point without a pair encodes to the replacement byte); ASCII refuses bytes from
// 0x80 (STR_INVALID) and encodes code points above 126 as 0x7F. UTF-8 and UTF-16 decode the
// standard way: overlong forms, surrogates and values above U+10FFFF are STR_INVALID; a text
// that ends inside a sequence is STR_CUT_OFF. Their encoders refuse surrogates and values above
// U+10FFFF (STR_UNENCODABLE).
int str_digits_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining);
int str_digits_encode(u8 *buf, u32 *pos, u32 cp, u32 room);
int str_ascii_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining);
int str_ascii_encode(u8 *buf, u32 *pos, u32 cp, u32 room);
int str_cp_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining);
int str_cp_encode(u8 *buf, u32 *pos, u32 cp, u32 room);
int str_utf16_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining);
int str_utf16_encode(u8 *buf, u32 *pos, u32 cp, u32 room);
int str_utf8_decode(u32 *cp, u32 *pos, const u8 *text, u32 remaining);
int str_utf8_encode(u8 *buf, u32 *pos, u32 cp, u32 room);

const StrCodec *str_codec_find(u32 encoding);  // null for an unknown encoding
StrDecoder str_codec_decoder(u32 encoding);
StrEncoder str_codec_encoder(u32 encoding);

// One character at *pos (at 0 when pos is null); STR_END when *pos >= len (or size).
int str_decode_char(u32 *cp, u32 *pos, u32 encoding, const void *text, u32 len);
int str_encode_char(void *buf, u32 *pos, u32 encoding, u32 cp, u32 size);

// Converts src_len bytes of src into dst: zero-fills dst_size bytes of dst, then converts one
// character at a time until an error, the end of the source, a full destination, or max_chars
// characters (0: no limit). *written and *consumed (may be null) count the bytes of the whole
// characters done. Returns the first error, STR_OK otherwise.
int str_convert_ex(void *dst, u32 *written, u32 *consumed, u32 from, u32 to, const void *src,
                   u32 max_chars, u32 src_len, u32 dst_size);
int str_convert_n(void *dst, u32 *written, u32 from, u32 to, const void *src, u32 src_len,
                  u32 dst_size);

// Converts a terminated text into dst and terminates it (the target's terminator: 1 or 2 bytes).
// The source ends at its code point 0; a source that cannot be decoded up to its terminator
// converts as empty, and its decoding error is part of the result. Returns STR_END when dst_size
// is below the terminator's size, else the bitwise OR of the results (STR_OK when all went well).
int str_convert(void *dst, u32 from, u32 to, const void *src, u32 dst_size);

// Code-point arrays (u32 each; a 0 entry ends a terminated array).
int str_decode_to_codepoints(u32 *out, u32 *count, u32 encoding, const void *text, u32 len,
                             u32 max);  // zero-fills max entries, decodes up to max
int str_utf8_to_codepoints(u32 *out, const char *text, u32 max);  // max - 1 and a 0; STR_END at 0
int str_encode_codepoints(void *dst, u32 *written, u32 encoding, const u32 *cps, u32 count,
                          u32 dst_size);                           // zero-fills dst
int str_codepoints_to_utf8(char *dst, const u32 *cps, u32 size);  // terminated, within size
u32 str_codepoints_len(const u32 *cps);

// Counting and measuring.
int str_count_chars(u32 *count, u32 encoding, const void *text, u32 len);  // a failing try counts
int str_decode_chars(u32 *consumed, u32 encoding, const void *text, u32 len, u32 count);
int str_char_size(u32 *size, u32 encoding, u32 cp);
int str_codepoints_size(u32 *total, u32 encoding, const u32 *cps, u32 count);
// The bytes src_len bytes of src take in the target encoding. With limit 0 every character
// counts; with a limit, measuring stops when the budget is used up, or with STR_NO_ROOM at the
// first character that does not fit what is left of it. *consumed (may be null): source bytes.
int str_measure(u32 *total, u32 *consumed, u32 from, u32 to, const void *src, u32 src_len,
                u32 limit);
int str_measure_all(u32 *total, u32 from, u32 to, const void *src, u32 src_len);

// UTF-8-safe bounded copies: they never split a sequence (judged by its lead byte; a byte that
// is not a lead byte ends the copy) and zero-fill what they leave of the destination.
// str_utf8_copy copies the whole source when it fits dst_size (without a terminator), else whole
// sequences that fit; returns the bytes copied. str_utf8_lcpy copies a terminated text into size
// - 1 bytes and terminates; returns the length copied (0 when size is 0). str_utf8_lcat appends
// within size and returns the new length; a destination not terminated within size is left
// alone and its length, size, returned.
u32 str_utf8_copy(void *dst, const void *src, u32 src_len, u32 dst_size);
u32 str_utf8_lcpy(char *dst, const char *src, u32 size);
u32 str_utf8_lcat(char *dst, const char *src, u32 size);

// JSON string contents, one piece at a time: the piece that stands for the bytes at text (left > 0
// of them) into piece, terminated. Quote and backslash are escaped, a well-formed UTF-8 sequence
// stays as it is, and control characters, DEL and bytes that are not part of well-formed UTF-8
// become \u00XX, so that any text, even one never checked, makes a string every JSON reader
// accepts. Returns how many bytes of text the piece stands for (1 to 4).
constexpr u32 STR_JSON_PIECE_BYTES = 8;  // the longest piece, "\u00XX", and its terminator
u32 str_json_piece(char (&piece)[STR_JSON_PIECE_BYTES], const u8 *text, u32 left);

// Case mapping by the case table (Latin letters, the Western and Central European accented
// letters): the partner, or the code point itself when it has none.
u32 str_to_lower(u32 cp);
u32 str_to_upper(u32 cp);
bool str_is_space(u32 c);  // space or 9 to 13

// The language code page. str_set_language takes the configured language text: "ru" and "bg"
// select Cyrillic (Windows-1251 letters), "pl" Central European (Windows-1250), anything else
// Western (Windows-1252, in force until a selection). str_cp_select takes the language number
// (4 "ru", 6 "bg", 5 "pl", 0 other); str_cp_current gives the page: 0 Western, 1 Cyrillic,
// 2 Central European.
void str_set_language(const char *language);
constexpr s32 STR_EVLOG_NO_LANGUAGE = 838;  // str_set_language(null): Western (0, 0)
void str_cp_select(u32 language);
u32 str_cp_current(void);
