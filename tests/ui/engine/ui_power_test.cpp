// tests/ui/engine/ui_power_test.cpp: the power key and the power-down, shutdown and off modes in
// virtual time: the held power key powers down (0x1C66 {1}, 0x8811 to UILOW) and exactly one
// 0x801E ends the 350 ms / 0x8408 race whichever comes first; a power-down the radio asked for
// sends no request; a late end of an overtaken power-down changes nothing; the release before
// 500 ms keeps the radio on; the shutdown reports the panel down; the off mode's keys; and the
// configuration's indicator flag darkens output 2 alone.
#include <gtest/gtest.h>

#include "board/platform.h"
#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"

namespace {

class UiPowerTest : public UiEngineTest {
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
    static void key(u32 code, u32 kind) {
        KeyEventMessage k{};
        k.head = {sizeof k, UIENG_MSG_KEY_EVENT, MSG_KIND_INLINE};
        k.body.code = code;
        k.body.kind = kind;
        k.body.node = board_local_platform();
        ui_engine_handle_message(&k.head);
        run();
    }
    // A one-byte internal or engine message (UILOW's 0x8408, the engine's own 0x801E, 0x8407).
    static void engine_byte(MessageId id) {
        struct {
            TaskMessage head;
            u8 body[4];
        } m{{12, id, MSG_KIND_INLINE}, {}};
        ui_engine_handle_message(&m.head);
        run();
    }
    static void ui_word(MessageId id, u32 value) {
        const u8 own = board_local_platform();
        UiMessageBuf<28> m(id);
        m.address(own, 0, own, 0);
        m.put32(12, value);
        m.put8(27, board_platform_type());
        ui_engine_handle_message(m.msg());
        run();
    }
    static void wait_ms(u64 ms) {
        advance_ms(ms);
        run();
    }
    static size_t done_count() { return sent(engine_, 0x801E).size(); }
    void TearDown() override {
        ui_config_field_override(0x2260F, nullptr);
        ui_config_field_override(0x2263B, nullptr);
        uisvc_powerdown_screen_flag_set(0);
        UiEngineTest::TearDown();
    }
    static void set_field(u32 id, u32 value) { ui_config_field_override(id, &value); }
    // Hold the power key for 500 ms in the programming mode; UILOW's 0x8408 comes before or after
    // the 350 ms: exactly one 0x801E either way, and a repeated 0x8408 adds none.
    void power_key_race(bool ack_first) {
        ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
        key(27, KEY_EVENT_PRESS);
        wait_ms(400);
        EXPECT_EQ(ui_get_mode(), UI_MODE_PROGRAMMING) << "500 ms not yet held";
        wait_ms(150);
        ASSERT_EQ(ui_get_mode(), UI_MODE_POWER_DOWN);
        const auto request = sent(pers_, 0x1C66);
        ASSERT_EQ(request.size(), 1u);
        EXPECT_EQ(request[0].size(), 16u);
        EXPECT_EQ(be32(request[0], 12), 1u);
        EXPECT_EQ(sent(uilow_, 0x8811).size(), 1u);

        if (ack_first) {
            engine_byte(0x8408);
            EXPECT_EQ(done_count(), 0u);
            wait_ms(400);
        } else {
            wait_ms(400);
            EXPECT_EQ(done_count(), 0u);
            engine_byte(0x8408);
        }
        EXPECT_EQ(done_count(), 1u);
        engine_byte(0x8408);
        wait_ms(400);
        EXPECT_EQ(done_count(), 1u) << "a repeated answer ends nothing again";

        engine_byte(0x801E);
        EXPECT_EQ(ui_get_mode(), UI_MODE_OFF);
        const auto down = sent(uilow_, 0x1C69);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].size(), 16u);
        EXPECT_EQ(down[0][8], board_local_platform());
        EXPECT_EQ(down[0][10], board_local_platform());
        EXPECT_EQ(down[0][9], 0);
        EXPECT_EQ(down[0][12], 1);
    }
};

TEST_F(UiPowerTest, TheAnswerBeforeTheShortestTimeEndsOnceThroughTheTimer) { power_key_race(true); }
TEST_F(UiPowerTest, TheAnswerAfterTheShortestTimeEndsOnceThroughTheAnswer) { power_key_race(false); }

TEST_F(UiPowerTest, ARadioRequestedPowerDownSendsNoRequestAndALateEndIsDropped) {
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    ui_word(0x1C67, 3);
    ASSERT_EQ(ui_get_mode(), UI_MODE_POWER_DOWN);
    EXPECT_TRUE(sent(pers_, 0x1C66).empty());
    EXPECT_EQ(sent(uilow_, 0x8811).size(), 1u);

    // The sequence ends (0x801E queued), but a shutdown request is handled first: the late
    // 0x801E must not take the shutdown to the off mode nor report the panel down twice.
    engine_byte(0x8408);
    wait_ms(400);
    ASSERT_EQ(done_count(), 1u);
    ui_word(0x1C67, 1);
    ASSERT_EQ(ui_get_mode(), UI_MODE_SHUTDOWN);
    engine_byte(0x801E);
    EXPECT_EQ(ui_get_mode(), UI_MODE_SHUTDOWN);
    EXPECT_EQ(sent(uilow_, 0x1C69).size(), 1u) << "the shutdown's report alone";
}

TEST_F(UiPowerTest, TheOffRequestInPowerDownGoesToOffAndTheTimerEndsHarmlessly) {
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    key(27, KEY_EVENT_PRESS);
    wait_ms(550);
    ASSERT_EQ(ui_get_mode(), UI_MODE_POWER_DOWN);
    ui_word(0x1C01, 0);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OFF);
    engine_byte(0x8408);  // an answer after the off mode took over
    wait_ms(400);
    EXPECT_EQ(done_count(), 0u);
    // In the off mode keys other than the held power key do nothing.
    key(27, KEY_EVENT_PRESS);
    key(25, KEY_EVENT_RELEASE);
    wait_ms(600);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OFF);
    EXPECT_EQ(sent(pers_, 0x1C66).size(), 1u);
}

// Without a confirmation key the normal mode powers down after 500 ms held; a release before
// that keeps the radio on.
TEST_F(UiPowerTest, TheReleaseBeforeHalfASecondKeepsTheNormalModeOn) {
    ui_mode_set_for_tests(UI_MODE_NORMAL);
    ui_power_confirm_load();
    EXPECT_EQ(ui_power_confirm_configured(), 0u) << "database 2 closed: no confirmation key";
    key(27, KEY_EVENT_PRESS);
    wait_ms(300);
    key(26, KEY_EVENT_RELEASE);
    wait_ms(600);
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL);
    key(27, KEY_EVENT_PRESS);
    wait_ms(550);
    EXPECT_EQ(ui_get_mode(), UI_MODE_POWER_DOWN);
    EXPECT_EQ(ui_power_confirm_state_get(), 3u);
}

// Field 0x2260F = 1: held 500 ms and released, key 18 does nothing; held 500 ms and key 18
// pressed while holding, the radio powers down.
TEST_F(UiPowerTest, TheConfirmationKeyCountsOnlyWhileThePowerKeyIsHeld) {
    set_field(0x2260F, 1);
    ui_mode_set_for_tests(UI_MODE_NORMAL);
    ui_power_confirm_load();
    EXPECT_EQ(ui_power_confirm_configured(), 1u);
    key(27, KEY_EVENT_PRESS);
    wait_ms(550);
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL) << "armed, waiting for the confirmation";
    EXPECT_EQ(ui_power_confirm_state_get(), 2u);
    key(26, KEY_EVENT_RELEASE);
    key(18, KEY_EVENT_PRESS);
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL);
    EXPECT_EQ(ui_power_confirm_state_get(), 1u);

    key(27, KEY_EVENT_PRESS);
    wait_ms(550);
    key(19, KEY_EVENT_PRESS);  // not the confirmation key
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL);
    key(18, KEY_EVENT_PRESS);
    EXPECT_EQ(ui_get_mode(), UI_MODE_POWER_DOWN);
    EXPECT_EQ(sent(pers_, 0x1C66).size(), 1u);
}

// With the power-down screen the sequence waits 2 s. A delay that ends after the power-down was
// left (here for the shutdown) starts nothing.
TEST_F(UiPowerTest, ThePowerDownScreensDelayDoesNothingAfterALeave) {
    set_field(0x2263B, 1);
    uisvc_powerdown_screen_flag_set(1);
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    ui_enter_powerdown();
    ASSERT_EQ(ui_get_mode(), UI_MODE_POWER_DOWN);
    wait_ms(1000);
    EXPECT_TRUE(sent(uilow_, 0x8811).empty()) << "the screen's time first";
    ui_word(0x1C67, 1);
    ASSERT_EQ(ui_get_mode(), UI_MODE_SHUTDOWN);
    wait_ms(1500);
    EXPECT_TRUE(sent(uilow_, 0x8811).empty());
    EXPECT_TRUE(sent(pers_, 0x1C66).empty());

    // Undisturbed, the sequence starts after the 2 s.
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    ui_enter_powerdown();
    wait_ms(1900);
    EXPECT_TRUE(sent(uilow_, 0x8811).empty());
    wait_ms(200);
    EXPECT_EQ(sent(uilow_, 0x8811).size(), 1u);
    EXPECT_EQ(sent(pers_, 0x1C66).size(), 1u);
}

TEST_F(UiPowerTest, TheShutdownReportsThePanelDown) {
    // The engine's own shutdown (0x8407) tells the radio side first.
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    engine_byte(0x8407);
    EXPECT_EQ(ui_get_mode(), UI_MODE_SHUTDOWN);
    const auto state = sent(pers_, 0x1C67);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(be32(state[0], 12), 1u);
    ASSERT_EQ(sent(uilow_, 0x1C69).size(), 1u);
    EXPECT_EQ(sent(uilow_, 0x1C69)[0][12], 1);
    // Keys are ignored while shutting down.
    key(27, KEY_EVENT_PRESS);
    wait_ms(600);
    EXPECT_EQ(ui_get_mode(), UI_MODE_SHUTDOWN);
}

// The configuration's indicator flag darkens output 2 alone; the modes' own bit darkens every
// output.
TEST_F(UiPowerTest, TheIndicatorFlagDarkensOutputTwoAlone) {
    ui_ind_reset();
    ui_ind_set_reporting(1);
    ui_ind_suppress(1, UI_IND_SUPPRESS_OUTPUT2);
    pers_.clear();
    for (u32 out = 0; out < UI_IND_OUTPUTS; ++out) {
        ui_ind_list_insert(out, 30, 0, 1);
    }
    ui_ind_tick();
    run();
    std::vector<u32> driven;
    for (const Bytes &m : sent(pers_, UI_IND_MSG_REPORT)) {
        driven.push_back(be32(m, 16));
    }
    EXPECT_EQ(driven, (std::vector<u32>{0, 1, 3, 4, 5, 6}));
    for (u32 out = 0; out < UI_IND_OUTPUTS; ++out) {
        EXPECT_EQ(ui_ind_suppressed(out), out == 2 ? 1 : 0) << "output " << out;
    }
    ui_ind_suppress(1, 0x4);
    for (u32 out = 0; out < UI_IND_OUTPUTS; ++out) {
        EXPECT_EQ(ui_ind_suppressed(out), 1) << "output " << out;
    }
}

}  // namespace
