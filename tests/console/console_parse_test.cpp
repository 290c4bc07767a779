// tests/console/console_parse_test.cpp: the console grammar: the edges of the command number
// table and its reverse lookup, the syntax table's shape, and every argument form at the edges
// of its ranges, keywords and character classes (accepted at the edge, refused one past it).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_tables.h"

namespace {

struct NumberEdge {
    u16 number;
    u32 id;
};
// The first and the last number of every run of the table.
constexpr NumberEdge kNumberEdges[] = {
    {10, 1}, {11, 2}, {15, 3}, {26, 14}, {30, 15}, {33, 18}, {39, 19}, {40, 20}, {44, 22},
    {47, 25}, {49, 26}, {50, 27}, {52, 28}, {63, 29}, {64, 30}, {70, 31}, {72, 32}, {74, 34},
    {84, 35}, {88, 39}, {93, 40}, {96, 43}, {101, 44}, {110, 45}, {111, 46}, {114, 47}, {115, 48},
    {117, 49}, {119, 51}, {130, 52}, {134, 56}, {137, 57}, {140, 60}, {150, 61}, {151, 62},
    {203, 63}, {209, 69}, {296, 70}, {306, 80}, {308, 82}, {309, 83}, {313, 84}, {318, 85},
    {319, 86}, {321, 87}, {338, 104}, {340, 105}, {349, 114}, {357, 122}, {360, 125}, {362, 127},
    {366, 131}, {382, 147}, {386, 148}, {388, 150}, {390, 151}, {400, 161}, {402, 162},
    {404, 163}, {407, 166}, {409, 167}, {411, 169}, {500, 170}, {504, 174}, {506, 176},
    {508, 178}, {510, 180}, {513, 183}, {515, 184}, {520, 189}, {550, 190}, {551, 191},
    {553, 192}, {590, 193}, {591, 194}, {594, 195}, {596, 197}, {600, 198}, {700, 199},
    {716, 215}, {720, 216}, {722, 218}, {731, 219}, {735, 223}, {740, 224}, {741, 225},
    {750, 226}, {753, 229}, {755, 230}, {760, 231}, {764, 235}, {802, 237}, {805, 238},
    {820, 239}, {856, 240}, {902, 244}, {903, 245},
};
// Numbers beside each run that the table does not hold.
constexpr u16 kNumbersOutside[] = {
    9, 12, 14, 27, 29, 34, 38, 41, 43, 48, 51, 53, 62, 65, 69, 71, 75, 83, 89, 92, 97, 100, 102,
    109, 112, 113, 116, 120, 129, 135, 136, 141, 149, 152, 202, 210, 295, 307, 310, 312, 314, 317,
    320, 339, 350, 356, 358, 359, 363, 365, 383, 385, 389, 401, 403, 408, 412, 499, 505, 509, 514,
    521, 549, 552, 554, 589, 592, 593, 597, 599, 601, 699, 717, 719, 723, 730, 736, 739, 742, 749,
    754, 756, 759, 765, 801, 803, 804, 806, 819, 821, 855, 857, 901, 904,
};

TEST(ConsoleNumberTable, FirstAndLastOfEveryRun) {
    for (const NumberEdge &e : kNumberEdges) {
        SCOPED_TRACE(testing::Message() << "number " << e.number);
        EXPECT_EQ(con_id_of_number(e.number), e.id);
        EXPECT_EQ(con_number_of_id(e.id), e.number);
    }
    for (u16 n : kNumbersOutside) {
        EXPECT_EQ(con_id_of_number(n), 0u) << "number " << n;
    }
}

TEST(ConsoleNumberTable, ShapeAndReverseLookup) {
    u32 rows = 0;
    while (kConNumberTable[rows].id != 0) {
        ++rows;
    }
    EXPECT_EQ(rows, 225u);
    EXPECT_EQ(rows + 1, CON_NUMBER_ROWS);
    // Every row's number leads back to its id, and its id back to the number.
    for (u32 i = 0; i < rows; ++i) {
        const ConNumberRow &r = kConNumberTable[i];
        EXPECT_EQ(con_id_of_number(r.number), r.id) << r.number;
        EXPECT_EQ(con_number_of_id(r.id), r.number) << r.id;
    }
    // Ids without a console number: 175 and 243 have argument forms, the rest none at all.
    const u32 without[] = {21,  81,  115, 116, 117, 118, 119, 120, 121, 123, 124,
                           128, 129, 130, 175, 179, 236, 241, 242, 243, 246};
    for (u32 id : without) {
        EXPECT_EQ(con_number_of_id(id), 0) << "id " << id;
    }
    EXPECT_EQ(con_number_of_id(0), 0);
    EXPECT_EQ(con_id_of_number(0), 0u);
}

TEST(ConsoleSyntaxTable, EveryNumberedCommandHasForms) {
    u32 rows = 0;
    std::set<u32> ids;
    while (kConSyntaxTable[rows].id != 0) {
        const ConSyntaxRow &r = kConSyntaxTable[rows];
        EXPECT_NE(r.desc, nullptr) << "row " << rows;
        EXPECT_TRUE(r.type >= CON_ARG_NONE && r.type <= CON_ARG_LINE && r.type != CON_ARG_WORDS)
            << "row " << rows;
        ids.insert(r.id);
        ++rows;
    }
    EXPECT_EQ(rows, 360u);
    EXPECT_EQ(rows + 1, CON_SYNTAX_ROWS);
    std::set<u32> numbered;
    for (u32 i = 0; kConNumberTable[i].id != 0; ++i) {
        numbered.insert(kConNumberTable[i].id);
    }
    numbered.insert(175);
    numbered.insert(243);
    EXPECT_EQ(ids, numbered);
}

// ---------------------------------------------------------------------------------------------
// The parser.

struct Parsed {
    int result;
    ParsedCommand command;
};
Parsed parse(const std::string &line) {
    Parsed p{};
    p.result = con_parse_line(line.c_str(), &p.command);
    return p;
}
std::vector<s32> ints(const ParsedCommand &c) {
    std::vector<s32> v;
    for (u32 i = 0; i < cmdarg_int_count(&c.arg); ++i) {
        v.push_back(cmdarg_int_get(&c.arg, i));
    }
    return v;
}

// Integer forms: {line, result, id, values} for OK rows.
struct IntCase {
    const char *line;
    int result;
    u32 id;
    std::vector<s32> values;
};
const IntCase kIntCases[] = {
    // ranges, at the edge and one past
    {"44 -32768", CON_PARSE_OK, 22, {-32768}},
    {"44 32767", CON_PARSE_OK, 22, {32767}},
    {"44 -32769", CON_PARSE_NO_SYNTAX, 22, {}},
    {"44 32768", CON_PARSE_NO_SYNTAX, 22, {}},
    {"45 -1000", CON_PARSE_OK, 23, {-1000}},
    {"45 1001", CON_PARSE_NO_SYNTAX, 23, {}},
    {"101 100000000 200000000 1", CON_PARSE_OK, 44, {100000000, 200000000, 1}},
    {"101 60", CON_PARSE_OK, 44, {60}},
    {"101 50", CON_PARSE_OK, 44, {50}},
    {"101 40", CON_PARSE_NO_SYNTAX, 44, {}},
    {"101 49999999 200000000 1", CON_PARSE_NO_SYNTAX, 44, {}},
    {"101 1000000000 1000000000 1", CON_PARSE_OK, 44, {1000000000, 1000000000, 1}},
    {"101 1000000001", CON_PARSE_NO_SYNTAX, 44, {}},
    {"396 3 0 1", CON_PARSE_OK, 157, {3, 0, 1}},
    {"396 20 1 1 255", CON_PARSE_OK, 157, {20, 1, 1, 255}},
    {"396 21 0 1", CON_PARSE_NO_SYNTAX, 157, {}},
    {"396 3 1 1 256", CON_PARSE_NO_SYNTAX, 157, {}},
    // the number 0 or 1
    {"39 0", CON_PARSE_OK, 19, {0}},
    {"39 1", CON_PARSE_OK, 19, {1}},
    {"39 2", CON_PARSE_NO_SYNTAX, 19, {}},
    {"39 -1", CON_PARSE_NO_SYNTAX, 19, {}},
    {"39", CON_PARSE_NO_SYNTAX, 19, {}},
    // any number: 32 signed bits, decimal or hexadecimal after 0x
    {"74 -2147483648", CON_PARSE_OK, 34, {INT32_MIN}},
    {"74 2147483647", CON_PARSE_OK, 34, {INT32_MAX}},
    {"74 2147483648", CON_PARSE_NO_SYNTAX, 34, {}},
    {"74 -2147483649", CON_PARSE_NO_SYNTAX, 34, {}},
    {"74 0x1F", CON_PARSE_OK, 34, {31}},
    {"74 0X1f +5", CON_PARSE_OK, 34, {31, 5}},
    {"74 0xFFFFFFFF", CON_PARSE_OK, 34, {-1}},
    {"74 0x123456789", CON_PARSE_NO_SYNTAX, 34, {}},
    {"74 0x", CON_PARSE_NO_SYNTAX, 34, {}},
    {"74 12a", CON_PARSE_NO_SYNTAX, 34, {}},
    {"74 1 2 3", CON_PARSE_NO_SYNTAX, 34, {}},
    {"74 1 \t ", CON_PARSE_OK, 34, {1}},
    {"751 1 2 3 4 5 6 7 8 9", CON_PARSE_OK, 227, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"751 1 2 3 4 5 6 7 8", CON_PARSE_NO_SYNTAX, 227, {}},
    // keywords: any case, full length, the first matching row of the table
    {"520 stun", CON_PARSE_OK, 189, {0}},
    {"520 Revive", CON_PARSE_OK, 189, {2}},
    {"520 FULL_STUN", CON_PARSE_OK, 189, {6}},
    {"520 STU", CON_PARSE_NO_SYNTAX, 189, {}},
    {"520 STUNS", CON_PARSE_NO_SYNTAX, 189, {}},
    {"308 DE 2", CON_PARSE_OK, 82, {0, 2}},
    {"308 af 0", CON_PARSE_OK, 82, {5, 0}},
    {"308 AF 3", CON_PARSE_NO_SYNTAX, 82, {}},
    {"309 co 1", CON_PARSE_OK, 83, {3, 1}},
    {"322 R9 1 1", CON_PARSE_OK, 88, {10, 1, 1}},
    {"322 ap2r2 65535 32767", CON_PARSE_OK, 88, {44, 65535, 32767}},
    {"322 T3 1 1", CON_PARSE_OK, 88, {24, 1, 1}},
    {"322 R10 H 1 1", CON_PARSE_OK, 88, {14, 7, 1, 1}},
    {"322 R9 0 1", CON_PARSE_NO_SYNTAX, 88, {}},
    {"322 R9 I 1 1", CON_PARSE_NO_SYNTAX, 88, {}},
    {"323 rnull", CON_PARSE_OK, 89, {0}},
    {"333 t 255 9", CON_PARSE_OK, 99, {1, 255, 9}},
    {"512 reset", CON_PARSE_OK, 182, {0}},
    {"512 DISABLE 4", CON_PARSE_OK, 182, {2, 4}},
    {"512 RESET 4", CON_PARSE_NO_SYNTAX, 182, {}},
    {"517 h 1 2 3", CON_PARSE_OK, 186, {6, 1, 2, 3}},
    {"518 X", CON_PARSE_OK, 187, {8}},
    {"518 t", CON_PARSE_OK, 187, {10}},
    {"518 q", CON_PARSE_NO_SYNTAX, 187, {}},
    // the star command and its number
    {"*7", CON_PARSE_OK, 161, {7}},
    {"  * 7", CON_PARSE_OK, 161, {7}},
    {"400 7", CON_PARSE_OK, 161, {7}},
    {"*65536", CON_PARSE_NO_SYNTAX, 161, {}},
};

TEST(ConsoleParse, IntegerForms) {
    for (const IntCase &c : kIntCases) {
        SCOPED_TRACE(c.line);
        const Parsed p = parse(c.line);
        ASSERT_EQ(p.result, c.result);
        EXPECT_EQ(p.command.id, c.id);
        if (c.result == CON_PARSE_OK) {
            ASSERT_EQ(p.command.arg.tag, CMDARG_TAG_INT);
            EXPECT_EQ(ints(p.command), c.values);
        }
    }
}

TEST(ConsoleParse, LinesThatAreNoCommand) {
    const char *lines[] = {"",     "   ",   "12",  "16384", "99999999999", "361x",   "-10",
                           "0",    "x10",   "10x", "0x0A",  "10\t",        "# 10",   "+",
                           "\x80", "820\x01"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        const Parsed p = parse(line);
        EXPECT_EQ(p.result, CON_PARSE_NOT_COMMAND);
        EXPECT_EQ(p.command.id, 0u);
    }
    EXPECT_EQ(parse("+10").result, CON_PARSE_OK);
    EXPECT_EQ(parse(" 10 ").result, CON_PARSE_OK);
}

TEST(ConsoleParse, NoArguments) {
    const Parsed p = parse("10");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    EXPECT_EQ(p.command.id, 1u);
    EXPECT_EQ(p.command.arg.tag, CMDARG_TAG_EMPTY);
    EXPECT_EQ(parse("15 \t\x80\xff").result, CON_PARSE_OK);  // blanks only
    EXPECT_EQ(parse("15 x").result, CON_PARSE_NO_SYNTAX);
    EXPECT_EQ(parse("32 0").result, CON_PARSE_NO_SYNTAX);
}

TEST(ConsoleParse, ByteLists) {
    Parsed p = parse("344 0a0B");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    ASSERT_EQ(p.command.arg.tag, CMDARG_TAG_BYTE);
    ASSERT_EQ(cmdarg_byte_count(&p.command.arg), 2);
    EXPECT_EQ(cmdarg_byte_get(&p.command.arg, 0), 0x0A);
    EXPECT_EQ(cmdarg_byte_get(&p.command.arg, 1), 0x0B);
    // A number in range takes the earlier row; past the range the digits are bytes.
    p = parse("344 999");
    EXPECT_EQ(p.command.arg.tag, CMDARG_TAG_INT);
    p = parse("344 1234");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    ASSERT_EQ(p.command.arg.tag, CMDARG_TAG_BYTE);
    EXPECT_EQ(cmdarg_byte_get(&p.command.arg, 1), 0x34);

    const std::string b64(128, 'f');
    const struct {
        std::string line;
        int result;
        u16 count;
    } cases[] = {
        {"344 0A", CON_PARSE_NO_SYNTAX, 0},           // one byte, two at least
        {"344 0A0", CON_PARSE_NO_SYNTAX, 0},          // a lone digit
        {"344 0A0G", CON_PARSE_NO_SYNTAX, 0},
        {"344 0A 0B", CON_PARSE_NO_SYNTAX, 0},        // no spaces inside the list
        {"344 " + std::string(256, 'a'), CON_PARSE_OK, 128},
        {"344 " + std::string(258, 'a'), CON_PARSE_NO_SYNTAX, 0},
        {"373 " + b64, CON_PARSE_OK, 64},
        {"373 " + b64.substr(2), CON_PARSE_NO_SYNTAX, 0},
        {"373 " + b64 + "ff", CON_PARSE_NO_SYNTAX, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 12) + "... length " + std::to_string(c.line.size()));
        p = parse(c.line);
        ASSERT_EQ(p.result, c.result);
        if (c.result == CON_PARSE_OK) {
            EXPECT_EQ(cmdarg_byte_count(&p.command.arg), c.count);
        }
    }
}

TEST(ConsoleParse, TextsByCharacterClass) {
    const struct {
        std::string line;
        int result;
        std::string text;
    } cases[] = {
        // hexadecimal digits, exactly 16
        {"139 0123456789abcdEF", CON_PARSE_OK, "0123456789abcdEF"},
        {"139 0123456789abcdE", CON_PARSE_NO_SYNTAX, ""},
        {"139 0123456789abcdEF0", CON_PARSE_NO_SYNTAX, ""},
        {"139 0123456789abcdEG", CON_PARSE_NO_SYNTAX, ""},
        // letters, exactly 6
        {"140 abcXYZ", CON_PARSE_OK, "abcXYZ"},
        {"140 abcXY1", CON_PARSE_NO_SYNTAX, ""},
        {"140 abcXY", CON_PARSE_NO_SYNTAX, ""},
        // R, S, C and "-", 0 to 340
        {"504 rSc-", CON_PARSE_OK, "rSc-"},
        {"504", CON_PARSE_OK, ""},
        {"504 rsx", CON_PARSE_NO_SYNTAX, ""},
        {"504 rs c", CON_PARSE_NO_SYNTAX, ""},
        // any character to the end of the line, 1 to 340
        {"338 a b\tc!", CON_PARSE_OK, "a b\tc!"},
        {"338 " + std::string(340, '~'), CON_PARSE_OK, std::string(340, '~')},
        {"338 " + std::string(341, '~'), CON_PARSE_NO_SYNTAX, ""},
        {"407 x", CON_PARSE_OK, "x"},
        {"407 xy", CON_PARSE_NO_SYNTAX, ""},
        {"740", CON_PARSE_NO_SYNTAX, ""},
        {"902 " + std::string(340, 'A'), CON_PARSE_OK, std::string(340, 'A')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 24));
        const Parsed p = parse(c.line);
        ASSERT_EQ(p.result, c.result);
        if (c.result == CON_PARSE_OK) {
            ASSERT_EQ(p.command.arg.tag, CMDARG_TAG_TEXT);
            EXPECT_EQ(std::string(cmdarg_text_get(&p.command.arg)), c.text);
        }
    }
}

TEST(ConsoleParse, NumberWithWords) {
    Parsed p = parse("10 1 0A0B0c0d");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    ASSERT_EQ(p.command.arg.tag, CMDARG_TAG_SHORT);
    EXPECT_EQ(cmdarg_short_key(&p.command.arg), 1);
    ASSERT_EQ(cmdarg_short_count(&p.command.arg), 2);
    EXPECT_EQ(cmdarg_short_get(&p.command.arg, 0), 0x0A0B);
    EXPECT_EQ(cmdarg_short_get(&p.command.arg, 1), 0x0C0D);
    p = parse("10 6");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    EXPECT_EQ(cmdarg_short_key(&p.command.arg), 6);
    EXPECT_EQ(cmdarg_short_count(&p.command.arg), 0);

    std::string words32;
    for (int i = 0; i < 32; ++i) {
        words32 += "FFFF";
    }
    p = parse("10 0 " + words32);
    ASSERT_EQ(p.result, CON_PARSE_OK);
    EXPECT_EQ(cmdarg_short_count(&p.command.arg), 32);
    const char *refused[] = {"10 1 0A0B 0C0D", "10 2 0A0B", "10 7", "10 1 0A0", "10 1 0A0G"};
    for (const char *line : refused) {
        EXPECT_EQ(parse(line).result, CON_PARSE_NO_SYNTAX) << line;
    }
    EXPECT_EQ(parse("10 0 " + words32 + "FFFF").result, CON_PARSE_NO_SYNTAX);
}

TEST(ConsoleParse, PairAndText) {
    Parsed p = parse("502 20 150 hello");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    ASSERT_EQ(p.command.arg.tag, CMDARG_TAG_PAIR);
    EXPECT_EQ(cmdarg_pair_first(&p.command.arg), 20);
    EXPECT_EQ(cmdarg_pair_second(&p.command.arg), 150);
    EXPECT_STREQ(cmdarg_pair_text(&p.command.arg), "hello");
    p = parse("502 150 20 " + std::string(120, 'z'));
    ASSERT_EQ(p.result, CON_PARSE_OK);
    EXPECT_EQ(std::string(cmdarg_pair_text(&p.command.arg)), std::string(120, 'z'));
    EXPECT_EQ(parse("502 20 20").result, CON_PARSE_OK);  // an empty text
    const std::string refused[] = {"502 19 20 x", "502 20 151 x", "502 20 20 a b",
                                   "502 20 20 " + std::string(121, 'z')};
    for (const std::string &line : refused) {
        EXPECT_EQ(parse(line).result, CON_PARSE_NO_SYNTAX) << line.substr(0, 20);
    }
}

TEST(ConsoleParse, TokenizedLine) {
    Parsed p = parse("151 2026-12-12  21:00:00");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    EXPECT_EQ(p.command.id, 62u);
    ASSERT_EQ(p.command.arg.tag, CMDARG_TAG_LINE);
    ASSERT_EQ(cmdarg_token_count(&p.command.arg), 2);
    EXPECT_STREQ(cmdarg_token_get(&p.command.arg, 0), "2026-12-12");
    EXPECT_STREQ(cmdarg_token_get(&p.command.arg, 1), "21:00:00");
    p = parse("590");  // no arguments takes the earlier row
    EXPECT_EQ(p.command.arg.tag, CMDARG_TAG_EMPTY);
    p = parse("553");
    ASSERT_EQ(p.result, CON_PARSE_OK);
    EXPECT_EQ(cmdarg_token_count(&p.command.arg), 0);
    // 64 tokens fit; a 65th does not.
    std::string line = "903";
    for (int i = 0; i < 64; ++i) {
        line += " t";
    }
    EXPECT_EQ(parse(line).result, CON_PARSE_OK);
    EXPECT_EQ(parse(line + " t").result, CON_PARSE_NO_SYNTAX);
}

}  // namespace
