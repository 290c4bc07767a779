// tests/ui/screens/scr_menu_window_test.cpp: a menu's visible window after its entries were
// rebuilt, as a table: the cursor keeps its distance from the top while the window fits, the
// window stops at the end of the list, starts at the top when the cursor would pass it, and a
// list no longer than the window shows from row 0.
#include <gtest/gtest.h>

#include "ui/screens/scr_choice.h"

namespace {

TEST(MenuWindow, RebuildKeepsTheCursorsPlace) {
    struct Row {
        u32 m, n, f, c, c_new;
        u32 first, last;
        const char *why;
    };
    const Row rows[] = {
        {12, 6, 5, 8, 8, 5, 10, "same entry on row 8, three rows below the top: first row 5"},
        {12, 6, 5, 8, 9, 6, 11, "the entry moved down one row: the window follows it"},
        {12, 6, 5, 8, 10, 6, 11, "the window would run past the end: the last six rows"},
        {12, 6, 5, 8, 2, 0, 5, "the cursor would pass the top: the window starts at row 0"},
        {12, 6, 0, 0, 4, 4, 9, "a cursor on the top row stays on the top row"},
        {5, 6, 0, 3, 3, 0, 4, "fewer entries than rows: from row 0"},
        {0, 6, 2, 4, 0, 0, 0, "no entries"},
    };
    for (const Row &r : rows) {
        u32 first = 99;
        u32 last = 99;
        scr_menu_visible_window(r.m, r.n, r.f, r.c, r.c_new, &first, &last);
        EXPECT_EQ(first, r.first) << r.why;
        EXPECT_EQ(last, r.last) << r.why;
    }
}

}  // namespace
