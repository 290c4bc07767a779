// tests/BaseLibrary/text_strings_test.cpp: numbers in text, the bounded copies (against libbsd's
// strlcpy and strlcat), text templates and the small number helpers.
#include "BaseLibrary/text_strings.h"

#include <bsd/string.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "storage/evlog.h"

namespace {

// ---- Parsers --------------------------------------------------------------------------------

TEST(TextStrings, ParseDec) {
    struct Case {
        const char *text;
        u32 len;
        int ok;
        u32 value;
    };
    const Case cases[] = {
        {"12a4", 4, 0, 120}, {"0042", 2, 1, 0},   {"0042", 4, 1, 42},  {"", 0, 1, 0},
        {"9", 1, 1, 9},      {" 1", 2, 0, 0},     {"+1", 2, 0, 0},     {"4294967295", 10, 1, 4294967295u},
        {"4294967296", 10, 1, 0},  // wraps
        {"1/", 2, 0, 10},    {"1:", 2, 0, 10},
    };
    for (const Case &c : cases) {
        u32 v = 0xDEAD;
        EXPECT_EQ(str_parse_dec(&v, c.len, c.text), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(TextStrings, ParseDecSignedLimits) {
    struct Case {
        const char *text;
        int ok;
        s32 value;  // when ok
    };
    const Case cases[] = {
        {"-123", 1, -123},
        {"+77", 1, 77},
        {"-", 1, 0},
        {"+", 1, 0},
        {"", 1, 0},
        {"2147483647", 1, INT32_MAX},
        {"+2147483647", 1, INT32_MAX},
        {"-2147483648", 1, INT32_MIN},
        {"-2147483647", 1, -INT32_MAX},
        {"2147483648", 0, 0},
        {"2147483649", 0, 0},
        {"2147483650", 0, 0},
        {"-2147483649", 0, 0},
        {"21474836470", 0, 0},
        {"99999999999", 0, 0},
        {"-0", 1, 0},
        {"1-2", 0, 0},
        {"--1", 0, 0},
        {"0000000000002147483647", 1, INT32_MAX},
    };
    for (const Case &c : cases) {
        s32 v = 0;
        const int ok = str_parse_dec_signed(&v, static_cast<u32>(std::strlen(c.text)), c.text);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Every accepted value equals what strtoll reads; every refused in-range text has a bad
    // character. Random texts of digits with a sign, around the limits.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const s64 base = (rng() % 2 ? INT32_MAX : static_cast<s64>(INT32_MIN));
        const s64 value = base + static_cast<s64>(rng() % 2000) - 1000;
        char text[24];
        std::snprintf(text, sizeof text, "%" PRId64, value);
        s32 v = 0;
        const int ok = str_parse_dec_signed(&v, static_cast<u32>(std::strlen(text)), text);
        EXPECT_EQ(ok, value >= INT32_MIN && value <= INT32_MAX) << text;
        if (ok) {
            EXPECT_EQ(v, value) << text;
        }
    }
}

TEST(TextStrings, ParseHexAndOct) {
    u32 v = 0;
    EXPECT_EQ(str_parse_hex(8, "DeadBeef", &v), 1);
    EXPECT_EQ(v, 0xDEADBEEFu);
    EXPECT_EQ(str_parse_hex(3, "1g2", &v), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(str_parse_hex(9, "123456789", &v), 1);  // wraps
    EXPECT_EQ(v, 0x23456789u);
    EXPECT_EQ(str_parse_hex(0, "", &v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(str_parse_oct(3, "777", &v), 1);
    EXPECT_EQ(v, 511u);
    EXPECT_EQ(str_parse_oct(1, "8", &v), 0);
    EXPECT_EQ(str_parse_oct(11, "37777777777", &v), 1);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(str_parse_oct(11, "40000000000", &v), 0);  // 2^32
    EXPECT_EQ(str_parse_oct(12, "037777777777", &v), 1);
    for (char c = 0; c >= 0 && c < 127; ++c) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(str_is_hex_digit(c), hex ? 1 : 0) << int(c);
        EXPECT_EQ(str_hex_value(c), hex ? std::stoi(std::string(1, c), nullptr, 16) : 255) << int(c);
    }
}

// ---- Printers -------------------------------------------------------------------------------

TEST(TextStrings, Printers) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    str_put_dec_n_signed(-5, 4, buf);
    EXPECT_EQ(std::string(buf, 5), "-005#");
    str_put_dec_n_signed(42, 4, buf);
    EXPECT_EQ(std::string(buf, 5), "0042#");
    str_put_dec_n_signed(INT32_MIN, 11, buf);
    EXPECT_EQ(std::string(buf, 12), "-2147483648#");
    str_put_dec_n(123456, 4, buf);
    EXPECT_EQ(std::string(buf, 4), "3456");
    std::memset(buf, '#', sizeof buf);
    str_put_dec2(7, buf);
    str_put_dec4(99, buf + 2);
    EXPECT_EQ(std::string(buf, 7), "070099#");
    str_put_hex_n(0xBEEF, 6, buf);
    EXPECT_EQ(std::string(buf, 7), "00BEEF#");
    EXPECT_EQ(str_put_hex_n_count(0x1F, 2, buf), 2u);
    EXPECT_EQ(std::string(buf, 3), "1FB");
    str_put_hex2(0xA5, buf);
    EXPECT_EQ(std::string(buf, 2), "A5");
    const u8 data[] = {0x00, 0x7F, 0xFF};
    str_bytes_to_hex(data, 3, buf);
    EXPECT_STREQ(buf, "007FFF");
    EXPECT_EQ(str_hex_char(0x1A), 'A');
    EXPECT_EQ(str_hex_char_lower(11), 'b');
    EXPECT_EQ(str_hex_char_lower(16), '0');
    const std::pair<s64, u32> counts[] = {{0, 1}, {9, 1}, {10, 2}, {-10, 3}, {-1, 2},
                                          {INT32_MIN, 11}, {INT32_MAX, 10}};
    for (const auto &[v, n] : counts) {
        EXPECT_EQ(str_count_digits_signed(static_cast<s32>(v)), n) << v;
    }
    EXPECT_EQ(str_count_digits(0), 1u);
    EXPECT_EQ(str_count_digits(UINT32_MAX), 10u);
}

TEST(TextStrings, Base26StaysInsideTheBuffer) {
    char buf[4];
    std::memset(buf, '#', sizeof buf);
    str_put_base26(27, 2, buf, 3);
    EXPECT_EQ(std::string(buf, 4), std::string("BB\0#", 4));
    str_put_base26(0, 3, buf, 4);
    EXPECT_STREQ(buf, "AAA");
    str_put_base26(26 * 26 * 26 - 1, 3, buf, 4);
    EXPECT_STREQ(buf, "ZZZ");
    // Letters that do not fit with their terminator: only a terminator, at the last byte.
    char guarded[6];
    std::memset(guarded, '#', sizeof guarded);
    str_put_base26(5, 4, guarded, 3);
    EXPECT_EQ(std::string(guarded, 6), std::string("##\0###", 6));
    str_put_base26(5, 3, guarded, 3);
    EXPECT_EQ(std::string(guarded, 6), std::string("##\0###", 6));
    str_put_base26(5, 3, guarded, 0);
    EXPECT_EQ(guarded[0], '#');
}

TEST(TextStrings, DigitsToText) {
    const u8 values[] = {0, 9, 10, 16, 17, 255, 12};
    char buf[8];
    u32 n = 0;
    str_digits_to_text(values, 7, 0, buf, &n);
    EXPECT_STREQ(buf, "09AG??C");
    EXPECT_EQ(n, 7u);
    str_digits_to_text(values, 7, 'C', buf, &n);
    EXPECT_STREQ(buf, "09AG??G");
}

// ---- Bounded copies against libbsd ----------------------------------------------------------

TEST(TextStrings, LcpyAndLcatAsLibbsd) {
    const char *sources[] = {"", "a", "hello", "hello world, a longer text"};
    const char *prefixes[] = {"", "ab", "abcdefg"};
    for (u32 size = 0; size <= 12; ++size) {
        for (const char *src : sources) {
            char ours[16], theirs[16];
            std::memset(ours, '#', sizeof ours);
            std::memset(theirs, '#', sizeof theirs);
            EXPECT_EQ(str_lcpy(ours, src, size), strlcpy(theirs, src, size));
            EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << src << " " << size;
            for (const char *prefix : prefixes) {
                std::memset(ours, '#', sizeof ours);
                std::memset(theirs, '#', sizeof theirs);
                std::memcpy(ours, prefix, std::strlen(prefix) + 1);
                std::memcpy(theirs, prefix, std::strlen(prefix) + 1);
                EXPECT_EQ(str_lcat(ours, src, size), strlcat(theirs, src, size));
                EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours))
                    << prefix << " + " << src << " in " << size;
            }
            // A destination not terminated within size.
            std::memset(ours, 'x', sizeof ours);
            std::memset(theirs, 'x', sizeof theirs);
            ours[15] = theirs[15] = 0;
            EXPECT_EQ(str_lcat(ours, src, size), strlcat(theirs, src, size));
            EXPECT_EQ(str_lcat(ours, src, size), size + std::strlen(src));
            EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours));
        }
    }
}

TEST(TextStrings, CopyBounded) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(str_copy_bounded(buf, "hello", 5), STR_COPY_CUT);
    EXPECT_EQ(std::string(buf, 6), std::string("hell\0#", 6));
    EXPECT_EQ(str_copy_bounded(buf, "hello", 6), 5u);
    EXPECT_STREQ(buf, "hello");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(str_copy_bounded(buf, "hello", 0), STR_COPY_CUT);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(str_copy_bounded(buf, "", 1), 0u);
    EXPECT_EQ(buf[0], 0);
    str_copy_n(buf, "abcdef", 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST(TextStrings, CopyDigitsAndAlnum) {
    struct Case {
        int (*fn)(char *, const char *, u32);
        const char *src;
        u32 size;
        int result;
        const char *copied;
    };
    const Case cases[] = {
        {str_copy_digits, "12-3", 8, 0, "12"},   {str_copy_digits, "123", 8, 1, "123"},
        {str_copy_digits, "12345", 4, 0, "123"}, {str_copy_digits, "123", 4, 1, "123"},
        {str_copy_digits, "", 4, 1, ""},         {str_copy_digits, "a1", 4, 0, ""},
        {str_copy_alnum, "Ab*9-x", 8, 0, "Ab*9"}, {str_copy_alnum, "zZ09*", 8, 1, "zZ09*"},
        {str_copy_alnum, "abc", 1, 0, ""},       {str_copy_alnum, "a b", 8, 0, "a"},
    };
    for (const Case &c : cases) {
        char buf[8];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(c.fn(buf, c.src, c.size), c.result) << c.src;
        EXPECT_STREQ(buf, c.copied) << c.src;
        for (u32 i = static_cast<u32>(std::strlen(c.copied)); i < c.size; ++i) {
            EXPECT_EQ(buf[i], 0) << "zero-filled";
        }
    }
    char buf[4];
    EXPECT_EQ(str_copy_digits(buf, nullptr, 4), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(str_copy_digits(nullptr, "1", 4), 0);
    EXPECT_EQ(str_copy_alnum(buf, "1", 0), 0);
}

TEST(TextStrings, LibraryWrappers) {
    EXPECT_EQ(str_len("abc"), 3u);
    EXPECT_EQ(str_cmp("a", "a"), 0);
    EXPECT_LT(str_cmp("a", "b"), 0);
    EXPECT_EQ(str_ncmp("abc", "abd", 2), 0);
    const char *s = "abc";
    EXPECT_EQ(str_chr(s, 'b'), s + 1);
    EXPECT_EQ(str_chr(s, 0), s + 3);
    EXPECT_EQ(str_chr(s, 'z'), nullptr);
    EXPECT_EQ(str_str(s, "bc"), s + 1);
    const char *const list[] = {"invalidate", "asciidump", "hexdump", nullptr};
    EXPECT_EQ(str_list_index("hexdump", list), 2);
    EXPECT_EQ(str_list_index("hex", list), -1);
    EXPECT_EQ(str_list_index("Invalidate", list), -1);
    const char *const empty[] = {nullptr};
    EXPECT_EQ(str_list_index("", empty), -1);
    char buf[6];
    EXPECT_EQ(str_printf(buf, sizeof buf, "%u-%s", 42u, "abcdef"), 9);
    EXPECT_STREQ(buf, "42-ab");
    char storage[10];
    StrBuffer b{nullptr, 1, 2, 3};
    str_buffer_init(&b, storage, sizeof storage);
    EXPECT_EQ(b.storage, storage);
    EXPECT_EQ(b.size, 10u);
    EXPECT_EQ(b.used, 0u);
    EXPECT_EQ(b.read, 0u);
}

// ---- Templates ------------------------------------------------------------------------------

TEST(TextStrings, Substitute) {
    const char *args[] = {"Alpha", "12"};
    struct Case {
        const char *tmpl;
        u32 argc;
        u32 size;
        const char *out;
    };
    const Case cases[] = {
        {"Call %0 on %1", 2, 32, "Call Alpha on 12"},
        {"Call %0 on %1", 1, 32, "Call Alpha on "},
        {"a%b", 2, 32, "a%b"},
        {"trailing %", 2, 32, "trailing %"},
        {"%%0", 2, 32, "%Alpha"},
        {"%9x", 2, 32, "x"},
        {"Call %0 on %1", 2, 8, "Call Al"},
        {"%1%0", 2, 5, "12Al"},
        {"abc", 0, 1, ""},
    };
    for (const Case &c : cases) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        str_substitute(c.tmpl, c.argc, args, c.size, buf);
        EXPECT_STREQ(buf, c.out) << c.tmpl;
        if (c.size < sizeof buf) {
            EXPECT_EQ(buf[c.size], '#') << "nothing past size";
        }
    }
}

class TextStringsEvents : public BaseLibTest {};

TEST_F(TextStringsEvents, SubstituteRefusals) {
    char buf[8] = "#######";
    evlog_test_clear();
    str_substitute("a %0", 1, nullptr, sizeof buf, buf);  // argc without argv: argc 0
    EXPECT_STREQ(buf, "a ");
    ASSERT_NE(evlog_test_last(0), nullptr);
    EXPECT_EQ(evlog_test_last(0)->line, STR_EVLOG_SUBST_NO_ARGV);
    const std::pair<int, s32> refusals[] = {{0, STR_EVLOG_SUBST_NO_TEMPLATE},
                                            {1, STR_EVLOG_SUBST_NO_SIZE},
                                            {2, STR_EVLOG_SUBST_NO_DST}};
    for (const auto &[which, line] : refusals) {
        std::memset(buf, '#', sizeof buf);
        evlog_test_clear();
        str_substitute(which == 0 ? nullptr : "x", 0, nullptr, which == 1 ? 0 : sizeof buf,
                       which == 2 ? nullptr : buf);
        ASSERT_EQ(evlog_test_count(), 1u);
        EXPECT_EQ(evlog_test_last(0)->line, line);
        EXPECT_EQ(buf[0], '#');
    }
}

// ---- Numbers --------------------------------------------------------------------------------

TEST_F(TextStringsEvents, Checksum8AndPercent) {
    const u8 two[] = {0x01, 0x02};
    EXPECT_EQ(sys_checksum8(2, two), 0xFD);
    EXPECT_EQ(sys_checksum8(0, two), 0x00);
    std::vector<u8> data(1000);
    std::mt19937 rng(3);
    for (u8 &b : data) {
        b = static_cast<u8>(rng());
    }
    u32 sum = sys_checksum8(1000, data.data());
    for (u8 b : data) {
        sum += b;
    }
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(sys_percent_rounded(1, 3), 33);
    EXPECT_EQ(sys_percent_rounded(2, 3), 66);
    EXPECT_EQ(sys_percent_rounded(199, 400), 50);
    EXPECT_EQ(sys_percent_rounded(400, 400), 100);
    EXPECT_EQ(sys_percent_rounded(4000000000u, 4000000000u), 100);  // no overflow on the way
    EXPECT_EQ(sys_percent_rounded(1, 0), 0);
}

}  // namespace
