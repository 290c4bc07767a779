// tests/ui/engine/uisvc_head_test.cpp: the UI services' view of the current control head: its
// entries (the information lines) and the chosen one, the key check during an emergency (the
// first dial-state flag with the link state), and the status indicators kept per head.
#include <cstring>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/status_bar.h"

namespace {

constexpr u8 kNode = 7;

class UisvcHeadTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(kNode), 0, 1);
        run();
        ui_head_indicators_reset();
        ASSERT_EQ(ui_current_head(), 0);
    }
    static UiHeadState &state() { return *ui_head_record(0)->state; }
    static u32 refreshes(u32 id) {
        u32 n = 0;
        for (const Bytes &m : sent(engine_, SCR_MSG_STATUS_REFRESH)) {
            n += host_u32(m, 8) == id ? 1u : 0u;
        }
        return n;
    }
};

TEST_F(UisvcHeadTest, EntriesAreTheInformationLinesAndTheChosenOneIsTheSelectedLevel) {
    std::strcpy(state().info_lines[1].text, "Unit A");
    state().info_lines[1].value = 3;
    char name[16] = "x";
    u32 type = 9;
    EXPECT_EQ(uisvc_head_entry(1, name, sizeof name, &type), 1);
    EXPECT_STREQ(name, "Unit A");
    EXPECT_EQ(type, 3u);

    EXPECT_EQ(uisvc_head_entry(0, name, sizeof name, &type), 0) << "an empty line is no entry";
    EXPECT_STREQ(name, "");
    EXPECT_EQ(uisvc_head_entry(4, name, sizeof name, &type), 0) << "only lines 0 to 3 and 6";
    EXPECT_EQ(type, 0u);

    // A name cut to the caller's room never ends inside a character.
    std::strcpy(state().info_lines[2].text, "abcd\xC3\xA9");
    char small[6] = {};
    EXPECT_EQ(uisvc_head_entry(2, small, sizeof small, nullptr), 1);
    EXPECT_STREQ(small, "abcd");

    // Entry 6 is the special one, named by its text.
    (void)uisvc_head_entry(6, name, sizeof name, &type);
    EXPECT_EQ(std::strncmp(name, ui_hs_info_line_text(0, 6), sizeof name - 1), 0);

    state().level_select = 2;
    EXPECT_EQ(uisvc_head_entry_index(), 2u);
}

TEST_F(UisvcHeadTest, KeysOpenDuringAnEmergencyOnlyWithTheDialFlagAndTheLinkUp) {
    struct Case {
        u8 dial_flag_a;
        u32 link_state;
        u8 open;
    };
    const Case cases[] = {{0, 2, 0}, {1, 3, 0}, {1, 2, 1}, {0, 3, 0}};
    UiDisplayObject *d = ui_hs_current_display_object();
    ASSERT_NE(d, nullptr);
    for (const Case &c : cases) {
        d->byte_d = c.dial_flag_a;
        state().link_state = c.link_state;
        EXPECT_EQ(uisvc_head_dial_flag_a(), c.dial_flag_a);
        EXPECT_EQ(uisvc_head_keys_open(), c.open)
            << int(c.dial_flag_a) << " with link state " << c.link_state;
    }
}

TEST_F(UisvcHeadTest, IndicatorsAreKeptPerHeadAndRefreshTheBarOnAChange) {
    ui_head_indicator_on(47, kNode);
    ui_head_indicator_on(47, kNode);  // no change: no second refresh
    EXPECT_EQ(ui_head_indicator_shown(0, 47), 1);
    EXPECT_EQ(ui_head_indicator_shown(1, 47), 0);
    ui_indicator_on(17);  // the current head
    EXPECT_EQ(ui_head_indicator_shown(0, 17), 1);
    run();
    EXPECT_EQ(refreshes(17), 1u);
    EXPECT_EQ(refreshes(47), 0u) << "47 is no status-bar id";

    ui_head_indicator_off(47, kNode);
    EXPECT_EQ(ui_head_indicator_shown(0, 47), 0);
    ui_head_indicator_on(52, 9);  // no head on node 9: nothing
    EXPECT_EQ(ui_head_indicator_shown(0, 52), 0);

    ui_indicator_on(UI_HEAD_INDICATORS);
    EXPECT_TRUE(recorded(UI_HEAD_INDICATOR_EVLOG_RANGE));
    ui_indicator_off(17);
    EXPECT_EQ(ui_head_indicator_shown(0, 17), 0);
}

}  // namespace
