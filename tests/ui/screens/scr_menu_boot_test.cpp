// tests/ui/screens/scr_menu_boot_test.cpp: the programmed menu tree (database 2 record 5) in a
// radio booted with the default configuration and a tree of its own: which nodes are visible, the
// list of a menu's entries (a submenu of one visible entry replaced by that entry unless its
// screen is kept as a submenu, hidden entries left out), and the walks coming back from what a
// programming can hold but a tree cannot: a submenu that is its own child, a sibling chain that
// comes back to its start, a child count far above the nodes there are, a link past the record's
// end and a tree deeper than the walk goes.
#include <gtest/gtest.h>

#include <string>

#include "hooks/heap.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "ui/screens/scr_table.h"

namespace {

// Functions: 300-304 name screens 300-304, all available (303 is never promoted out of its
// submenu); 38 names screen 38, never available; 318 + k names the menu screen 426 + k.
//
//   0  menu 426, 5 children: 1, 2, 3, 4, 5
//   1    leaf 300
//   2    menu 428: 6 (leaf 301)          one visible entry: listed as 6
//   3    menu 429: 7 (leaf 303)          one visible entry, kept as the submenu
//   4    leaf 38                         hidden
//   5    menu 430: 8 (leaf 38)           no visible entry: hidden
//   9  menu 431, 1 child: 10             10 is a menu whose child is 10 itself
//  11  menu 433, 65535 children: 12, 13, then 12 again
//  14  menu 434, 1 child: 600, a link past the record's end
//  16 .. 33  menus 434, each the only child of the one before (16 lists 1 child); 34 leaf 300:
//            the leaf is 19 levels below 16, 17 below 18 and 16 below 19
std::string menu_description() {
    std::string text = R"(
database 2
record 5
  fields 0-7 bits 16
  instance 0
    0 = 318
    4 = 1
    6 = 5
  instance 1
    0 = 300
    2 = 2
  instance 2
    0 = 320
    2 = 3
    4 = 6
  instance 3
    0 = 321
    2 = 4
    4 = 7
  instance 4
    0 = 38
    2 = 5
  instance 5
    0 = 322
    4 = 8
  instance 6
    0 = 301
  instance 7
    0 = 303
  instance 8
    0 = 38
  instance 9
    0 = 323
    4 = 10
    6 = 1
  instance 10
    0 = 324
    4 = 10
  instance 11
    0 = 325
    4 = 12
    6 = 65535
  instance 12
    0 = 302
    2 = 13
  instance 13
    0 = 304
    2 = 12
  instance 14
    0 = 326
    4 = 600
    6 = 1
)";
    for (u32 n = 16; n <= 33; ++n) {
        text += "  instance " + std::to_string(n) + "\n    0 = 326\n    4 = " +
                std::to_string(n + 1) + "\n" + (n == 16 ? "    6 = 1\n" : "");
    }
    text += "  instance 34\n    0 = 300\n";
    return text;
}

codeplug::Images images() {
    codeplug::Description d;
    codeplug::Description menu;
    std::string error;
    EXPECT_TRUE(codeplug::parse(codeplug::default_text(), &d, &error)) << error;
    EXPECT_TRUE(codeplug::parse(menu_description(), &menu, &error)) << error;
    d[2].records.push_back(menu[2].records.at(0));
    codeplug::Images out;
    EXPECT_TRUE(codeplug::build_all(d, &out, &error)) << error;
    return out;
}

constexpr u32 LIST_MAX = 8;
struct ListResult {
    u32 count;
    u32 null_when_empty;  // 1: an empty list holds no array
    u16 nodes[LIST_MAX];
    u32 loop_event;       // the walk's loop event was recorded
    u32 node_event;       // the link past the end was recorded
};
struct Shared {
    u32 ran;
    ListResult list[5];  // of nodes 0, 9, 11, 14, 16
    s32 visible[8];      // of nodes 0, 2, 3, 5, 10, 11, 16, 19
    u32 contains_301;
    u32 contains_303;
};
Shared *const g_shared_at_start = shared_page<Shared>();

void take_list(u16 node, ListResult *out) {
    evlog_test_clear();
    ScrMenuList list{};
    scr_menu_build_list(node, &list);
    out->count = list.count;
    out->null_when_empty = list.count != 0 || list.nodes == nullptr ? 1 : 0;
    for (u32 i = 0; i < list.count && i < LIST_MAX; ++i) {
        out->nodes[i] = list.nodes[i];
    }
    // Built again into the same record: the first array is freed, not leaked.
    scr_menu_build_list(node, &list);
    if (list.nodes != nullptr) {
        mem_free(list.nodes);
    }
    out->loop_event = evlog_test_seen(SCR_TABLE_EVLOG_MENU_LOOP) ? 1 : 0;
    out->node_event = evlog_test_seen(SCR_TABLE_EVLOG_MENU_NODE) ? 1 : 0;
}

int walk_the_tree() {
    if (!wait_for([] { return db_initialised() && db_is_open(2); }, 10'000) ||
        !wait_for([] { return msg_seq_current() >= MSG_SEQ_RUNNING; }, 10'000)) {
        return 1;
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &s = *shared_page<Shared>();
        const u16 lists[] = {0, 9, 11, 14, 16};
        for (u32 i = 0; i < std::size(lists); ++i) {
            take_list(lists[i], &s.list[i]);
        }
        const u16 nodes[] = {0, 2, 3, 5, 10, 11, 16, 19};
        for (u32 i = 0; i < std::size(nodes); ++i) {
            s.visible[i] = scr_menu_node_visible(nodes[i], 0);
        }
        s.contains_301 = scr_menu_contains(301, 0);
        s.contains_303 = scr_menu_contains(303, 0);
        s.ran = 1;
    });
    return 0;
}

class ScrMenuBoot : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        *shared_page<Shared>() = Shared{};
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, images()).ended, sim::Ended::RETURNED);
        const sim::Boot b = board.boot(walk_the_tree);
        ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended) << " " << b.code;
        ASSERT_EQ(b.code, 0u);
    }
    const Shared &s = *shared_page<Shared>();
};

TEST_F(ScrMenuBoot, AMenuListsItsVisibleEntriesAndPromotesASingleEntry) {
    ASSERT_EQ(s.ran, 1u);
    const ListResult &top = s.list[0];
    ASSERT_EQ(top.count, 3u);
    EXPECT_EQ(top.nodes[0], 1);  // a leaf
    EXPECT_EQ(top.nodes[1], 6);  // the only entry of submenu 2 takes its place
    EXPECT_EQ(top.nodes[2], 3);  // screen 303 stays inside its submenu
    EXPECT_EQ(top.loop_event, 0u);
    EXPECT_EQ(s.visible[0], 3);   // three visible children
    EXPECT_EQ(s.visible[1], 1);   // one
    EXPECT_EQ(s.visible[2], 1);
    EXPECT_EQ(s.visible[3], 0);   // only a hidden leaf: hidden
    EXPECT_EQ(s.contains_301, 1u);
    EXPECT_EQ(s.contains_303, 0u);
}

TEST_F(ScrMenuBoot, LoopsLinksPastTheEndAndTooDeepATreeCountAsAbsentWithAnEvent) {
    ASSERT_EQ(s.ran, 1u);
    // A submenu that is its own child: nothing to list, the loop recorded.
    EXPECT_EQ(s.list[1].count, 0u);
    EXPECT_EQ(s.list[1].null_when_empty, 1u);
    EXPECT_EQ(s.list[1].loop_event, 1u);
    EXPECT_EQ(s.visible[4], 0);
    // A sibling chain back to its start: each child once, and no array of 65535 entries.
    ASSERT_EQ(s.list[2].count, 2u);
    EXPECT_EQ(s.list[2].nodes[0], 12);
    EXPECT_EQ(s.list[2].nodes[1], 13);
    EXPECT_EQ(s.list[2].loop_event, 1u);
    EXPECT_EQ(s.visible[5], 2);
    // A child past the record's end is no entry.
    EXPECT_EQ(s.list[3].count, 0u);
    EXPECT_EQ(s.list[3].node_event, 1u);
    // 19 levels are more than a walk goes down: absent; 16 levels are walked.
    EXPECT_EQ(s.list[4].count, 0u);
    EXPECT_EQ(s.list[4].loop_event, 1u);
    EXPECT_EQ(s.visible[6], 0);
    EXPECT_EQ(s.visible[7], 1);
}

}  // namespace
