// tests/ui/engine/ui_unlock_test.cpp: the power-up and access codes with a code the test makes
// up: the answers 0/2/3/4/5/6, keys beyond the code's length refused, a correct entry ending the
// entry, three wrong codes locking the panel also when the NV store cannot be written (the count
// in memory decides), no lock without a maximum; the access code granted once and not latched
// when none is configured; the unlock mode asking for the code and blocking the normal mode's
// start while it runs; the hold handshake's release entering the normal mode once; indication 1
// (0x1C0B type 1, value 1) starting the unlock mode only in the operation start with a code.
#include <gtest/gtest.h>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_call.h"
#include "ui/engine/uimsg_head.h"

namespace {

class UiUnlockTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        task_create(TASK_BUSY_BEE, [](TaskMessage *) {});
        task_resume(TASK_BUSY_BEE);
        run();
        task_release(TASK_BUSY_BEE);
        ui_engine_init();
        run();
        // Keys 4 and 6 (stored as 3 and 5): a made-up code.
        config_ = UiCodeConfig{};
        config_.powerup_enabled = 1;
        config_.powerup[0] = 3;
        config_.powerup[1] = 5;
        config_.powerup_len = 2;
        config_.max_failures = 3;
        ui_code_config_override(&config_);
    }
    void TearDown() override {
        ui_code_config_override(nullptr);
        UiEngineTest::TearDown();
    }
    static u8 enter(std::initializer_list<u32> keys) {
        u8 r = 0xFF;
        for (u32 k : keys) {
            r = ui_code_enter_key(k);
        }
        return r;
    }
    static inline UiCodeConfig config_;
    static inline int calls_;
};

TEST_F(UiUnlockTest, ThePowerUpCodeAnswersAndRefusesKeysBeyondItsLength) {
    ASSERT_EQ(ui_code_load(0), 1);
    EXPECT_EQ(ui_code_enter_key(4), UI_CODE_MORE);
    EXPECT_EQ(ui_code_enter_key(6), UI_CODE_POWERUP_OK);
    EXPECT_EQ(ui_code_enter_key(6), UI_CODE_MORE) << "a key after a correct entry is refused";
    EXPECT_EQ(ui_code_enter_key(4), UI_CODE_MORE);

    ASSERT_EQ(ui_code_load(0), 1);
    EXPECT_EQ(enter({4, 9}), UI_CODE_POWERUP_WRONG);
    EXPECT_EQ(enter({3, 5}), UI_CODE_POWERUP_WRONG) << "the stored values are one below the keys";
    EXPECT_EQ(enter({4, 6}), UI_CODE_POWERUP_OK) << "the wrong entries emptied the entry";

    ui_code_free();
    EXPECT_EQ(ui_code_enter_key(4), UI_CODE_MORE) << "no code loaded: refused, nothing stored";
    EXPECT_EQ(ui_code_enter_key(6), UI_CODE_MORE);
}

// The NV store is not loaded here, so neither item can be written: the third wrong entry locks
// the panel all the same, and every later key answers 6.
TEST_F(UiUnlockTest, ThreeWrongCodesLockAlsoWhenTheCountCannotBeWritten) {
    ASSERT_EQ(ui_code_load(0), 1);
    EXPECT_EQ(enter({1, 1}), UI_CODE_POWERUP_WRONG);
    EXPECT_EQ(enter({1, 1}), UI_CODE_POWERUP_WRONG);
    EXPECT_EQ(enter({1, 1}), UI_CODE_LOCKED);
    EXPECT_EQ(ui_code_enter_key(4), UI_CODE_LOCKED);
    EXPECT_EQ(ui_code_enter_key(6), UI_CODE_LOCKED) << "the right code no longer opens";
    ASSERT_EQ(ui_code_load(0), 1);
    EXPECT_EQ(enter({4, 6}), UI_CODE_LOCKED) << "a new entry in this run stays locked";

    config_.max_failures = 0;
    ui_unlock_init();
    ASSERT_EQ(ui_code_load(0), 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(enter({1, 1}), UI_CODE_POWERUP_WRONG) << "no maximum: never locked";
    }
}

TEST_F(UiUnlockTest, AnAccessCodeEntryAnswersFourOrFiveAndRunsTheActionOnce) {
    config_.access_enabled = 1;
    config_.access[0] = 8;  // key 9
    config_.access_len = 1;
    calls_ = 0;
    ui_access_check_then([] { ++calls_; });
    EXPECT_EQ(calls_, 0);
    EXPECT_EQ(ui_unlock_pending(), 1);
    run();
    EXPECT_EQ(sent(engine_, 0x801C).size(), 1u) << "the screen opens the code entry";
    EXPECT_EQ(ui_code_enter_key(2), UI_CODE_ACCESS_WRONG);
    EXPECT_EQ(ui_code_enter_key(9), UI_CODE_ACCESS_OK);
    ui_access_check_end(1);
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(ui_access_granted(), 1);
    ui_access_check_then([] { ++calls_; });
    EXPECT_EQ(calls_, 2) << "granted: at once";
    for (int s = 0; s < 299; ++s) {
        advance_ms(1000);
        run();
    }
    EXPECT_EQ(ui_access_granted(), 1);
    advance_ms(1100);
    run();
    EXPECT_EQ(ui_access_granted(), 0) << "the grant lasts five minutes";
}

TEST_F(UiUnlockTest, WithoutAnAccessCodeEachActionRunsButNoGrantIsKept) {
    calls_ = 0;
    ui_access_check_then([] { ++calls_; });
    ui_access_check_then([] { ++calls_; });
    EXPECT_EQ(calls_, 2);
    EXPECT_EQ(ui_access_granted(), 0);
    config_.access_enabled = 1;
    config_.access[0] = 8;
    config_.access_len = 1;
    ui_access_check_then([] { ++calls_; });
    EXPECT_EQ(calls_, 2) << "a code configured later is asked for";
}

TEST_F(UiUnlockTest, TheUnlockModeAsksForTheCodeAndBlocksTheNormalStart) {
    ui_mode_set_for_tests(UI_MODE_OPERATION_START);
    ui_unlock_start();
    ASSERT_EQ(ui_get_mode(), UI_MODE_UNLOCK);
    run();
    EXPECT_EQ(sent(engine_, 0x801B).size(), 1u) << "the screen opens the power-up entry";
    EXPECT_EQ(ui_unlock_switch_blocked(), 1);

    config_.powerup_enabled = 0;
    ui_mode_set_for_tests(UI_MODE_OPERATION_START);
    ui_unlock_start();
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL) << "no code: the normal mode at once";
    EXPECT_EQ(ui_unlock_switch_blocked(), 0);
}

TEST_F(UiUnlockTest, TheReleaseWithoutACodeEntersTheNormalModeOnce) {
    ui_code_config_override(nullptr);  // no configuration at all
    ui_mode_set_for_tests(UI_MODE_OPERATION_START);
    ui_hold_event(8);
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL);
    ui_mode_set_for_tests(UI_MODE_OPERATION_START);
    ui_hold_event(8);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START) << "a later release only beeps";

    ui_hold_event(0);
    run();
    const auto hold = sent(pers_, 0x1C0A);
    ASSERT_EQ(hold.size(), 1u);
    EXPECT_EQ(hold[0].size(), 20u);
    EXPECT_EQ(be32(hold[0], 12), 1u);
    EXPECT_EQ(be32(hold[0], 16), 2u);
}

}  // namespace

TEST_F(UiUnlockTest, IndicationOneStartsTheUnlockModeOnlyInTheOperationStartWithACode) {
    const auto indication = [](u32 type, u32 value) {
        UiMessageBuf<24> m(0x1C0B);
        m.put32(12, type);
        m.put32(20, value);
        EXPECT_EQ(uimsg_on_indication(m.msg()), 1);
    };
    ui_param_unlock_enabled_mark();
    ui_mode_set_for_tests(UI_MODE_NORMAL);
    indication(1, 1);
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL) << "in operation already: nothing";

    ui_mode_set_for_tests(UI_MODE_OPERATION_START);
    indication(1, 2);
    indication(2, 1);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START) << "other indications do not start it";
    indication(1, 1);
    ASSERT_EQ(ui_get_mode(), UI_MODE_UNLOCK);
    indication(1, 1);
    EXPECT_EQ(ui_get_mode(), UI_MODE_UNLOCK);
    run();
    EXPECT_EQ(sent(engine_, 0x801B).size(), 1u) << "a repeated indication opens no second entry";

    config_.powerup_enabled = 0;
    ui_mode_set_for_tests(UI_MODE_OPERATION_START);
    indication(1, 1);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START) << "no code: the screens start operation";
}
