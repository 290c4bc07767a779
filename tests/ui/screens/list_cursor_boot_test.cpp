// tests/ui/screens/list_cursor_boot_test.cpp: the cursor over programmed lists, in a radio booted
// with the default configuration plus a few list items:
//   items 6 -> 7 -> 8 -> 6 ("Six", "Seven" of type 3, "Eight"), item 9 a list of its own;
//   items 10 and 11 a chain whose previous links never lead back to its first item (11's
//   previous is 12, and 12's is 12 itself).
// The checks run in the booted radio; the boot returns the line of the first that fails (0: all
// held).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/evlog_seen.h"
#include "ui/screens/list_view.h"

namespace {

#define CHECK(c)             \
    do {                     \
        if (!(c)) {          \
            return __LINE__; \
        }                    \
    } while (0)

struct Text {
    char text[32];
    u8 length, type, first, last;
    u32 id;
    bool ok;
};
Text describe(ListCursor *c) {
    Text t{};
    t.ok = list_item_text(c, t.text, sizeof t.text, &t.length, &t.type, &t.first, &t.last, &t.id);
    return t;
}

int cursor_checks() {
    for (u32 t = 0; t < 2000 && !db_is_open(1); ++t) {
        kthread_delay(1);
    }
    CHECK(db_is_open(1));
    ListCursor *c = list_cursor_alloc();

    // Clamping the wanted position into the chain.
    list_cursor_init(c, 6, 2);
    CHECK(c->first == 6 && c->last == 8 && c->cursor == 6);
    list_cursor_init(c, 6, 9);
    CHECK(c->cursor == 8);
    list_cursor_init(c, 6, 0xFFFF);
    CHECK(c->cursor == 8);
    list_cursor_init(c, 0, 7);
    CHECK(c->cursor == 0 && c->first == 0 && c->last == 0 && list_is_empty(c));

    // Leading entries: A moves the cursor only from the first item; a third is refused.
    list_cursor_init(c, 6, 7);
    CHECK(list_cursor_add_entry(c, 0xA));
    CHECK(c->cursor == 7);
    list_cursor_init(c, 6, 6);
    CHECK(list_cursor_add_entry(c, 0xA));
    CHECK(c->cursor == 0x8006);
    CHECK(list_cursor_add_entry(c, 0xB));
    CHECK(c->cursor == 0x8006);
    CHECK(!list_cursor_add_entry(c, 0xC));
    CHECK(evlog_test_seen(LIST_CURSOR_EVLOG_THIRD_ENTRY));

    // Order: A, B, then the items; both ends stop.
    list_cursor_first(c);
    CHECK(c->cursor == 0x8006);
    const u16 forward[] = {0x4006, 6, 7, 8};
    for (u16 want : forward) {
        CHECK(list_cursor_next(c));
        CHECK(c->cursor == want);
    }
    CHECK(!list_cursor_next(c));
    CHECK(c->cursor == 8);
    list_cursor_set(c, 6);
    CHECK(list_cursor_prev(c) && c->cursor == 0x4006);
    CHECK(list_cursor_prev(c) && c->cursor == 0x8006);
    CHECK(!list_cursor_prev(c) && c->cursor == 0x8006);
    CHECK(list_cursor_on_pseudo(c) && list_cursor_item_ref(c) == 0xFFFF &&
          list_cursor_item_type(c) == 0 && list_cursor_position(c) == 0);

    // Describing entries.
    Text t = describe(c);
    CHECK(t.ok && t.id == 0xA && t.first == 1 && t.last == 0 && t.length == 0);
    list_cursor_set(c, 0x4006);
    t = describe(c);
    CHECK(t.ok && t.id == 0xB && t.first == 0);
    list_cursor_set(c, 7);
    t = describe(c);
    CHECK(t.ok && std::strcmp(t.text, "Seven") == 0 && t.length == 5 && t.type == 3 &&
          t.first == 0 && t.last == 0 && t.id == 0);
    list_cursor_set(c, 6);
    t = describe(c);
    CHECK(t.first == 0);  // entry A is the list's first entry
    list_cursor_set(c, 8);
    CHECK(list_cursor_position(c) == 2 && list_cursor_item_type(c) == 0);
    list_cursor_last(c);
    CHECK(c->cursor == 8);

    // A one-item list: its item is first and last.
    list_cursor_init(c, 9, 0);
    CHECK(c->cursor == 9 && c->last == 9);
    t = describe(c);
    CHECK(t.ok && t.first == 1 && t.last == 1 && std::strcmp(t.text, "Solo") == 0);
    CHECK(!list_cursor_next(c) && !list_cursor_prev(c));

    // A chain that never leads back to its first item shows as an empty list.
    list_cursor_init(c, 10, 11);
    CHECK(c->cursor == 11);
    CHECK(list_cursor_position(c) == 0);
    CHECK(evlog_test_seen(LIST_CURSOR_EVLOG_BROKEN_CHAIN));
    CHECK(list_is_empty(c) && c->first == 0 && !describe(c).ok);

    list_cursor_free(c);
    return 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not in the default configuration: " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

}  // namespace

TEST(ListCursorBoot, ProgrammedChainsWithLeadingEntriesAndABrokenChain) {
    std::string cfg = codeplug::default_text();
    cfg = replaced(cfg, R"(  instance 5
    0 = "Night"
    2 = 5
    3 = 5
)",
                   R"(  instance 5
    0 = "Night"
    2 = 5
    3 = 5
  instance 6
    0 = "Six"
    2 = 7
    3 = 8
  instance 7
    0 = "Seven"
    1 = 3
    2 = 8
    3 = 6
  instance 8
    0 = "Eight"
    2 = 6
    3 = 7
  instance 9
    0 = "Solo"
    2 = 9
    3 = 9
  instance 10
    2 = 11
    3 = 11
  instance 11
    2 = 10
    3 = 12
  instance 12
    2 = 12
    3 = 12
)");
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(cursor_checks);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    EXPECT_EQ(r.code, 0u) << "the check at line " << r.code << " failed";
}
