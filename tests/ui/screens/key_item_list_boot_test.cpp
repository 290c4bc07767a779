// tests/ui/screens/key_item_list_boot_test.cpp: list kinds 35 to 37 in a radio booted with the
// default configuration plus a key folder:
//   0x1DF05 = 33, whose target is item 30; items 30 -> 31 -> 32 -> 30 ("Alpha" and "Bravo" of
//   type 39 standing for 0x0101 and 0x0202, "Other" of type 3);
//   mapping records: key 5 -> node 31, key 7 -> node 0, key 0x0101 -> node 20 (a name).
// The checks run in the booted radio; the boot returns the line of the first that fails (0: all
// held). The PERS task's handler is wrapped to see the chosen entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "ui/screens/key_item_list.h"

namespace {

#define CHECK(c)             \
    do {                     \
        if (!(c)) {          \
            return __LINE__; \
        }                    \
    } while (0)

volatile u32 g_seen_count = 0;
u8 g_seen[16];
MessageId g_seen_id = 0;

u16 g_group = 0xFFFF;
u16 g_aux = 0xFFFF;
u16 group_query() { return g_group; }
u16 aux_query() { return g_aux; }

u16 opened_on(char kind) {
    ListCursor *c = key_items_create(kind);
    const u16 at = c->cursor;
    KEY_ITEMS_OPS.destroy(c);
    return at;
}

bool wait_seen(u32 count) {
    for (u32 t = 0; t < 2000 && g_seen_count < count; ++t) {
        kthread_delay(1);
    }
    return g_seen_count == count;
}

int key_list_checks() {
    for (u32 t = 0; t < 2000 && !db_is_open(1); ++t) {
        kthread_delay(1);
    }
    CHECK(db_is_open(1));
    CHECK(key_folder_head() == 30);
    key_items_set_selection_queries(group_query, aux_query);

    // Where each kind opens: a mapped node, a mapping to node 0 and a key without a mapping open
    // on the folder's first entry, as does kind 37 always.
    struct Case {
        char kind;
        u16 group, aux, cursor;
    };
    const Case cases[] = {
        {'#', 5, 0xFFFF, 31}, {'#', 7, 5, 30}, {'#', 9, 5, 30}, {'#', 0xFFFF, 5, 30},
        {'$', 0xFFFF, 5, 31}, {'$', 5, 7, 30}, {'%', 5, 5, 30},
    };
    for (const Case &k : cases) {
        g_group = k.group;
        g_aux = k.aux;
        CHECK(opened_on(k.kind) == k.cursor);
    }

    // The rows are the folder's items, and none is current.
    ListCursor *c = key_items_create('%');
    char text[16];
    u8 length = 0, type = 0, first = 0, last = 0;
    u32 id = 0;
    CHECK(KEY_ITEMS_OPS.item_text(c, text, sizeof text, &length, &type, &first, &last, &id));
    CHECK(std::strcmp(text, "Alpha") == 0);
    CHECK(type == 39);
    CHECK(first == 1);
    CHECK(last == 0);
    CHECK(!KEY_ITEMS_OPS.is_current(c));

    // Selections: kind 37 on "Alpha" posts 0x2809 with its target; kind 35 on "Bravo" posts
    // 0x2808 with the flag 1, kind 36 with the flag 0; "Other" (type 3) posts nothing.
    const u8 own = board_local_platform();
    CHECK(key_items_select_plain(c, 9, 6) == 1);
    CHECK(wait_seen(1));
    const u8 plain[8] = {9, 6, own, board_local_sub_id(), 0x01, 0x01, 0, 0};
    CHECK(g_seen_id == KEY_ITEMS_MSG_CHOSEN_PLAIN && std::memcmp(g_seen + 8, plain, 8) == 0);
    CHECK(KEY_ITEMS_OPS.next(c));
    CHECK(key_items_select(c, 4, 0, 1) == 1 && wait_seen(2));
    CHECK(g_seen_id == KEY_ITEMS_MSG_CHOSEN && g_seen[8] == 4 && g_seen[9] == 0 &&
          g_seen[12] == 0x02 && g_seen[13] == 0x02 && g_seen[14] == 1 && g_seen[15] == 0);
    CHECK(key_items_select(c, 4, 0, 0) == 1 && wait_seen(3));
    CHECK(g_seen[14] == 0);
    CHECK(KEY_ITEMS_OPS.next(c));
    CHECK(key_items_select(c, 4, 0, 1) == 0 && key_items_select_plain(c, 4, 0) == 0);
    CHECK(!KEY_ITEMS_OPS.next(c));
    kthread_delay(20);
    CHECK(g_seen_count == 3);
    KEY_ITEMS_OPS.destroy(c);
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

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if ((message->id == KEY_ITEMS_MSG_CHOSEN || message->id == KEY_ITEMS_MSG_CHOSEN_PLAIN) &&
        message->length == 16) {
        std::memcpy(g_seen, message, 16);
        g_seen_id = message->id;
        g_seen_count = g_seen_count + 1;
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

TEST(KeyItemListBoot, KindsOpenOnTheirMappedEntryAndPostTheChosenKey) {
    std::string cfg = codeplug::default_text();
    cfg = replaced(cfg, R"(  instance 21
    0 = "Dispatch"
    2 = 21
    3 = 21
)",
                   R"(  instance 21
    0 = "Dispatch"
    2 = 21
    3 = 21
  instance 30
    0 = "Alpha"
    1 = 39
    2 = 31
    3 = 32
    4 = 0x0101
  instance 31
    0 = "Bravo"
    1 = 39
    2 = 32
    3 = 30
    4 = 0x0202
  instance 32
    0 = "Other"
    1 = 3
    2 = 30
    3 = 31
  instance 33
    0 = "Keys"
    4 = 30
)");
    cfg = replaced(cfg, R"(  instance 0
    6 = 1001
)",
                   R"(  instance 0
    5 = 33
    6 = 1001
)");
    cfg = replaced(cfg, R"(  instance 0
    0 = 20
    1 = 0x0101
)",
                   R"(  instance 0
    0 = 31
    1 = 5
  instance 1
    0 = 0
    1 = 7
  instance 2
    0 = 20
    1 = 0x0101
)");
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(key_list_checks);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    EXPECT_EQ(r.code, 0u) << "the check at line " << r.code << " failed";
}
