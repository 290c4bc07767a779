// tests/ui/engine/ui_head_state_test.cpp: the per-head UI state record: accessors that depend on
// the head's type, the signal level held through a fade during a call, information lines, the
// oldest stamp, the dial state and an index without a record.
#include "ui/engine/ui_head_state.h"

#include <cstring>

#include "board/platform_table.h"
#include "ui/engine/ui_head.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class UiHeadStateTest : public UiEngineTest {
  protected:
    // Head 0 of type 1 (node 8), head 1 of type 0 (node 7; a second type restarts the radio
    // later, but the head is registered with its record).
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(8), 1, 1);
        ui_head_attach(board_platform_slot(7), 0, 1);
        run();
        ASSERT_EQ(ui_hs_head_type(0), 1u);
        ASSERT_EQ(ui_hs_head_type(1), 0u);
    }
    static UiHeadState &state(u8 index) { return *ui_head_record(index)->state; }
};

TEST_F(UiHeadStateTest, CallAccessorsAnswerForTypesZeroAndTwoOnly) {
    for (u8 i : {0, 1}) {
        state(i).call_active = 1;
        state(i).call_flag = 1;
        std::strcpy(state(i).party_text, "Dispatch");
        state(i).party_value = 42;
    }
    EXPECT_EQ(ui_hs_call_active(0), 0);
    EXPECT_EQ(ui_hs_call_flag(0), 0);
    EXPECT_EQ(ui_hs_call_active(1), 1);
    EXPECT_EQ(ui_hs_call_flag(1), 1);
    u32 kind = 0;
    EXPECT_EQ(ui_hs_call_kind_or_3(0, &kind), 1);
    EXPECT_EQ(kind, 3u);
    char text[16] = "x";
    u32 value = 0;
    EXPECT_EQ(ui_hs_call_party(0, text, &value, sizeof text), 0);
    EXPECT_EQ(ui_hs_call_party(1, text, &value, sizeof text), 1);
    EXPECT_STREQ(text, "Dispatch");
    EXPECT_EQ(value, 42u);
    state(1).call_kind = 1;  // the second party
    std::strcpy(state(1).party2_text, "Unit 7");
    EXPECT_EQ(ui_hs_call_party(1, text, &value, 4), 1);
    EXPECT_STREQ(text, "Uni");
}

TEST_F(UiHeadStateTest, DuringACallAFallOfMoreThanTenIsHeldAndExactlyTenIsShown) {
    UiHeadState &s = state(1);
    auto level = [&](s16 sample) {
        s.levels[0].level = sample;
        s16 shown = 0;
        ui_hs_level(1, &shown, nullptr, 0, nullptr, nullptr);
        return shown;
    };
    EXPECT_EQ(level(-80), -80);  // no call: every sample is shown
    EXPECT_EQ(level(-100), -100);
    s.call_active = 1;
    s.call_flag = 1;
    EXPECT_EQ(level(-80), -80);
    EXPECT_EQ(level(-80), -80);
    EXPECT_EQ(level(-91), -80);   // 11 below the earlier samples: held
    EXPECT_EQ(level(-90), -90);   // exactly 10 below -80: shown
    EXPECT_EQ(level(-101), -90);  // 11 below -90, still in the last three: held
}

TEST_F(UiHeadStateTest, InformationLinesStampsDialAndMissingRecords) {
    state(1).info_lines[2].value = 7;
    EXPECT_EQ(ui_hs_info_line_value(1, 2), 7u);
    EXPECT_EQ(ui_hs_info_line_value(1, 4), 0u);
    EXPECT_TRUE(recorded(UI_HS_EVLOG_INFO_LINE));
    EXPECT_NE(ui_hs_info_line_text(1, 6), nullptr);
    EXPECT_STREQ(ui_hs_info_line_text(1, 5), "");

    u8 index = 0;
    u32 stamp[3] = {1, 1, 1};
    ui_hs_oldest_stamp(&index, stamp);
    EXPECT_EQ(index, UI_HEAD_INDEX_NONE);
    EXPECT_EQ(stamp[0] | stamp[1] | stamp[2], 0u);
    const u32 a[3] = {1, 0, 500};
    const u32 b[3] = {1, 0, 300};
    ui_hs_set_stamp(0, a);
    ui_hs_set_stamp(1, b);
    ui_hs_oldest_stamp(&index, stamp);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(stamp[2], 300u);
    ui_hs_set_stamp(1, a);  // equal: the first wins
    ui_hs_oldest_stamp(&index, stamp);
    EXPECT_EQ(index, 0);

    EXPECT_EQ(ui_hs_dial_idle(1), 0);  // 255: nothing
    EXPECT_EQ(ui_hs_dial_present(1), 0);
    ui_hs_set_dial(1, "123", 5, 44);
    EXPECT_EQ(ui_hs_dial_idle(1), 1);
    ui_hs_clear_dial(1);
    EXPECT_EQ(ui_hs_dial_present(1), 0);

    EXPECT_EQ(ui_hs_operating_state(2), 0u);  // no head 2: recorded, 0
    EXPECT_TRUE(recorded(UI_HS_EVLOG_NO_RECORD));
    ui_hs_set_operating_state(2, 9);  // and nothing is written anywhere
    EXPECT_EQ(ui_hs_operating_state(1), 5u);
}

}  // namespace
