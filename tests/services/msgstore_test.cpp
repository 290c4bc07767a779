// The message store: its three views newest first, the oldest slot reused when all 20 are
// taken, the row texts bounded by the caller's size, the change notifications to the PERS task,
// the destination check and the current text.
#include <cstring>
#include <string>
#include <vector>

#include "services/msgstore.h"
#include "tests/runtime/task_fixture.h"

namespace {

constexpr u32 OWN_UNIT = 4321;
std::vector<MessageId> g_posted;

void pers(TaskMessage *m) { g_posted.push_back(m->id); }

}  // namespace

// The radio's own unit, as the registration side answers it.
extern "C" u32 __wrap__Z26p25app_get_working_unit_idv(void) { return OWN_UNIT; }

namespace {

class MsgstoreTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, pers);
        msgstore_init();
        g_posted.clear();
    }
    static u8 text(MsgDirection d, u32 unit, const char *t) {
        return msgstore_add({MsgKind::TEXT, d, unit, 0, static_cast<u8>(std::strlen(t)), t});
    }
    static u8 status(MsgDirection d, u32 unit, u16 code) {
        return msgstore_add({MsgKind::STATUS, d, unit, code, 0, nullptr});
    }
    using RowFn = u8 (*)(u16, u32, char *, u8 *, u8 *, u32 *);
    static std::string row(RowFn fn, u16 r, u8 *slot = nullptr, u8 *icon = nullptr,
                           u32 *value = nullptr, u32 size = 64) {
        char buf[64];
        u8 length = 0xEE;
        u8 type = 0xEE;
        u32 v = 0xEEEE;
        const u8 s = fn(r, size, buf, &length, &type, &v);
        EXPECT_EQ(length, std::strlen(buf));
        if (slot != nullptr) *slot = s;
        if (icon != nullptr) *icon = type;
        if (value != nullptr) *value = v;
        return buf;
    }
};

TEST_F(MsgstoreTest, AnEmptyStoreShowsOneRowWithoutSlotInTheFirstViewOnly) {
    EXPECT_EQ(msgstore_view_count(), 1);
    EXPECT_EQ(msgstore_view1_count(), 0);
    EXPECT_EQ(msgstore_view2_count(), 0);
    u8 slot = 0, icon = 9;
    u32 value = 9;
    EXPECT_EQ(row(msgstore_view_row, 0, &slot, &icon, &value), "");
    EXPECT_EQ(slot, MSGSTORE_NO_SLOT);
    EXPECT_EQ(icon, 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(msgstore_get_flag13(), nullptr);
    EXPECT_EQ(msgstore_unread(), 0);
}

TEST_F(MsgstoreTest, TheViewsListReceivedAndSentMessagesNewestFirstAndEachChangeIsPosted) {
    const u8 a = text(MsgDirection::RECEIVED, 100, "Hello");
    const u8 b = status(MsgDirection::SENT, 200, 12);
    const u8 c = text(MsgDirection::RECEIVED, 300, "Again");
    run();
    EXPECT_EQ(g_posted, (std::vector<MessageId>{0x2C4B, 0x2C4C, 0x2C4B, 0x2C4C, 0x2C4B, 0x2C4C}));
    EXPECT_EQ(msgstore_view_count(), 3);
    EXPECT_EQ(msgstore_view1_count(), 2);
    EXPECT_EQ(msgstore_view2_count(), 1);
    u8 slot = 0, icon = 0;
    u32 value = 0;
    EXPECT_EQ(row(msgstore_view_row, 0, &slot, &icon, &value), "300 Again");
    EXPECT_EQ(slot, c);
    EXPECT_EQ(icon, MSGSTORE_ICON_UNREAD);
    EXPECT_EQ(value, 300u);
    EXPECT_EQ(row(msgstore_view_row, 1, &slot), "200 Status 12");
    EXPECT_EQ(slot, b);
    EXPECT_EQ(row(msgstore_view_row, 2, &slot), "100 Hello");
    EXPECT_EQ(slot, a);
    EXPECT_EQ(row(msgstore_view_row, 3, &slot), "");  // beyond the content
    EXPECT_EQ(slot, MSGSTORE_NO_SLOT);
    EXPECT_EQ(row(msgstore_view1_row, 1, &slot), "100 Hello");
    EXPECT_EQ(row(msgstore_view2_row, 0, &slot, &icon), "200 Status 12");
    EXPECT_EQ(icon, MSGSTORE_ICON_SENT);
    EXPECT_STREQ(msgstore_get_flag13(), "Again");

    // Reading and removing change the rows and are posted; a repeat changes nothing.
    g_posted.clear();
    msgstore_mark_read(c);
    msgstore_mark_read(c);
    EXPECT_EQ(msgstore_unread(), 1);  // "Hello" is still unread
    msgstore_mark_read(a);
    EXPECT_EQ(msgstore_unread(), 0);
    msgstore_remove(c);
    msgstore_remove(c);
    msgstore_remove(200);
    run();
    EXPECT_EQ(g_posted.size(), 6u);
    EXPECT_STREQ(msgstore_get_flag13(), "Hello");
    EXPECT_EQ(msgstore_view1_count(), 1);
}

TEST_F(MsgstoreTest, AFullStoreReusesTheOldestSlot) {
    for (u32 i = 0; i < MSGSTORE_SLOTS; ++i) {
        ASSERT_NE(status(MsgDirection::SENT, 1000 + i, static_cast<u16>(i)), MSGSTORE_NO_SLOT);
    }
    msgstore_remove(5);  // a hole is used before any old slot
    EXPECT_EQ(status(MsgDirection::SENT, 2000, 1), 5);
    const u8 slot = text(MsgDirection::RECEIVED, 3000, "New");
    EXPECT_EQ(slot, 0);  // slot 0 held the oldest
    EXPECT_EQ(msgstore_view_count(), MSGSTORE_SLOTS);
    EXPECT_EQ(row(msgstore_view_row, 0), "3000 New");
    EXPECT_EQ(row(msgstore_view_row, MSGSTORE_SLOTS - 1), "1001 Status 1");
}

TEST_F(MsgstoreTest, TextsAreBoundedAndRowsFitTheCallersSize) {
    const std::string longest(MSGSTORE_TEXT_MAX, 'x');
    const u8 slot = msgstore_add({MsgKind::TEXT, MsgDirection::RECEIVED, 0xFFFFFE,
                                  0, static_cast<u8>(longest.size()), longest.c_str()});
    ASSERT_NE(slot, MSGSTORE_NO_SLOT);
    EXPECT_STREQ(msgstore_get_flag13(), longest.c_str());
    EXPECT_EQ(row(msgstore_view_row, 0, nullptr, nullptr, nullptr, 10), "16777214 ");
    // The outputs not asked for are left alone.
    EXPECT_EQ(msgstore_view_row(0, 0, nullptr, nullptr, nullptr, nullptr), slot);

    const std::string over(MSGSTORE_TEXT_MAX + 1, 'y');
    const char with_nul[] = {'\0', 'a', 'b'};
    struct Case {
        const char *text;
        u8 length;
    } refused[] = {{over.c_str(), static_cast<u8>(over.size())}, {nullptr, 5}, {"abc", 0},
                   {with_nul, 3}};
    for (const Case &c : refused) {
        EXPECT_EQ(msgstore_add({MsgKind::TEXT, MsgDirection::SENT, 1, 0, c.length, c.text}),
                  MSGSTORE_NO_SLOT);
    }
    EXPECT_EQ(msgstore_view2_count(), 0);
    // A length beyond an embedded end stores the text up to it.
    const char cut[] = {'h', 'i', '\0', 'x'};
    const u8 s2 = msgstore_add({MsgKind::TEXT, MsgDirection::SENT, 7, 0, 4, cut});
    ASSERT_NE(s2, MSGSTORE_NO_SLOT);
    EXPECT_EQ(row(msgstore_view2_row, 0), "7 hi");
}

TEST_F(MsgstoreTest, TheDestinationCheck) {
    struct Case {
        u32 kind;
        u32 unit;
        const char *alias;
        u32 answer;
    } cases[] = {
        {MSGSTORE_DEST_UNIT, 1, nullptr, MSGSTORE_DEST_OK},
        {MSGSTORE_DEST_UNIT, 0xFFFFFE, nullptr, MSGSTORE_DEST_OK},
        {MSGSTORE_DEST_UNIT, 0, nullptr, MSGSTORE_DEST_BAD_UNIT},
        {MSGSTORE_DEST_UNIT, 0xFFFFFF, nullptr, MSGSTORE_DEST_BAD_UNIT},
        {MSGSTORE_DEST_UNIT, 0x1000000, nullptr, MSGSTORE_DEST_BAD_UNIT},
        {MSGSTORE_DEST_UNIT, OWN_UNIT, nullptr, MSGSTORE_DEST_BAD_UNIT},
        {MSGSTORE_DEST_UNIT, 5, "Dispatch", MSGSTORE_DEST_NO_ALIAS},
        {1, 5, nullptr, MSGSTORE_DEST_BAD_KIND},
        {10, 5, nullptr, MSGSTORE_DEST_BAD_KIND},
    };
    for (const Case &c : cases) {
        u32 out = 0xABCD;
        EXPECT_EQ(msgstore_check_destination(c.kind, c.unit, c.alias, &out), c.answer)
            << c.kind << " " << c.unit;
        EXPECT_EQ(out, c.answer == MSGSTORE_DEST_OK ? c.unit : 0xABCDu);
    }
}

}  // namespace
