// tests/ui/engine/ui_identity_texts_test.cpp: the identity replies (0x1C7D with fixed bytes: a
// 40-byte build name carried as its first 31 bytes, an item without a text as length 0, the
// product code); the version dialog's request for another unit going to the PERS task as 0x1C7C;
// the system number and identity texts as a table of edge values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "runtime/identity.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_identity_texts.h"

namespace {

class UiIdentityTest : public UiEngineTest {
  protected:
    static std::string text_of(const Bytes &m) {
        return std::string(reinterpret_cast<const char *>(m.data()) + UI_IDENTITY_TEXT_OFFSET,
                           m[17]);
    }
};

TEST_F(UiIdentityTest, RepliesCarryTheItemsTextCutAt31Bytes) {
    sys_set_build_name("BUILD-NAME-OF-FORTY-BYTES-FOR-THE-TEST", "12");
    board_set_product_code("PC-1234");
    ui_reply_identity_text(TASK_PERS, 0x21, 3, 3);
    ui_reply_identity_text(TASK_PERS, 0x21, 3, 7);
    ui_reply_identity_text(TASK_PERS, 0x21, 3, 0);
    ui_reply_identity_text(TASK_PERS, 0x21, 3, 12);
    run();
    const auto replies = sent(pers_, UI_MSG_IDENTITY_REPLY);
    ASSERT_EQ(replies.size(), 4u);
    const Bytes &build = replies[0];
    ASSERT_EQ(build.size(), UI_IDENTITY_REPLY_BYTES);
    EXPECT_EQ(build[8], 0x21);
    EXPECT_EQ(build[9], 3);
    EXPECT_EQ(build[10], board_local_platform());
    EXPECT_EQ(build[11], 0);
    EXPECT_EQ(be32(build, 12), 3u);
    EXPECT_EQ(build[16], 0);
    EXPECT_EQ(build[17], 31);
    EXPECT_EQ(text_of(build), std::string(sys_get_build_name()).substr(0, 31));
    EXPECT_EQ(build[UI_IDENTITY_TEXT_OFFSET + 31], 0) << "terminated";
    EXPECT_EQ(replies[1][17], 0) << "item 7 has no text";
    EXPECT_EQ(replies[1][UI_IDENTITY_TEXT_OFFSET], 0);
    EXPECT_EQ(text_of(replies[2]), "PC-1234");
    EXPECT_EQ(text_of(replies[3]), "DSP not available");
}

TEST_F(UiIdentityTest, AnotherUnitIsAskedThroughThePersTask) {
    ui_identity_request(board_unit_index() + 1, 0);
    run();
    const auto asked = sent(pers_, 0x1C7C);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(be32(asked[0], 12), 0u);
    EXPECT_TRUE(sent(engine_, UI_MSG_IDENTITY_REPLY).empty());
}

TEST(UiNumberTexts, SystemNumberAndIdentityTexts) {
    struct Case {
        u16 value;
        u32 size;
        const char *text;
        u8 length;
    };
    const Case system[] = {
        {0x4123, 8, "291A", 4}, {0x4FFF, 5, "4095", 4}, {0x4FFF, 6, "4095A", 5},
        {0, 8, "0", 1},         {0xF005, 8, "5X", 2},   {0x8001, 8, "1B", 2},
        {0x4123, 4, "", 0},
    };
    for (const Case &c : system) {
        char out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(ui_system_number_text(c.value, out, c.size), c.length) << std::hex << c.value;
        EXPECT_STREQ(out, c.text) << std::hex << c.value << " size " << c.size;
    }
    struct IdCase {
        u16 (*decode)(u16, char *, u32);
        u16 value;
        const char *text;
        u16 second;
    };
    const IdCase ids[] = {
        {ui_identity_text_4class, 0x8005, "L 0 1 1", 1},
        {ui_identity_text_4class, 0x0000, "T 0 0 0", 0},
        {ui_identity_text_4class, 0x7FFF, "S 127 31 3", 31},
        {ui_identity_text_4class, 0xFFFF, "H 3 1023 3", 1023},
        {ui_identity_text_2class, 0x5009, "N 1 1 1", 1},
        {ui_identity_text_2class, 0xFFFF, "R 127 7 7", 7},
    };
    for (const IdCase &c : ids) {
        char out[20] = {};
        EXPECT_EQ(c.decode(c.value, out, sizeof out), c.second) << std::hex << c.value;
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(c.decode(c.value, nullptr, 0), c.second) << "without a text";
    }
}

}  // namespace
