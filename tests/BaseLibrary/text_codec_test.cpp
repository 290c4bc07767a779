// tests/BaseLibrary/text_codec_test.cpp: the text codecs against python3's codecs (cp1250,
// cp1251, cp1252, UTF-8, UTF-16), the conversions, measuring, the UTF-8-safe copies and the case
// table.
#include "BaseLibrary/text_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec_oracle.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "storage/evlog.h"

namespace {

std::vector<u8> bytes(const char *s) { return std::vector<u8>(s, s + std::strlen(s)); }

// ---------------------------------------------------------------------------------------------
// Code pages.

struct PageCase {
    u32 language;       // str_cp_select's number
    u32 page;           // str_cp_current's answer
    int mapped_above_7f;  // bytes 0x80 to 0xFF with a character of their own
    u32 byte_7f;        // what byte 0x7F stands for
};
const PageCase kPages[] = {
    {0, 0, 123, 0x25A1},  // Western: Windows-1252
    {4, 1, 81, 0x25A1},   // Cyrillic: letters and some punctuation of Windows-1251
    {5, 2, 123, 0x007F},  // Central European: Windows-1250
};

u32 decode_byte(u8 b) {
    u32 cp = 0, pos = 0;
    EXPECT_EQ(str_cp_decode(&cp, &pos, &b, 1), STR_OK);
    EXPECT_EQ(pos, 1u);
    return cp;
}

u8 encode_cp(u32 cp) {
    u8 b = 0;
    u32 pos = 0;
    EXPECT_EQ(str_cp_encode(&b, &pos, cp, 1), STR_OK);
    EXPECT_EQ(pos, 1u);
    return b;
}

TEST(TextCodec, CodePagesDecodeAsPythonOrReplace) {
    for (const PageCase &page : kPages) {
        SCOPED_TRACE(testing::Message() << "page " << page.page);
        str_cp_select(page.language);
        ASSERT_EQ(str_cp_current(), page.page);
        int mapped = 0;
        for (u32 b = 0; b < 256; ++b) {
            const u32 cp = decode_byte(static_cast<u8>(b));
            const s32 python = kCpOracle[page.page][b];
            if (b < 0x7F) {
                ASSERT_EQ(cp, b);
            } else if (b == 0x7F) {
                ASSERT_EQ(cp, page.byte_7f);
            } else if (cp != STR_REPLACEMENT_CHAR) {
                ASSERT_EQ(static_cast<s32>(cp), python) << "byte " << b;
                ++mapped;
            }
        }
        EXPECT_EQ(mapped, page.mapped_above_7f);
    }
}

TEST(TextCodec, CodePagesEncodeAsPythonOrReplace) {
    for (const PageCase &page : kPages) {
        SCOPED_TRACE(testing::Message() << "page " << page.page);
        str_cp_select(page.language);
        std::map<u32, u8> python;  // code point -> byte
        for (u32 b = 0x80; b < 256; ++b) {
            if (kCpOracle[page.page][b] >= 0) {
                python[static_cast<u32>(kCpOracle[page.page][b])] = static_cast<u8>(b);
            }
        }
        for (u32 cp = 0; cp < 0x3000; ++cp) {
            const u8 b = encode_cp(cp);
            if (cp < 0x7F) {
                ASSERT_EQ(b, cp);
                continue;
            }
            auto it = python.find(cp);
            if (it == python.end()) {
                ASSERT_EQ(b, STR_REPLACEMENT_BYTE) << "U+" << std::hex << cp;
            } else if (decode_byte(it->second) == cp) {
                ASSERT_EQ(b, it->second) << "U+" << std::hex << cp;  // in the table both ways
            } else {
                ASSERT_EQ(b, STR_REPLACEMENT_BYTE) << "U+" << std::hex << cp;
            }
        }
        EXPECT_EQ(encode_cp(0x1F600), STR_REPLACEMENT_BYTE);
    }
}

class TextCodecEvents : public BaseLibTest {};

TEST_F(TextCodecEvents, LanguageSelectsThePage) {
    const std::pair<const char *, u32> cases[] = {
        {"ru", 1}, {"bg", 1}, {"pl", 2}, {"en", 0}, {"de", 0}, {"r", 0}, {"", 0},
        {"ru-RU", 1}, {"PL", 0},
    };
    EXPECT_EQ(str_cp_current(), 0u);  // Western until a selection
    for (const auto &[lang, page] : cases) {
        str_set_language(lang);
        EXPECT_EQ(str_cp_current(), page) << lang;
    }
    str_set_language("ru");
    str_set_language(nullptr);
    EXPECT_EQ(str_cp_current(), 0u);
    ASSERT_NE(evlog_test_last(0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16 against python3's strict decoders.

void check_against_oracle(const CodecOracleCase &c, u32 encoding) {
    SCOPED_TRACE(testing::Message() << "case of " << c.len << " bytes: "
                                    << testing::PrintToString(std::vector<u8>(c.bytes,
                                                                              c.bytes + c.len)));
    std::vector<u32> cps(c.len + 1, 0xDEAD);
    u32 count = 0;
    const int r = str_decode_to_codepoints(cps.data(), &count, encoding, c.bytes, c.len,
                                           c.len + 1);
    ASSERT_EQ(r, c.status);
    ASSERT_EQ(count, c.ncps);
    for (u32 i = 0; i < c.ncps; ++i) {
        ASSERT_EQ(cps[i], c.cps[i]) << "character " << i;
    }
    // The characters decoded before the error encode back to the bytes they came from.
    std::vector<u8> again(c.len + 4);
    u32 written = 0;
    ASSERT_EQ(str_encode_codepoints(again.data(), &written, encoding, c.cps, c.ncps, again.size()),
              STR_OK);
    u32 consumed = 0;
    str_decode_chars(&consumed, encoding, c.bytes, c.len, c.ncps);
    ASSERT_EQ(written, consumed);
    ASSERT_EQ(0, std::memcmp(again.data(), c.bytes, written));
    // A conversion stops at the same place with the same result.
    std::vector<u8> out(4 * c.len + 8);
    u32 conv_written = 0, conv_consumed = 0;
    ASSERT_EQ(str_convert_ex(out.data(), &conv_written, &conv_consumed, encoding, TEXT_UTF16,
                             c.bytes, 0, c.len, out.size()),
              c.status);
    ASSERT_EQ(conv_consumed, consumed);
}

TEST(TextCodec, Utf8DecodesAsPython) {
    for (const CodecOracleCase &c : kUtf8Oracle) {
        check_against_oracle(c, TEXT_UTF8);
    }
}

TEST(TextCodec, Utf16DecodesAsPython) {
    for (const CodecOracleCase &c : kUtf16Oracle) {
        check_against_oracle(c, TEXT_UTF16);
    }
}

// An invalid or cut-off UTF-8 sequence steps one byte on; a valid character steps its length.
TEST(TextCodec, Utf8DecoderSteps) {
    struct Case {
        const char *text;
        u32 remaining;
        int result;
        u32 cp;
        u32 pos_after;
    };
    const Case cases[] = {
        {"\xE2\x82", 2, STR_CUT_OFF, 0, 1},
        {"\xE2\x41\x41", 3, STR_INVALID, 0, 1},
        {"\xC0\x80", 2, STR_INVALID, 0, 1},
        {"\xED\xA0\x80", 3, STR_INVALID, 0, 1},
        {"\xF4\x90\x80\x80", 4, STR_INVALID, 0, 1},
        {"\xF0\x9F\x98\x80", 4, STR_OK, 0x1F600, 4},
        {"\xF0\x9F\x98\x80", 3, STR_CUT_OFF, 0, 1},
        {"\xC3\xA9", 2, STR_OK, 0xE9, 2},
        {"", 0, STR_END, 0, 0},
    };
    for (const Case &c : cases) {
        u32 cp = 0, pos = 0;
        EXPECT_EQ(str_utf8_decode(&cp, &pos, reinterpret_cast<const u8 *>(c.text), c.remaining),
                  c.result)
            << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(pos, c.pos_after);
        if (c.result == STR_OK) {
            EXPECT_EQ(cp, c.cp);
        }
    }
    // After the bad lead byte the two "A" follow.
    const auto text = bytes("\xE2\x41\x41");
    u32 count = 0;
    EXPECT_EQ(str_count_chars(&count, TEXT_UTF8, text.data(), 3), STR_INVALID);
    EXPECT_EQ(count, 1u);  // the failing attempt counts
    u32 cp = 0, pos = 1;
    EXPECT_EQ(str_decode_char(&cp, &pos, TEXT_UTF8, text.data(), 3), STR_OK);
    EXPECT_EQ(cp, u32{'A'});
}

TEST(TextCodec, Utf16SurrogatePairs) {
    u8 buf[4] = {};
    u32 pos = 0;
    ASSERT_EQ(str_utf16_encode(buf, &pos, 0x1F600, 4), STR_OK);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(std::vector<u8>(buf, buf + 4), (std::vector<u8>{0xD8, 0x3D, 0xDE, 0x00}));
    u32 cp = 0;
    pos = 0;
    ASSERT_EQ(str_utf16_decode(&cp, &pos, buf, 4), STR_OK);
    EXPECT_EQ(cp, 0x1F600u);
    pos = 0;
    EXPECT_EQ(str_utf16_decode(&cp, &pos, buf, 2), STR_CUT_OFF);  // D8 3D alone at the end
    EXPECT_EQ(pos, 0u);
    pos = 0;
    EXPECT_EQ(str_utf16_encode(buf, &pos, 0x1F600, 3), STR_NO_ROOM);
    EXPECT_EQ(str_utf16_encode(buf, &pos, 0xDC00, 4), STR_UNENCODABLE);
    EXPECT_EQ(str_utf16_encode(buf, &pos, 0x110000, 4), STR_UNENCODABLE);
    EXPECT_EQ(str_utf16_encode(buf, &pos, 0x41, 1), STR_NO_ROOM);
    EXPECT_EQ(pos, 0u);
}

TEST(TextCodec, Utf8EncoderRefusesWhatTheDecoderRefuses) {
    u8 buf[4];
    for (u32 cp : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        u32 pos = 0;
        EXPECT_EQ(str_utf8_encode(buf, &pos, cp, 4), STR_UNENCODABLE) << cp;
    }
    const std::pair<u32, u32> sizes[] = {{0, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3},
                                         {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
    for (const auto &[cp, n] : sizes) {
        u32 size = 0;
        EXPECT_EQ(str_char_size(&size, TEXT_UTF8, cp), STR_OK);
        EXPECT_EQ(size, n) << cp;
        u32 pos = 0;
        EXPECT_EQ(str_utf8_encode(buf, &pos, cp, n - 1), STR_NO_ROOM);
    }
}

// ---------------------------------------------------------------------------------------------
// Conversions.

TEST(TextCodec, ConvertEdgeCases) {
    str_cp_select(0);
    u8 out[16];
    // U+00E9 to the Western page, the Cyrillic page and ASCII.
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_CODE_PAGE, "\xC3\xA9", sizeof out), STR_OK);
    EXPECT_EQ(out[0], 0xE9);
    EXPECT_EQ(out[1], 0);
    str_cp_select(4);
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_CODE_PAGE, "\xC3\xA9", sizeof out), STR_OK);
    EXPECT_EQ(out[0], 0x7F);
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_ASCII, "\xC3\xA9", sizeof out), STR_OK);
    EXPECT_EQ(out[0], 0x7F);
    str_cp_select(0);
    // Byte 0x81 of the Western page has no character.
    EXPECT_EQ(str_convert(out, TEXT_CODE_PAGE, TEXT_UTF8, "\x81", sizeof out), STR_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), "\xE2\x96\xA1");
    // Dial digits.
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_DIAL_DIGITS, "12*#+", sizeof out), STR_OK);
    EXPECT_EQ(std::vector<u8>(out, out + 6), (std::vector<u8>{1, 2, 11, 12, 14, 15}));
    const u8 digits[] = {9, 0, 11, 12, 13, 15};
    EXPECT_EQ(str_convert(out, TEXT_DIAL_DIGITS, TEXT_UTF8, digits, sizeof out), STR_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), "90*#\xE2\x96\xA1");
    // A UTF-16 destination of 1 byte has no room for the terminator; of 2 bytes only for it.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_UTF16, "AB", 1), STR_END);
    EXPECT_EQ(out[0], 0);
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_UTF16, "AB", 2), STR_OK);
    EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0, 0, 0xAA}));
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_UTF16, "A\xF0\x9F\x98\x80", 8), STR_OK);
    EXPECT_EQ(std::vector<u8>(out, out + 8),
              (std::vector<u8>{0, 'A', 0xD8, 0x3D, 0xDE, 0x00, 0, 0}));
    // An unknown encoding.
    EXPECT_EQ(str_convert(out, 7, TEXT_UTF8, "A", sizeof out), STR_END);
    EXPECT_EQ(str_convert(out, TEXT_UTF8, 5, "A", sizeof out), STR_END);
}

// U+0000 smuggled as C0 80 is no terminator: the text does not decode, converts as empty, and
// the conversion says so.
TEST(TextCodec, SmuggledNulDoesNotEndAConversion) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(str_convert(out, TEXT_UTF8, TEXT_UTF8, "ab\xC0\x80" "cd", sizeof out), STR_INVALID);
    EXPECT_EQ(out[0], 0);
    u32 cps[8];
    EXPECT_EQ(str_utf8_to_codepoints(cps, "ab\xC0\x80" "cd", 8), STR_INVALID);
    EXPECT_EQ(cps[0], u32{'a'});
    EXPECT_EQ(cps[1], u32{'b'});
    EXPECT_EQ(cps[2], 0u);
}

TEST(TextCodec, ConvertStopsAtRoomAndCharacterLimit) {
    const char *src = "a\xC3\xA9\xE2\x82\xAC!";  // a, e-acute, euro sign, !: 7 bytes
    u8 out[8];
    u32 written = 0, consumed = 0;
    // The euro sign needs 3 bytes where 2 are left.
    EXPECT_EQ(str_convert_ex(out, &written, &consumed, TEXT_UTF8, TEXT_UTF8, src, 0, 7, 5),
              STR_NO_ROOM);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(out[3], 0);
    // Two characters at most.
    EXPECT_EQ(str_convert_ex(out, &written, &consumed, TEXT_UTF8, TEXT_UTF8, src, 2, 7, 8),
              STR_OK);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(consumed, 3u);
    // The room used up exactly is no error.
    EXPECT_EQ(str_convert_n(out, &written, TEXT_UTF8, TEXT_UTF8, src, 7, 6), STR_OK);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(str_convert_n(out, &written, TEXT_UTF8, TEXT_UTF8, src, 7, 8), STR_OK);
    EXPECT_EQ(written, 7u);
}

TEST(TextCodec, CodePointArrays) {
    u32 cps[5];
    EXPECT_EQ(str_utf8_to_codepoints(cps, "a\xC3\xA9\xE2\x82\xAC!x", 5), STR_OK);
    EXPECT_EQ(std::vector<u32>(cps, cps + 5), (std::vector<u32>{'a', 0xE9, 0x20AC, '!', 0}));
    EXPECT_EQ(str_utf8_to_codepoints(cps, "a", 0), STR_END);
    EXPECT_EQ(str_codepoints_len(cps), 4u);
    char text[8];
    EXPECT_EQ(str_codepoints_to_utf8(text, cps, sizeof text), STR_OK);
    EXPECT_STREQ(text, "a\xC3\xA9\xE2\x82\xAC!");
    EXPECT_EQ(str_codepoints_to_utf8(text, cps, 5), STR_NO_ROOM);
    EXPECT_STREQ(text, "a\xC3\xA9");
    const u32 bad[] = {'a', 0xD800, 0};
    EXPECT_EQ(str_codepoints_to_utf8(text, bad, sizeof text), STR_UNENCODABLE);
    u32 total = 0;
    EXPECT_EQ(str_codepoints_size(&total, TEXT_UTF16, cps, 4), STR_OK);
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(str_codepoints_size(&total, TEXT_UTF8, cps, 4), STR_OK);
    EXPECT_EQ(total, 7u);
}

TEST(TextCodec, Measure) {
    const char *src = "a\xC3\xA9\xF0\x9F\x98\x80!";  // a, e-acute, grinning face, !: 8 bytes
    u32 total = 0, consumed = 0;
    EXPECT_EQ(str_measure_all(&total, TEXT_UTF8, TEXT_UTF16, src, 8), STR_OK);
    EXPECT_EQ(total, 10u);
    // Budget 5: a (2) and e-acute (2) fit, the pair (4) does not.
    EXPECT_EQ(str_measure(&total, &consumed, TEXT_UTF8, TEXT_UTF16, src, 8, 5), STR_NO_ROOM);
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(consumed, 3u);
    // Budget 4 is used up exactly.
    EXPECT_EQ(str_measure(&total, &consumed, TEXT_UTF8, TEXT_UTF16, src, 8, 4), STR_OK);
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(str_measure_all(&total, TEXT_UTF8, TEXT_CODE_PAGE, src, 8), STR_OK);
    EXPECT_EQ(total, 4u);
}

// ---------------------------------------------------------------------------------------------
// UTF-8-safe copies.

TEST(TextCodec, Utf8BoundedCopies) {
    char dst[8];
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(str_utf8_lcpy(dst, "a\xC3\xA9", 3), 1u);  // e-acute does not fit 2 bytes
    EXPECT_EQ(dst[0], 'a');
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 0);
    EXPECT_EQ(dst[3], 'x');
    EXPECT_EQ(str_utf8_lcpy(dst, "a\xC3\xA9", 4), 3u);
    EXPECT_STREQ(dst, "a\xC3\xA9");
    EXPECT_EQ(str_utf8_lcpy(dst, "abc", 0), 0u);
    EXPECT_EQ(str_utf8_lcpy(dst, "\xF0\x9F\x98\x80" "b", 5), 4u);
    EXPECT_EQ(str_utf8_lcpy(dst, "\xF0\x9F\x98\x80" "b", 4), 0u);
    EXPECT_EQ(dst[0], 0);
    // A continuation byte where a lead byte belongs ends the copy.
    u8 out[4];
    const u8 src[] = {'a', 0x80, 'b', 'c', 'd'};
    EXPECT_EQ(str_utf8_copy(out, src, 5, 4), 1u);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{'a', 0, 0, 0}));
    EXPECT_EQ(str_utf8_copy(out, src, 2, 4), 2u);  // the whole source fits: copied as it is
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{'a', 0x80, 0, 0}));
    EXPECT_EQ(str_utf8_copy(out, src, 5, 0), 0u);
}

TEST(TextCodec, Utf8BoundedAppend) {
    char dst[8] = "ab";
    EXPECT_EQ(str_utf8_lcat(dst, "cd", sizeof dst), 4u);
    EXPECT_STREQ(dst, "abcd");
    EXPECT_EQ(str_utf8_lcat(dst, "\xE2\x82\xAC", sizeof dst), 7u);
    EXPECT_STREQ(dst, "abcd\xE2\x82\xAC");
    std::strcpy(dst, "abcde");
    EXPECT_EQ(str_utf8_lcat(dst, "\xE2\x82\xAC", sizeof dst), 5u);  // 2 bytes left: not cut
    EXPECT_STREQ(dst, "abcde");
    EXPECT_EQ(str_utf8_lcat(dst, "f\xC3\xA9", sizeof dst), 6u);
    EXPECT_STREQ(dst, "abcdef");
    char full[4] = {'a', 'b', 'c', 'd'};  // not terminated within size
    EXPECT_EQ(str_utf8_lcat(full, "x", sizeof full), 4u);
    EXPECT_EQ(full[3], 'd');
    EXPECT_EQ(str_utf8_lcat(full, "x", 0), 0u);
    // What the append leaves of the destination is zero-filled, whether the text fits whole or
    // is cut.
    char old[8] = {'a', 0, 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(str_utf8_lcat(old, "bc", sizeof old), 3u);
    EXPECT_EQ(std::vector<char>(old, old + 8), (std::vector<char>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    std::memcpy(old, "abcde\0xx", 8);
    EXPECT_EQ(str_utf8_lcat(old, "\xC3\xA9", 7), 5u);
    EXPECT_EQ(std::vector<char>(old, old + 8),
              (std::vector<char>{'a', 'b', 'c', 'd', 'e', 0, 0, 'x'}));
}

TEST(TextCodec, JsonPieces) {
    const struct {
        const char *text;
        u32 left;
        const char *piece;
        u32 taken;
    } cases[] = {
        {"a", 1, "a", 1},
        {"\"x", 2, "\\\"", 1},
        {"\\", 1, "\\\\", 1},
        {"\x01", 1, "\\u0001", 1},
        {"\x7F", 1, "\\u007f", 1},
        {"", 1, "\\u0000", 1},                                   // a zero byte inside a text
        {"\xC3\xA9z", 3, "\xC3\xA9", 2},                         // a sequence stays as it is
        {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80", 4},
        {"\xC3\xA9", 1, "\\u00c3", 1},                           // cut off by the length
        {"\xFF", 1, "\\u00ff", 1},                               // never a lead byte
        {"\xC0\xAF", 2, "\\u00c0", 1},                           // an overlong form
        {"\xED\xA0\x80", 3, "\\u00ed", 1},                       // a surrogate
        {"\xE2\x82", 3, "\\u00e2", 1},                           // a missing continuation byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.piece);
        char piece[STR_JSON_PIECE_BYTES];
        EXPECT_EQ(str_json_piece(piece, reinterpret_cast<const u8 *>(c.text), c.left), c.taken);
        EXPECT_STREQ(piece, c.piece);
    }
}

// ---------------------------------------------------------------------------------------------
// Case table.

TEST(TextCodec, CaseTable) {
    struct Case {
        u32 cp, upper, lower;
    };
    const Case cases[] = {
        {'A', 'A', 'a'},         {'z', 'Z', 'z'},          {'1', '1', '1'},
        {0xC0, 0xC0, 0xE0},      {0xE0, 0xC0, 0xE0},       {0xDE, 0xDE, 0xFE},
        {0xD7, 0xD7, 0xD7},      {0xF7, 0xF7, 0xF7},       {0xDF, 0x1E9E, 0xDF},
        {0x104, 0x104, 0x105},   {0x105, 0x104, 0x105},    {0x17D, 0x17D, 0x17E},
        {0x8D, 0x8D, 0x8E},      {0x99, 0x98, 0x99},       {0xA4, 0xA4, 0xA5},
        {0xB2, 0xB2, 0xFF},      {0xFF, 0xB2, 0xFF},       {0x1E9E, 0x1E9E, 0x1E9E},
        {0x410, 0x410, 0x410},   {0x17F, 0x17F, 0x17F},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(str_to_upper(c.cp), c.upper) << std::hex << c.cp;
        EXPECT_EQ(str_to_lower(c.cp), c.lower) << std::hex << c.cp;
    }
    int pairs = 0;
    for (u32 cp = 0; cp < 0x2000; ++cp) {
        pairs += (str_to_upper(cp) != cp) + (str_to_lower(cp) != cp);
    }
    EXPECT_EQ(pairs, 137);  // every entry of the table has exactly one partner
    for (u32 c : {9u, 10u, 11u, 12u, 13u, 32u}) {
        EXPECT_TRUE(str_is_space(c));
    }
    for (u32 c : {0u, 8u, 14u, 31u, 33u, 0xA0u}) {
        EXPECT_FALSE(str_is_space(c));
    }
}

TEST(TextCodec, CodecTable) {
    for (u32 e = 0; e <= 4; ++e) {
        const StrCodec *c = str_codec_find(e);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->encoding, e);
        EXPECT_EQ(c->terminator_bytes, e == TEXT_UTF16 ? 2u : 1u);
        EXPECT_EQ(str_codec_decoder(e), c->decode);
        EXPECT_EQ(str_codec_encoder(e), c->encode);
    }
    EXPECT_EQ(str_codec_find(5), nullptr);
    EXPECT_EQ(str_codec_decoder(0xFFFFFFFF), nullptr);
    u32 cp = 0, count = 0;
    EXPECT_EQ(str_decode_char(&cp, nullptr, 9, "a", 1), STR_END);
    EXPECT_EQ(str_decode_char(&cp, nullptr, TEXT_UTF8, "a", 0), STR_END);
    EXPECT_EQ(str_count_chars(&count, 9, "a", 1), STR_END);
    u8 b[2];
    EXPECT_EQ(str_encode_char(b, nullptr, TEXT_UTF8, 'a', 0), STR_END);
    // ASCII refuses bytes from 0x80 without stepping.
    u32 pos = 0;
    const u8 high = 0x80;
    EXPECT_EQ(str_ascii_decode(&cp, &pos, &high, 1), STR_INVALID);
    EXPECT_EQ(pos, 0u);
}

}  // namespace
