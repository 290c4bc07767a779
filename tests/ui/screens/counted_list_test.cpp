// tests/ui/screens/counted_list_test.cpp: the counted lists (kind 56 over injected rows and over
// the time-of-day records, kind 62 always empty) and the keypad letter table, held here byte for
// byte for every code under each code page.
#include "ui/screens/counted_list.h"

#include <gtest/gtest.h>

#include <string>

#include "BaseLibrary/text_codec.h"
#include "ui/screens/list_cfg_lookup.h"
#include "tests/support/boot_ladder.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/screens/fake_config.h"

namespace fc = fake_config;

namespace {

// The digit of each code, 32 codes a line: the lower half (0x00-0x7F), then the upper halves
// (0x80-0xFF) of code-page selectors 2, 1 and any other.
constexpr const char *LOWER =
        "11111111111111111111111111111111"
        "01111111111111110123456789111111"
        "12223334445556667777888999911111"
        "12223334445556667777888999911111";
constexpr const char *UPPER_SELECTOR_2 =
        "11111111117178991111111111717899"
        "01151211117111191115111112715159"
        "72222522233334433666666178888987"
        "72222522233334433666666178888981";
constexpr const char *UPPER_SELECTOR_1 =
        "33131111114156673111111111415667"
        "06641211313111141144211131314334"
        "22223333444455556666777788889999"
        "22223333444455556666777788889999";
constexpr const char *UPPER_OTHER =
        "17781111117161911111111118716199"
        "01111111112111111123111111614231"
        "22222222333344443666666168888987"
        "22222222333344446666666168888989";

s16 g_selection = -1;
s16 g_stored = -100;
s16 get_selection() { return g_selection; }
void set_selection(s16 index) { g_stored = index; }

void row_text(u16 row, u32 size, char *text) {
    const std::string s = "Row " + std::to_string(row);
    std::snprintf(text, size, "%s", s.c_str());
}

class CountedListTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { boot_ladder_up(BootRung::TASKS, true); }
    static void TearDownTestSuite() { boot_ladder_down(); }
    void SetUp() override {
        fc::reset();
        g_selection = -1;
        g_stored = -100;
        tod_list_set_selection_ops({get_selection, set_selection});
    }
    void TearDown() override { str_cp_select(0); }
    static std::string text(CountedList *l, u8 *first = nullptr, u8 *last = nullptr) {
        char t[16] = "junk";
        u8 length = 0, type = 9, is_first = 9, is_last = 9;
        u32 id = 9;
        const bool ok = counted_list_item_text(l, t, sizeof t, &length, &type, &is_first,
                                               &is_last, &id);
        EXPECT_EQ(type, 0);
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(length, std::string(t).size());
        if (first != nullptr) {
            *first = is_first;
            *last = is_last;
        }
        return ok ? std::string(t) : "-";
    }
};

TEST_F(CountedListTest, TheCursorRulesOfACountedList) {
    const ListProvider &ops = COUNTED_LIST_TOD_OPS;
    CountedList *l = counted_list_alloc();
    counted_list_init(l, 3, row_text, 2);
    EXPECT_FALSE(ops.is_empty(l));
    EXPECT_EQ(text(l), "Row 1");
    ops.first(l);
    u8 first = 0, last = 0;
    EXPECT_EQ(text(l, &first, &last), "Row 0");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(ops.prev(l));  // at the first row
    EXPECT_EQ(ops.get_cursor(l), 1u);
    ops.last(l);
    EXPECT_EQ(text(l, &first, &last), "Row 2");
    EXPECT_EQ(last, 1);
    EXPECT_FALSE(ops.next(l));  // at the last row
    EXPECT_TRUE(ops.prev(l));
    EXPECT_EQ(counted_list_index(l), 1);
    ops.set_cursor(l, 3);
    EXPECT_EQ(text(l), "Row 2");
    EXPECT_FALSE(ops.is_current(l));
    // A start outside 1..count opens on row 1; count 0 is empty.
    for (const u32 start : {0u, 4u, 0xFFFFu}) {
        counted_list_init(l, 3, row_text, static_cast<u16>(start));
        EXPECT_EQ(ops.get_cursor(l), 1u) << start;
    }
    counted_list_init(l, 0, row_text, 1);
    EXPECT_TRUE(ops.is_empty(l));
    EXPECT_EQ(counted_list_index(l), 0);
    EXPECT_EQ(text(l), "-");
    ops.destroy(l);

    CountedList *empty = empty_list_create();  // kind 62
    EXPECT_TRUE(COUNTED_LIST_EMPTY_OPS.is_empty(empty));
    COUNTED_LIST_EMPTY_OPS.first(empty);
    EXPECT_FALSE(COUNTED_LIST_EMPTY_OPS.next(empty));
    EXPECT_FALSE(COUNTED_LIST_EMPTY_OPS.prev(empty));
    EXPECT_EQ(text(empty), "-");
    COUNTED_LIST_EMPTY_OPS.destroy(empty);
}

TEST_F(CountedListTest, TheTimeOfDayListOpensOnTheStoredSelection) {
    for (u16 i = 0; i < 6; ++i) {
        fc::set(0x15D00, i, 50u + i);
        fc::text(0x14900, 50u + i, "Zone " + std::to_string(i));
    }
    struct Case {
        s16 stored;
        u32 row;
    };
    const Case cases[] = {{-1, 1}, {4, 5}, {0, 1}, {5, 6}, {6, 1}, {0x7FFF, 1}, {-32768, 1}};
    for (const Case &c : cases) {
        g_selection = c.stored;
        CountedList *l = tod_list_create();
        EXPECT_EQ(COUNTED_LIST_TOD_OPS.get_cursor(l), c.row) << c.stored;
        COUNTED_LIST_TOD_OPS.destroy(l);
    }
    g_selection = 2;
    CountedList *l = tod_list_create();
    EXPECT_EQ(text(l), "Zone 2");
    fc::db.fields.erase({0x15D00, 2});  // a row whose record is missing: empty, recorded
    fc::set(0x15D01, 2, 0);
    evlog_test_clear();
    EXPECT_EQ(text(l), "");
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_ABSENT));
    COUNTED_LIST_TOD_OPS.next(l);
    EXPECT_EQ(tod_list_select(l), 0);
    EXPECT_EQ(g_stored, 3);
    COUNTED_LIST_TOD_OPS.destroy(l);
    fc::db.open = false;  // no entries without the database
    l = tod_list_create();
    EXPECT_TRUE(COUNTED_LIST_TOD_OPS.is_empty(l));
    COUNTED_LIST_TOD_OPS.destroy(l);
}

TEST_F(CountedListTest, TheKeypadLetterTableByteForByte) {
    struct Page {
        u32 language;  // the language whose code page is in force
        const char *upper;
    };
    const Page pages[] = {{5, UPPER_SELECTOR_2}, {4, UPPER_SELECTOR_1}, {6, UPPER_SELECTOR_1},
                          {0, UPPER_OTHER}};
    for (const Page &p : pages) {
        str_cp_select(p.language);
        std::string got;
        for (u32 c = 0; c < 256; ++c) {
            got += keypad_digit_of(static_cast<u8>(c));
        }
        EXPECT_EQ(got.substr(0, 128), LOWER) << p.language;
        EXPECT_EQ(got.substr(128), p.upper) << p.language;
    }
    // The lower half is the telephone keypad's letter grouping: "Base 7" keys 2 2 7 3 0 7.
    std::string digits;
    for (const char c : std::string("Base 7")) {
        digits += keypad_digit_of(static_cast<u8>(c));
    }
    EXPECT_EQ(digits, "227307");
    const char *groups[] = {"ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};
    for (u32 k = 0; k < 8; ++k) {
        for (const char *g = groups[k]; *g != '\0'; ++g) {
            EXPECT_EQ(keypad_digit_of(static_cast<u8>(*g)), static_cast<char>('2' + k));
            EXPECT_EQ(keypad_digit_of(static_cast<u8>(*g + 32)), static_cast<char>('2' + k));
        }
    }
}

}  // namespace
