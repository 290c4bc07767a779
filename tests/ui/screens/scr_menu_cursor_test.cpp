// tests/ui/screens/scr_menu_cursor_test.cpp: the menu and choice lists' cursor, their soft-key
// marks, the option numbers of the choice list kinds and the notices of the list results, as
// tables.
// - Moves on a list of 5 items with 3 visible rows, with and without wrap: the visible rows follow
//   the cursor (wrapping past the ends with wrap), a move past an end without wrap is refused and
//   changes nothing.
// - The soft-key marks: none for a single item, both with wrap, else by the items around the
//   cursor.
// - The list kinds' option number and flag of 0x1C5B; a kind without one names option 28.
// - The notice of each list result (0 to 13, and above).
#include <gtest/gtest.h>

#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_choice_actions.h"
#include "ui/screens/scr_menu.h"
#include "ui/screens/scr_shared.h"

namespace {

struct Cursor {
    u8 first, last, current;
};

ScrChoiceRecord record(u8 count, Cursor c, u8 wrap) {
    ScrChoiceRecord r{};
    r.count = count;
    r.first = c.first;
    r.last = c.last;
    r.cursor = c.current;
    r.wrap = wrap;
    return r;
}

TEST(MenuCursor, MovesOnFiveItemsWithThreeRows) {
    struct Row {
        bool down;
        u8 wrap;
        Cursor before;
        u32 moved;
        Cursor after;
        const char *why;
    };
    const Row rows[] = {
        {true, 0, {0, 2, 1}, 1, {0, 2, 2}, "down inside the rows: only the cursor"},
        {true, 0, {0, 2, 2}, 1, {1, 3, 3}, "down from the last visible row: the rows shift by one"},
        {true, 0, {2, 4, 4}, 0, {2, 4, 4}, "down from the last item without wrap: refused"},
        {true, 1, {2, 4, 4}, 1, {3, 0, 0}, "down from the last item with wrap: the first item follows"},
        {false, 0, {1, 3, 2}, 1, {1, 3, 1}, "up inside the rows: only the cursor"},
        {false, 0, {1, 3, 1}, 1, {0, 2, 0}, "up from the first visible row: the rows shift back"},
        {false, 0, {0, 2, 0}, 0, {0, 2, 0}, "up from the first item without wrap: refused"},
        {false, 1, {0, 2, 0}, 1, {4, 1, 4}, "up from the first item with wrap: the last item shows"},
        {false, 1, {3, 0, 0}, 1, {3, 0, 4}, "up from item 0 shown below the last: only the cursor"},
    };
    for (const Row &row : rows) {
        ScrChoiceRecord r = record(5, row.before, row.wrap);
        const u32 moved = row.down ? menu_move_down(&r, row.wrap) : menu_move_up(&r, row.wrap);
        EXPECT_EQ(moved, row.moved) << row.why;
        EXPECT_EQ(r.first, row.after.first) << row.why;
        EXPECT_EQ(r.last, row.after.last) << row.why;
        EXPECT_EQ(r.cursor, row.after.current) << row.why;
    }
    ScrChoiceRecord empty = record(0, {0, 0, 0}, 1);
    EXPECT_EQ(menu_move_down(&empty, 1), 0u);
    EXPECT_EQ(menu_move_up(&empty, 1), 0u);
}

TEST(MenuCursor, SoftKeyMarks) {
    struct Row {
        u8 count, current, wrap;
        u8 left, right;
    };
    const Row rows[] = {
        {1, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {5, 0, 1, 1, 1}, {5, 0, 0, 0, 1},
        {5, 2, 0, 1, 1}, {5, 4, 0, 1, 0},
    };
    for (const Row &row : rows) {
        const ScrChoiceRecord r = record(row.count, {0, 0, row.current}, row.wrap);
        u8 left = 9;
        u8 right = 9;
        menu_softkey_marks(&r, &left, &right);
        EXPECT_EQ(left, row.left) << int{row.count} << "/" << int{row.current} << "/" << int{row.wrap};
        EXPECT_EQ(right, row.right) << int{row.count} << "/" << int{row.current} << "/" << int{row.wrap};
    }
}

TEST(ChoiceOptions, OptionAndFlagByListKind) {
    struct Row {
        u32 kind;
        bool known;
        u32 option;
        u8 flag;
    };
    const Row rows[] = {{7, true, 11, 0},  {8, true, 10, 0},  {10, true, 1, 0}, {12, true, 9, 0},
                        {16, true, 0, 0},  {22, true, 12, 0}, {26, true, 13, 0}, {33, true, 4, 0},
                        {39, true, 2, 0},  {43, true, 17, 1}, {45, true, 8, 2},  {9, false, 28, 0},
                        {0, false, 28, 0}, {59, false, 28, 0}};
    for (const Row &row : rows) {
        u32 option = 99;
        u8 flag = 99;
        EXPECT_EQ(option_of_kind(row.kind, &option, &flag), row.known) << row.kind;
        EXPECT_EQ(option, row.option) << row.kind;
        EXPECT_EQ(flag, row.flag) << row.kind;
    }
}

TEST(ListResults, NoticeByResult) {
    const u32 want[] = {145, 147, 146, 154, 155, 166, 144, 146, 179, 179, 429, 429, 429, 427, 179, 179};
    for (u32 result = 0; result < 16; ++result) {
        EXPECT_EQ(scr_result_notice_text(result), want[result]) << result;
    }
    EXPECT_EQ(scr_result_notice_text(0xFFFFFFFFu), 179u);
}

}  // namespace
