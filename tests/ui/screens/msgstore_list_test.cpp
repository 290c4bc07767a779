// tests/ui/screens/msgstore_list_test.cpp: list kinds 40, 53 and 54 over three stand-in views of
// the message store: the count taken at construction and at the kind's own notification, the
// cursor moved by the notification or pulled back to the new last row, rows described from the
// view at every read, the slot's address as the extra value, an empty view's list.
#include "ui/screens/msgstore_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/runtime/task_fixture.h"

namespace {

struct FakeView {
    std::vector<std::string> rows;
    u16 floor = 0;  // view 0 answers at least 1
};
FakeView g_view[3];

template <int V>
u16 count() {
    const u16 n = static_cast<u16>(g_view[V].rows.size());
    return n < g_view[V].floor ? g_view[V].floor : n;
}
template <int V>
u8 row(u16 r, u32 size, char *text, u8 *length, u8 *item_type, u32 *value) {
    const bool has = r < g_view[V].rows.size();
    if (text != nullptr && size > 0) {
        std::snprintf(text, size, "%s", has ? g_view[V].rows[r].c_str() : "");
    }
    if (length != nullptr) *length = has ? static_cast<u8>(std::strlen(text)) : 0;
    if (item_type != nullptr) *item_type = has ? 1 : 0;
    if (value != nullptr) *value = has ? 1000u * V + r : 0;
    return has ? static_cast<u8>(10 * V + r) : 255;
}

struct Notice {
    alignas(8) u8 b[12] = {};
    Notice(MessageId id, u8 move, u16 cursor) {
        auto *m = reinterpret_cast<TaskMessage *>(b);
        *m = TaskMessage{12, id, MSG_KIND_INLINE};
        b[8] = move;
        std::memcpy(b + 10, &cursor, 2);
    }
    const TaskMessage *message() const { return reinterpret_cast<const TaskMessage *>(b); }
};

class MsgstoreListTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_view[0] = {{}, 1};
        g_view[1] = {};
        g_view[2] = {};
        msgstore_list_set_views({{count<0>, row<0>}, {count<1>, row<1>}, {count<2>, row<2>}});
    }
    struct Row {
        bool ok;
        std::string text;
        u8 is_first, is_last;
        u32 id;
    };
    static Row read(const ListProvider *ops, void *l) {
        char text[16];
        u8 length = 9, type = 9;
        Row r{};
        r.ok = ops->item_text(l, text, sizeof text, &length, &type, &r.is_first, &r.is_last, &r.id);
        r.text.assign(text, length);
        return r;
    }
};

TEST_F(MsgstoreListTest, AnEmptyViewGivesAnEmptyListAndViewZeroIsNeverEmpty) {
    const ListProvider *ops = nullptr;
    void *l1 = msgstore_list_create_1(&ops);
    EXPECT_TRUE(ops->is_empty(l1));
    ops->last(l1);
    EXPECT_EQ(ops->get_cursor(l1), 0xFFFFu);  // last of an empty view
    ops->first(l1);
    EXPECT_FALSE(ops->next(l1));
    const Row r = read(ops, l1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.id, 0u);
    u32 value = 9;
    ops->extra_value(l1, &value);
    EXPECT_EQ(value, 0u);
    ops->destroy(l1);

    void *l0 = msgstore_list_create(&ops);
    EXPECT_FALSE(ops->is_empty(l0));
    const Row r0 = read(ops, l0);  // the store's one row without slot
    EXPECT_TRUE(r0.ok);
    EXPECT_EQ(r0.id, 255u);
    EXPECT_EQ(r0.is_first + r0.is_last, 2);
    ops->destroy(l0);
}

TEST_F(MsgstoreListTest, RowsFollowTheViewAndTheCountFollowsOnlyTheKindsNotification) {
    g_view[2].rows = {"5 a", "6 b", "7 c"};
    const ListProvider *ops = nullptr;
    void *l = msgstore_list_create_2(&ops);
    EXPECT_FALSE(ops->is_current(l));
    ops->last(l);
    Row r = read(ops, l);
    EXPECT_EQ(r.text, "7 c");
    EXPECT_EQ(r.id, 22u);
    EXPECT_EQ(r.is_last, 1);
    u32 value = 0;
    ops->extra_value(l, &value);
    EXPECT_EQ(value, 2002u);
    EXPECT_FALSE(ops->next(l));
    EXPECT_TRUE(ops->prev(l));
    EXPECT_EQ(read(ops, l).text, "6 b");

    // The store changes: rows are read anew at once; the count waits for 0x2C4C.
    g_view[2].rows = {"8 d"};
    EXPECT_EQ(read(ops, l).text, "");  // a row beyond the content describes as empty
    EXPECT_EQ(read(ops, l).id, 255u);
    EXPECT_TRUE(ops->on_message(Notice(0x2C4B, 0, 0).message(), &l)) << "view 0's notice";
    EXPECT_TRUE(ops->on_message(Notice(0x2C45, 0, 0).message(), &l));
    EXPECT_FALSE(ops->on_message(Notice(0x2C4C, 0, 0).message(), &l));
    EXPECT_EQ(ops->get_cursor(l), 0u) << "pulled back to the new last row";
    r = read(ops, l);
    EXPECT_EQ(r.text, "8 d");
    EXPECT_EQ(r.is_first + r.is_last, 2);

    // A notification that moves the cursor; one beyond the rows lands on the last.
    g_view[2].rows = {"1", "2", "3", "4"};
    EXPECT_FALSE(ops->on_message(Notice(0x2C4C, 1, 2).message(), &l));
    EXPECT_EQ(read(ops, l).text, "3");
    EXPECT_FALSE(ops->on_message(Notice(0x2C4C, 1, 40).message(), &l));
    EXPECT_EQ(ops->get_cursor(l), 3u);
    g_view[2].rows.clear();
    EXPECT_FALSE(ops->on_message(Notice(0x2C4C, 0, 0).message(), &l));
    EXPECT_TRUE(ops->is_empty(l));
    EXPECT_FALSE(read(ops, l).ok);
    ops->destroy(l);
}

TEST_F(MsgstoreListTest, KindFortyRefreshesOnItsOwnNotification) {
    const ListProvider *ops = nullptr;
    void *l = msgstore_list_create(&ops);
    g_view[0].rows = {"a", "b"};
    EXPECT_TRUE(ops->on_message(Notice(0x2C4C, 0, 0).message(), &l));
    ops->last(l);
    EXPECT_EQ(ops->get_cursor(l), 0u);
    EXPECT_FALSE(ops->on_message(Notice(0x2C4B, 0, 0).message(), &l));
    ops->last(l);
    EXPECT_EQ(ops->get_cursor(l), 1u);
    EXPECT_EQ(read(ops, l).text, "b");
    ops->destroy(l);
    EXPECT_EQ(live_blocks(), 0u);
}

}  // namespace
