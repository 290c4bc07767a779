// tests/ui/engine/ui_prog_modes_test.cpp: the state-3 mode reports every key to the radio side
// while the radio side asks for it (0x1D1F with 0) and acts on keys again after 0x1D1F with 1;
// the head lamp follows the emergency and the current head.
#include <gtest/gtest.h>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_lamp.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"

namespace {

class UiProgModesTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        task_create(TASK_BUSY_BEE, [](TaskMessage *) {});
        task_resume(TASK_BUSY_BEE);
        run();
        task_release(TASK_BUSY_BEE);
        ui_engine_init();
        run();
    }
    static void key(u32 code) {
        KeyEventMessage k{};
        k.head = {sizeof k, UIENG_MSG_KEY_EVENT, MSG_KIND_INLINE};
        k.body.code = code;
        k.body.kind = KEY_EVENT_PRESS;
        k.body.node = board_local_platform();
        ui_engine_handle_message(&k.head);
        run();
    }
    static void key_forward(u32 value) {
        const u8 own = board_local_platform();
        UiMessageBuf<16> m(0x1D1F);
        m.address(own, 0, own, 0);
        m.put32(12, value);
        ui_engine_handle_message(m.msg());
        run();
    }
};

TEST_F(UiProgModesTest, StateThreeReportsKeysOnlyWhileTheRadioSideAsks) {
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    ui_set_mode(UI_MODE_STATE3, 0);
    ASSERT_EQ(ui_get_mode(), UI_MODE_STATE3);
    EXPECT_EQ(ui_state3_key_forward(), 0) << "clear on entry";
    ui_events_enable();
    key_forward(0);
    EXPECT_EQ(ui_state3_key_forward(), 1);
    pers_.clear();
    key(7);
    const auto reports = sent(pers_, 0x1CD0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(be32(reports[0], 16), 17u) << "key 7 is radio key 17";
    EXPECT_TRUE(sent(pers_, 0x1CA0).empty()) << "no refusal beep";

    key_forward(1);
    pers_.clear();
    key(7);
    EXPECT_TRUE(sent(pers_, 0x1CD0).empty());
    EXPECT_FALSE(sent(pers_, 0x1CA0).empty()) << "the common notify operation's refusal beep";

    key_forward(5);  // another value goes to the base operation and changes nothing
    EXPECT_EQ(ui_state3_key_forward(), 0);
}

TEST_F(UiProgModesTest, TheHeadLampIsOffWithoutAnEmergencyOrASelectedHead) {
    EXPECT_EQ(ui_head_lamp_refresh(), board_local_platform());
    run();
    EXPECT_EQ(uisvc_head_lamp_state(), 0);
    const auto lamp = sent(hal_, 0x880B);
    EXPECT_EQ(lamp.size(), 1u) << "the lamp's off request clears the GPIO";
    EXPECT_TRUE(sent(hal_, 0x880A).empty());
}

}  // namespace
